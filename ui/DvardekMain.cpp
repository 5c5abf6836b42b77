#include "ui/DvardekMain.h"

#include <stdexcept>

#include "support/Norva.Exception.h"
#include "support/Norva.LateBound.h"
#include "support/Norva.Trace.h"
#include "support/Norva.Win32.h"
#include "ui/CopyDataRequest.h"
#include "ui/MessageFilter.h"
#include "ui/RequestAnswer.h"
#include "ui/SelfTest.h"

namespace {

constexpr UINT_PTR tMtx = 1;
constexpr UINT WatchInterval = 1000;
constexpr int Button1Id = 1;
// The system's own timer message, which DispatchMessageW treats as WM_TIMER.
constexpr UINT WM_SYSTIMER = 0x0118;

void RegisterWindowClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = User32().LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = RequestWindowClass;
    if (!User32().RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClassExW failed with error " + std::to_string(::GetLastError()));
}

// Outer size for a client area of 247 x 130, centred on the screen.
RECT FrameRect(DWORD style, DWORD exStyle) {
    RECT r{0, 0, 247, 130};
    User32().AdjustWindowRectEx(&r, style, FALSE, exStyle);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int x = (User32().GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (User32().GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    return RECT{x, y, x + w, y + h};
}

}  // namespace

TDlgvardekMain* TDlgvardekMain::Instance = nullptr;

TDlgvardekMain::TDlgvardekMain(HINSTANCE instance, const TRequestWindowParams& params)
    : sOwnerMtx(params.sOwnerMtx),
      sFsDir(params.sFsDir),
      sSelfTestBase(params.sSelfTestBase),
      bSelfTest(params.bSelfTest),
      Names(params.Names),
      sRequestToken(params.sRequestToken) {
    if (sOwnerMtx.empty()) ::TerminateProcess(::GetCurrentProcess(), ExitOwnerMutexEmpty);

    if (Instance) throw std::logic_error("a second request window in one process");
    RegisterWindowClass(instance, WndProc);
    const DWORD style = WS_OVERLAPPEDWINDOW, exStyle = 0;
    const RECT r = FrameRect(style, exStyle);
    Instance = this;
    bCreating = true;
    const HWND created = User32().CreateWindowExW(exStyle, RequestWindowClass, RequestWindowText, style, r.left, r.top,
                                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance,
                                                  nullptr);
    bCreating = false;
    if (!created) {
        const DWORD error = ::GetLastError();
        hWnd = nullptr;
        Instance = nullptr;
        throw std::runtime_error("CreateWindowExW failed with error " + std::to_string(error));
    }
    // Lowering the filter lets lower-integrity processes send decrypt requests.
    if (params.bAllowLowIntegritySenders) (void)OpenToLowIntegritySenders(created, sRequestToken.has_value());
    hFont = Gdi32().CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    Button1 = User32().CreateWindowExW(0, L"BUTTON", L"Button1", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 88, 48,
                                75, 25, hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Button1Id)), instance,
                                nullptr);
    if (Button1 && hFont) User32().SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    // A hook that cannot be set is not reported: requests are served all
    // the same, and the window procedure still takes no foreign timer
    // message for a tick; only DispatchMessageW would then call its callback.
    hTimerFilter = User32().SetWindowsHookExW(WH_GETMESSAGE, TimerFilter, nullptr, ::GetCurrentThreadId());
    User32().SetTimer(hWnd, tMtx, WatchInterval, nullptr);
    nLastWatch = ::GetTickCount64();
}

TDlgvardekMain::~TDlgvardekMain() {
    if (hWnd) User32().DestroyWindow(hWnd);
    if (hFont) Gdi32().DeleteObject(hFont);
    if (hTimerFilter) User32().UnhookWindowsHookEx(hTimerFilter);
    Instance = nullptr;
}

bool TDlgvardekMain::Dispatches(const MSG& msg) const {
    if (msg.message != WM_TIMER && msg.message != WM_SYSTIMER) return true;
    return msg.lParam == 0 || !msg.hwnd || (msg.hwnd != hWnd && msg.hwnd != Button1);
}

LRESULT CALLBACK TDlgvardekMain::TimerFilter(int code, WPARAM wParam, LPARAM lParam) {
    // WM_NULL is dispatched as nothing.
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && msg && Instance && !Instance->Dispatches(*msg)) msg->message = WM_NULL;
    return User32().CallNextHookEx(nullptr, code, wParam, lParam);
}

// Neither GWLP_USERDATA nor a creation record's pointer says which object
// serves: other processes can write the one and send the other.
LRESULT CALLBACK TDlgvardekMain::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TDlgvardekMain* self = Instance;
    // The window's first message comes from inside CreateWindowExW.
    if (self && self->bCreating && !self->hWnd) self->hWnd = hwnd;
    if (!self || hwnd != self->hWnd) return User32().DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->HandleMessage(msg, wParam, lParam);
}

LRESULT TDlgvardekMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE:
    case WM_CREATE: {
        // Sent later, only by another process: DefWindowProcW would take
        // the window's text from WM_NCCREATE's record, and owners would no
        // longer find the window.
        if (!bCreating) return 0;
        break;
    }
    case WM_COPYDATA: {
        // Timer messages come only when nothing else waits, so senders that
        // keep the queue busy would starve the watchdog: a tick that is due
        // is taken here, before the request, between two requests.
        if (::GetTickCount64() - nLastWatch >= WatchInterval) tMtxTimer();
        return process_WM_COPYDATA(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    }
    case WM_TIMER: {
        // The watchdog's timer has no callback: a tick that names one was
        // sent or posted by someone else.
        if (wParam != tMtx || lParam != 0) return 0;
        tMtxTimer();
        return 0;
    }
    case WM_SETTEXT: {
        // Owners find the window by its class and text: another process
        // must not rename it. Its text is set once, at creation, without
        // this message.
        return FALSE;
    }
    case WM_COMMAND: {
        if (LOWORD(wParam) != Button1Id || HIWORD(wParam) != BN_CLICKED) break;
        Button1Click();
        return 0;
    }
    case WM_DESTROY: {
        User32().KillTimer(hWnd, tMtx);
        hWnd = nullptr;
        User32().PostQuitMessage(0);
        return 0;
    }
    default:
        break;
    }
    return User32().DefWindowProcW(hWnd, msg, wParam, lParam);
}

LRESULT TDlgvardekMain::process_WM_COPYDATA(const COPYDATASTRUCT* cds) {
    if (!cds) return RequestFailed;
    switch (cds->dwData) {
    case DecryptRequestKind:
        return ServeRequest(*cds, false);
    case DecryptWhyRequestKind:
        return ServeRequest(*cds, true);
    // Reads nothing and changes nothing: answered busy or not.
    case ServedKindsRequestKind:
        return HighestRequestKind;
    default:
        return RequestFailed;
    }
}

LRESULT TDlgvardekMain::ServeRequest(const COPYDATASTRUCT& cds, bool bSaysWhy) {
    if (nServing != TServing::Nothing) {
        TNvTrace::T(nServing == TServing::Request ? L"파수DRM 복호화 요청을 처리하는 중에 다른 요청이 왔습니다."
                                                  : L"자체 시험을 하는 중에 파수DRM 복호화 요청이 왔습니다.",
                    0);
        return bSaysWhy ? RequestBusy : RequestFailed;
    }
    nServing = TServing::Request;
    LRESULT result = RequestFailed;
    try {
        result = bSaysWhy ? ServeDecryptWhyRequest(cds, sFsDir, sRequestToken, InfoList, Names)
                          : ServeDecryptRequest(cds, sFsDir, sRequestToken, InfoList, Names);
    } catch (const std::exception& e) {
        // Library faults arrive here too, as exceptions of the call site.
        ENvException::TraceException(this, e, L"Fail .. process_WM_COPYDATA()", 0);
        result = bSaysWhy ? ExceptionAnswer(e) : RequestFailed;
    } catch (...) {
        // Nothing may cross the window procedure, whatever was thrown.
        ENvException::TraceException(this, CurrentUnknownException(), L"Fail .. process_WM_COPYDATA()", 0);
        result = bSaysWhy ? RequestError : RequestFailed;
    }
    nServing = TServing::Nothing;
    TakeHeldTick(&result);
    return result;
}

void TDlgvardekMain::tMtxTimer() {
    nLastWatch = ::GetTickCount64();
    if (nServing != TServing::Nothing) {
        bTickHeld = true;
        return;
    }
    if (!MutexExists(sOwnerMtx)) ::TerminateProcess(::GetCurrentProcess(), ExitOwnerGone);
}

void TDlgvardekMain::TakeHeldTick(const LRESULT* answer) {
    if (!bTickHeld) return;
    bTickHeld = false;
    nLastWatch = ::GetTickCount64();
    if (MutexExists(sOwnerMtx)) return;
    // The sender's call returns with the answer now, not with the end of
    // the process: the copy it asked for is there, and it learns so.
    if (answer) User32().ReplyMessage(*answer);
    ::TerminateProcess(::GetCurrentProcess(), ExitOwnerGone);
}

void TDlgvardekMain::Button1Click() {
    if (bSelfTestOpen) return;
    // The window is hidden, yet any process on the desktop can find the
    // button and post its click, which carries no token: where requests need
    // one, or the settings turn the self-test off, a click runs nothing and
    // opens no box on the user's desktop.
    if (!bSelfTest) {
        TNvTrace::T(L"자체 시험이 설정(Dvardek.ini의 SelfTest)으로 꺼져 있습니다.", 0);
        return;
    }
    if (sRequestToken) {
        TNvTrace::T(L"요청 토큰(RequestToken)이 있는 상주 실행에서는 자체 시험을 하지 않습니다.", 0);
        return;
    }
    if (nServing != TServing::Nothing) {
        TNvTrace::T(L"파수DRM 복호화 요청을 처리하는 중에는 자체 시험을 하지 않습니다.", 0);
        return;
    }
    bSelfTestOpen = true;
    const TSelfTestSet set = SelfTestSet(sSelfTestBase);
    std::wstring text;
    // Requests are refused while the library runs for the self-test, and
    // served again while its box is open: a click must not block them.
    nServing = TServing::SelfTest;
    try {
        text = DecryptSelfTest(set.sSource, set.sTarget, set.sFsDir, TPackagerCalls{}, Names);
    } catch (const std::exception& e) {
        // An exception must not cross the window procedure: the button shows
        // it the way its other outcomes are shown.
        text = MessageOf(e);
    } catch (...) {
        text = MessageOf(CurrentUnknownException());
    }
    nServing = TServing::Nothing;
    TakeHeldTick(nullptr);
    User32().MessageBoxW(hWnd, text.c_str(), L"Dvardek", MB_OK);
    bSelfTestOpen = false;
}
