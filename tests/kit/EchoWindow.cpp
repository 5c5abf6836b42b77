#include "tests/kit/EchoWindow.h"

#include "tools/owner/client/OwnerRequest.h"

TEchoWindow::TEchoWindow() {
    thread_ = std::thread([this] { Run(); });
    ::WaitForSingleObject(ready_.get(), INFINITE);
}

TEchoWindow::~TEchoWindow() {
    Unblock();
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
}

LRESULT CALLBACK TEchoWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TEchoWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            ::WaitForSingleObject(self->release_.get(), INFINITE);
            self->lastKind = cds->dwData;
            self->lastHadData = cds->lpData != nullptr;
            const auto* p = static_cast<const std::byte*>(cds->lpData);
            self->lastBytes.assign(p, p + (p ? cds->cbData : 0));
            ++self->served;
            return static_cast<LRESULT>(cds->dwData * 100000 + cds->cbData);
        }
        case WM_DESTROY: {
            ::PostQuitMessage(0);
            return 0;
        }
        default: return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void TEchoWindow::Run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = owner::kWindowClass;
    ::RegisterClassW(&wc);  // already registered by an earlier test: fine
    hwnd_ = ::CreateWindowExW(0, owner::kWindowClass, owner::kWindowText, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, wc.hInstance, this);
    ::SetEvent(ready_.get());
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
}
