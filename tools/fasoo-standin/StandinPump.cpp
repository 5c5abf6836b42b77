// USER32 is bound at run time: the library's imports stay KERNEL32 and the
// C run-time, and a caller that never pumps never loads it.
#include "StandinPump.h"

#include <windows.h>

#include <string>

namespace standin {

namespace {

struct TUser32 {
    using TPeek = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT);
    using TTranslate = BOOL(WINAPI*)(const MSG*);
    using TDispatch = LRESULT(WINAPI*)(const MSG*);
    using TWait = DWORD(WINAPI*)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
    using TPostQuit = void(WINAPI*)(int);

    TPeek PeekMessageW = nullptr;
    TTranslate TranslateMessage = nullptr;
    TDispatch DispatchMessageW = nullptr;
    TWait MsgWaitForMultipleObjectsEx = nullptr;
    TPostQuit PostQuitMessage = nullptr;

    template <class T>
    static void Bind(HMODULE module, const char* name, T& fn) {
        fn = reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }

    TUser32() {
        HMODULE module = ::GetModuleHandleW(L"user32.dll");
        if (!module) module = ::LoadLibraryW(L"user32.dll");
        if (!module) return;
        Bind(module, "PeekMessageW", PeekMessageW);
        Bind(module, "TranslateMessage", TranslateMessage);
        Bind(module, "DispatchMessageW", DispatchMessageW);
        Bind(module, "MsgWaitForMultipleObjectsEx", MsgWaitForMultipleObjectsEx);
        Bind(module, "PostQuitMessage", PostQuitMessage);
    }

    [[nodiscard]] bool Ready() const {
        return PeekMessageW && TranslateMessage && DispatchMessageW && MsgWaitForMultipleObjectsEx && PostQuitMessage;
    }
};

// Event handles: null is the empty value.
struct TEvent {
    explicit TEvent(const std::wstring& name) : h(::CreateEventW(nullptr, FALSE, FALSE, name.c_str())) {}
    ~TEvent() {
        if (h) ::CloseHandle(h);
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    HANDLE h;
};

// Sent messages from other threads are delivered inside PeekMessageW itself.
// False after a WM_QUIT, which belongs to the caller's own loop.
bool DispatchWaiting(const TUser32& user32) {
    MSG msg;
    while (user32.PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            user32.PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        user32.TranslateMessage(&msg);
        user32.DispatchMessageW(&msg);
    }
    return true;
}

std::wstring PumpName() {
    wchar_t text[256];
    const DWORD n = ::GetEnvironmentVariableW(L"DVK_STANDIN_PUMP", text, 256);
    return n > 0 && n < 256 ? std::wstring(text, n) : std::wstring();
}

}  // namespace

void PumpMessages() {
    const TUser32 user32;
    if (!user32.Ready()) return;
    const std::wstring name = PumpName();
    if (name.empty()) {
        DispatchWaiting(user32);
        return;
    }
    const TEvent entered(name + L"-entered"), leave(name + L"-leave");
    if (!entered.h || !leave.h) {
        DispatchWaiting(user32);
        return;
    }
    ::SetEvent(entered.h);
    const ULONGLONG deadline = ::GetTickCount64() + kPumpLimitMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline) return;
        const DWORD woke = user32.MsgWaitForMultipleObjectsEx(1, &leave.h, static_cast<DWORD>(deadline - now),
                                                              QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1 || !DispatchWaiting(user32)) return;
    }
}

}  // namespace standin
