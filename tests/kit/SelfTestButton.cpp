#include "tests/kit/SelfTestButton.h"

namespace {

// A control's text in another process: only WM_GETTEXT reads it.
std::wstring TextOf(HWND control) {
    wchar_t text[512] = {};
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got);
    return text;
}

}  // namespace

HWND FindSelfTestButton(HWND window) {
    for (int i = 0; i < 1000; ++i) {
        if (const HWND b = ::FindWindowExW(window, nullptr, L"Button", L"Button1")) return b;
        ::Sleep(10);
    }
    return nullptr;
}

bool PostSelfTestClick(HWND window, HWND button) {
    return ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != FALSE;
}

HWND MessageBoxOf(DWORD pid) {
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
         w = ::FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return w;
    }
    return nullptr;
}

HWND WaitForMessageBox(DWORD pid, DWORD timeoutMs) {
    for (DWORD waited = 0;; waited += 10) {
        if (const HWND box = MessageBoxOf(pid)) return box;
        if (waited >= timeoutMs) return nullptr;
        ::Sleep(10);
    }
}

std::wstring MessageBoxText(HWND box) {
    // The box's text control is filled while the box starts.
    for (int i = 0; i < 500; ++i) {
        for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
             child = ::FindWindowExW(box, child, L"Static", nullptr)) {
            const std::wstring text = TextOf(child);
            if (!text.empty()) return text;
        }
        ::Sleep(10);
    }
    return L"<empty message box>";
}

bool CloseMessageBox(HWND box) {
    if (!::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0)) return false;
    for (int i = 0; i < 500 && ::IsWindow(box); ++i) ::Sleep(10);
    return !::IsWindow(box);
}
