#include "ui/MessageFilter.h"

#include "support/Norva.Export.h"
#include "support/Norva.LateBound.h"
#include "support/Norva.Trace.h"

TMessageFilterCalls SystemMessageFilterCalls() {
    TMessageFilterCalls calls;
    // USER32 is bound by now (the window exists); the per-window call is
    // looked up, not bound with the rest, because Vista lacks it.
    calls.ChangeWindowMessageFilter = User32().ChangeWindowMessageFilter;
    calls.ChangeWindowMessageFilterEx = ResolveExport<decltype(calls.ChangeWindowMessageFilterEx)>(
        ::GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx");
    return calls;
}

TMessageFilterScope OpenToLowIntegritySenders(HWND hwnd, bool bHasRequestToken, const TMessageFilterCalls& calls) {
    if (!bHasRequestToken)
        TNvTrace::T(L"요청 토큰(RequestToken) 없이 낮은 무결성 프로세스의 요청을 받습니다(Dvardek.ini의 "
                    L"AllowLowIntegritySenders). 샌드박스 안의 프로세스도 복호화를 요청할 수 있습니다.",
                    0);
    if (calls.ChangeWindowMessageFilterEx) {
        CHANGEFILTERSTRUCT status{};
        status.cbSize = sizeof status;
        (void)calls.ChangeWindowMessageFilterEx(hwnd, WM_COPYDATA, MSGFLT_ALLOW, &status);
        return TMessageFilterScope::Window;
    }
    if (calls.ChangeWindowMessageFilter) {
        (void)calls.ChangeWindowMessageFilter(WM_COPYDATA, MSGFLT_ADD);
        return TMessageFilterScope::Process;
    }
    return TMessageFilterScope::None;
}
