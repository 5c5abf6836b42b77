// Process entry. One-shot runs decrypt inside IsParamOK and end; a resident
// run keeps the hidden request window alive until it is closed (exit 0) or
// the owner's mutex goes (the watchdog exits with 99).
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "app/ProcessParam.h"
#include "contract/WireContract.h"
#include "drm/LibrarySearch.h"
#include "support/Norva.Exception.h"
#include "support/Norva.LateBound.h"
#include "support/Norva.Safe.h"
#include "support/Norva.Trace.h"
#include "ui/DvardekMain.h"
#include "ui/RequestAnswer.h"

namespace {

void RunMessageLoop() {
    const TUser32& user32 = User32();
    MSG msg;
    while (user32.GetMessageW(&msg, nullptr, 0, 0) > 0) {
        user32.TranslateMessage(&msg);
        user32.DispatchMessageW(&msg);
    }
}

// Unattended: no system dialog for a missing disk, a crash or an abort()
// waits for a user, and no library is looked for in the working folder the
// owner happened to start us in.
void PrepareUnattended() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // msvcrt.dll has no _set_abort_behavior; sending the run-time's messages
    // to stderr is what keeps abort() from showing a box in a GUI process.
    _set_error_mode(_OUT_TO_STDERR);
    ::SetDllDirectoryW(L"");
}

// The library's own dependencies come from its folder, the executable's,
// LibraryPath's and System32, where the system can confine the search
// (drm/LibrarySearch.h). No log is open yet: a LibraryPath folder that cannot
// join the search is named on the debugger output.
void ConfineLibrarySearch(const TDvardekSettings& settings) {
    for (const std::wstring& folder : ConfineDllSearch(settings.LibraryPath).Refused)
        TNvTrace::T(L"Dvardek.ini의 LibraryPath 폴더를 DLL 검색 경로에 넣을 수 없습니다. Path=%s", {folder}, 0);
}

// All that the request window reads of the parameters and the settings.
TRequestWindowParams WindowParams(const TProcessParam& param) {
    return {param.OwnerMtx(),
            param.FsDir(),
            param.RequestToken(),
            param.Settings().SelfTestBase,
            param.Settings().SelfTest,
            param.Settings().AllowLowIntegritySenders,
            NameRules(param.Settings())};
}

// Start-up. An exception that ends it gives ExitStartupFailed, or the answer
// to it when a one-shot start asked for one: the process is unattended, so
// the reason goes to the log, never to a dialog.
int Run(HINSTANCE instance) {
    // Declared first so it is destroyed last: the parameters and their trace
    // log go when start-up ends, before the window does.
    std::unique_ptr<TDlgvardekMain> DlgvardekMain;
    TProcessParam* param = nullptr;
    ISafeObject guard = GuardObject(param, new TProcessParam());
    try {
        ConfineLibrarySearch(param->Settings());
        if (!param->IsParamOK()) return static_cast<int>(param->EndedExitCode());
        if (param->OwnerMtx().empty()) return 0;
        DlgvardekMain = std::make_unique<TDlgvardekMain>(instance, WindowParams(*param));
        RunMessageLoop();
    } catch (const std::exception& e) {
        // Traced here, while the trace log of the parameters is still open.
        ENvException::TraceException(e, L"Fail .. wWinMain()", 0);
        return param->ExitWithAnswer() ? static_cast<int>(ExceptionAnswer(e)) : ExitStartupFailed;
    } catch (...) {
        ENvException::TraceException(CurrentUnknownException(), L"Fail .. wWinMain()", 0);
        return param->ExitWithAnswer() ? static_cast<int>(RequestError) : ExitStartupFailed;
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    PrepareUnattended();
    try {
        return Run(instance);
    } catch (const std::exception& e) {
        ENvException::TraceException(e, L"Fail .. wWinMain()", 0);
        return ExitStartupFailed;
    } catch (...) {
        ENvException::TraceException(CurrentUnknownException(), L"Fail .. wWinMain()", 0);
        return ExitStartupFailed;
    }
}
