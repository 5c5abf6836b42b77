// A minimal process with Dvardek's resident contract, for the owner client's
// cross-process tests: the request window under the real class and text, an
// owner-mutex watchdog ending with 99, and an echo of every copy-data message.
// Arguments: <mutex name>, or --exit <code> to end at once.
#include "tools/owner/OwnerClient.h"

#include <cwchar>
#include <string>

namespace {

std::wstring gMutexName;

LRESULT CALLBACK FakeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            return static_cast<LRESULT>(cds->dwData * 100000 + cds->cbData);
        }
        case WM_TIMER: {
            unique_handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, gMutexName.c_str()));
            if (!mutex) ::TerminateProcess(::GetCurrentProcess(), owner::kExitOwnerGone);
            return 0;
        }
        case WM_DESTROY: {
            ::PostQuitMessage(0);
            return 0;
        }
        default: return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    if (std::wstring(argv[1]) == L"--exit") return argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 0;
    gMutexName = argv[1];
    WNDCLASSW wc{};
    wc.lpfnWndProc = FakeProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = owner::kWindowClass;
    if (!::RegisterClassW(&wc)) return 3;
    const HWND hwnd = ::CreateWindowExW(0, owner::kWindowClass, owner::kWindowText, WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                        100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 4;
    ::SetTimer(hwnd, 1, 100, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
