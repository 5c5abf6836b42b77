// Child process of the fault tests: loads a stand-in library and calls one
// export on a document. A processor fault that the library leaves unhandled
// ends the process with the exception code as its exit code, without Wine's
// crash handler; one the library handles itself is not seen here.
//   standin_fault_probe <dll> <GetFileType_r|GetFileHeader_r|DoExtract_r> <doc> <fsDir> <cpid> <dst>
#include <windows.h>

#include <string>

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

using TNew = int(WINAPI*)();
using TType = int(WINAPI*)(const char*);
using THeader = const char*(WINAPI*)(int, const char*);
using TExtract = int(WINAPI*)(int, const char*, const char*, const char*, const char*);

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 7) return 2;
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HMODULE dll = ::LoadLibraryW(argv[1]);
    if (!dll) return 3;
    auto make = reinterpret_cast<TNew>(reinterpret_cast<void*>(::GetProcAddress(dll, "WorkPackager_new")));
    if (!make) return 4;
    const int handle = make();
    const std::wstring entry = argv[2];
    const std::string doc = Ansi(argv[3]), fsDir = Ansi(argv[4]), cpid = Ansi(argv[5]), dst = Ansi(argv[6]);
    void* address = reinterpret_cast<void*>(::GetProcAddress(dll, Ansi(entry.c_str()).c_str()));
    if (!address) return 5;
    ::SetUnhandledExceptionFilter(EndWithCode);
    if (entry == L"GetFileType_r") return reinterpret_cast<TType>(address)(doc.c_str()) >= 0 ? 0 : 1;
    if (entry == L"GetFileHeader_r") return reinterpret_cast<THeader>(address)(handle, doc.c_str()) ? 0 : 1;
    if (entry == L"DoExtract_r")
        return reinterpret_cast<TExtract>(address)(handle, fsDir.c_str(), cpid.c_str(), doc.c_str(), dst.c_str());
    return 6;
}
