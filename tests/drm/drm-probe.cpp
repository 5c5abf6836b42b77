// Runs the packager binding in a process of its own, so a test can place the
// library (or a variant, or a file that is no library) beside it or in its
// "conf\" folder and watch a fresh, unbound process. Commands come from the
// command line, one result line each on stdout (UTF-8):
//   ensure | module | type P | header P | overwrite N | extract DIR CPID SRC DST
//   copy FROM TO | fault-after P | request SRC DST DIR | why SRC DST DIR |
//   selftest SRC DST DIR | has-extract
//   confine FOLDER (start-up's DLL search, with FOLDER as LibraryPath; "-": none)
// A contained fault prints "raised=<class>|<message>" and the run goes on.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contract/FasooPackagerExports.h"
#include "drm/DecryptDocument.h"
#include "drm/FaultGuard.h"
#include "drm/LibrarySearch.h"
#include "drm/Norva.Fasoo.Global.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"
#include "ui/CopyDataRequest.h"
#include "ui/SelfTest.h"

namespace {

void Put(const std::wstring& line) {
    const std::string text = WideToUtf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

const wchar_t* ClassOf(const std::exception& e) {
    if (dynamic_cast<const EAccessViolation*>(&e)) return L"EAccessViolation";
    if (dynamic_cast<const EDivByZero*>(&e)) return L"EDivByZero";
    if (dynamic_cast<const EExternalException*>(&e)) return L"EExternalException";
    return L"other";
}

// A fault that no guarded call contains ends the process here, not in a
// debugger, with a line the test can read.
LONG WINAPI Uncaught(EXCEPTION_POINTERS* ep) {
    wchar_t line[64];
    std::swprintf(line, 64, L"uncaught=%08lX", static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode));
    Put(line);
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Arguments a command takes after its name.
int ArgCount(const std::wstring& cmd) {
    if (cmd == L"extract") return 4;
    if (cmd == L"copy") return 2;
    if (cmd == L"request" || cmd == L"why" || cmd == L"selftest") return 3;
    if (cmd == L"type" || cmd == L"header" || cmd == L"overwrite" || cmd == L"fault-after" || cmd == L"confine")
        return 1;
    return 0;
}

// Runs one command starting at argv[i].
void RunCommand(int argc, wchar_t** argv, int i) {
    const std::wstring cmd = argv[i];
    auto arg = [&](int k) { return i + k < argc ? std::wstring(argv[i + k]) : std::wstring(); };
    if (cmd == L"ensure") {
        Put(L"ensure=" + std::to_wstring(EnsurePackager() ? 1 : 0));
        return;
    }
    if (cmd == L"module") {
        const HMODULE module = ::GetModuleHandleW(PackagerLibraryName);
        Put(L"module=" + (module ? ModuleFileName(module) : std::wstring()));
        return;
    }
    if (cmd == L"type") {
        Put(L"type=" + std::to_wstring(FsGetFileType(arg(1))));
        return;
    }
    if (cmd == L"header") {
        Put(L"header=" + FsGetFileHeader(arg(1)));
        return;
    }
    if (cmd == L"overwrite") {
        FsSetOverWriteFlag(std::stoi(arg(1)));
        Put(L"overwrite");
        return;
    }
    if (cmd == L"extract") {
        Put(L"extract=" + std::to_wstring(FsDoExtract(arg(1), arg(2), arg(3), arg(4))));
        return;
    }
    if (cmd == L"copy") {
        Put(L"copy=" + std::to_wstring(::CopyFileW(arg(1).c_str(), arg(2).c_str(), FALSE) ? 1 : 0));
        return;
    }
    if (cmd == L"request") {
        TStringList InfoList;
        Put(L"request=" + std::to_wstring(DecryptRequest(arg(1), arg(2), arg(3), InfoList)));
        return;
    }
    if (cmd == L"why") {
        TStringList InfoList;
        Put(L"why=" + std::to_wstring(DecryptWhyRequest(arg(1), arg(2), arg(3), InfoList)));
        return;
    }
    if (cmd == L"has-extract") {
        Put(L"has-extract=" + std::to_wstring(FsHasExtract() ? 1 : 0));
        return;
    }
    if (cmd == L"selftest") {
        Put(L"box=" + DecryptSelfTest(arg(1), arg(2), arg(3)));
        return;
    }
    if (cmd == L"confine") {
        const std::vector<std::wstring> extra = arg(1) == L"-" ? std::vector<std::wstring>{} : std::vector{arg(1)};
        const TDllSearchOutcome outcome = ConfineDllSearch(extra);
        Put(L"confined=" + std::to_wstring(outcome.bConfined ? 1 : 0) + L" refused=" +
            std::to_wstring(outcome.Refused.size()));
        return;
    }
    if (cmd == L"fault-after") {
        Put(L"type=" + std::to_wstring(FsGetFileType(arg(1))));
        Put(L"armed=" + std::to_wstring(FaultGuard::Armed() ? 1 : 0));
        *static_cast<volatile int*>(nullptr) = 1;
        Put(L"survived");
        return;
    }
    Put(L"unknown=" + cmd);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::SetUnhandledExceptionFilter(Uncaught);
    _setmode(_fileno(stdout), _O_BINARY);
    for (int i = 1; i < argc; i += 1 + ArgCount(argv[i])) {
        try {
            RunCommand(argc, argv, i);
        } catch (const std::exception& e) {
            Put(std::wstring(L"raised=") + ClassOf(e) + L"|" + Utf8ToWide(e.what()));
        }
    }
    return 0;
}
