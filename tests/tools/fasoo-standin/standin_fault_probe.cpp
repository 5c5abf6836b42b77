// Child process of the fault tests: loads a stand-in library and calls its
// exports on documents, one call after another. A processor fault that the
// library leaves unhandled ends the process with the exception code as its
// exit code, without Wine's crash handler; one the library handles itself is
// not seen here. A call that does not come back right ends the process with
// its code (1 for a type below 0 or a null header, the extract's result);
// each call that does is named on stdout.
//   standin_fault_probe <dll> <fsDir> <cpid> (<GetFileType_r|GetFileHeader_r|DoExtract_r> <doc> <dst>)...
#include <windows.h>

#include <cstdio>
#include <string>

#include "drm/Norva.Fasoo.Global.Define.h"

namespace {

// The last handler: only what every frame of the library let pass arrives.
LONG WINAPI EndWithCode(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_BREAKPOINT: ::TerminateProcess(::GetCurrentProcess(), code); break;
        default: break;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string Ansi(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.empty() ? 0 : out.size() - 1);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 7 || (argc - 4) % 3 != 0) return 2;
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HMODULE dll = ::LoadLibraryW(argv[1]);
    if (!dll) return 3;
    const TPackagerExports exports = ResolvePackagerExports(dll);
    if (!exports.WorkPackager_new) return 4;
    const int handle = exports.WorkPackager_new();
    const std::string fsDir = Ansi(argv[2]), cpid = Ansi(argv[3]);
    ::SetUnhandledExceptionFilter(EndWithCode);
    for (int i = 4; i + 2 < argc; i += 3) {
        const std::wstring entry = argv[i];
        const std::string doc = Ansi(argv[i + 1]), dst = Ansi(argv[i + 2]);
        if (!ResolveExport<FARPROC>(dll, Ansi(entry.c_str()).c_str())) return 5;
        int code = 6;
        if (entry == L"GetFileType_r") code = exports.GetFileType_r(doc.c_str()) >= 0 ? 0 : 1;
        if (entry == L"GetFileHeader_r") code = exports.GetFileHeader_r(handle, doc.c_str()) ? 0 : 1;
        if (entry == L"DoExtract_r")
            code = exports.DoExtract_r(handle, fsDir.c_str(), cpid.c_str(), doc.c_str(), dst.c_str());
        if (code != 0) return code;
        std::printf("%ls %s\n", entry.c_str(), doc.c_str());
        std::fflush(stdout);
    }
    return 0;
}
