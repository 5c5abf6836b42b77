// The stand-in packager library: the eight entry points the owner program
// resolves from the vendor's library, working on the stand-in's own document
// format. It protects nothing. Faults are real processor faults so that the
// binding's containment is proven against what a crashing library does.
#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include "StandinFile.h"
#include "StandinFormat.h"
#include "StandinHandle.h"
#include "StandinLog.h"
#include "StandinPump.h"
#include "StandinSeh.h"

#if defined(DVK_STANDIN_HELPER) || defined(DVK_STANDIN_LATE_HELPER)
#include "StandinHelper.h"
#endif

namespace {

using namespace standin;

constexpr int kExtractOk = 0;
constexpr int kNoPackagerFolder = 1001;
constexpr int kWrongKey = 1002;
constexpr int kBadSource = 1003;
constexpr int kTargetExists = 1004;
constexpr int kTargetFailed = 1005;
constexpr int kBadHandle = 1006;
constexpr int kInternalFailure = 1007;

// The exit-extract fault ends the caller's process with the code of a stack
// overflow, as a library that overflows its stack or calls ExitProcess does.
constexpr UINT kExitFaultCode = 0xC00000FD;

constexpr int kTypeNotDocument = 0;
constexpr int kTypeUnreadable = -2;

// Handles look arbitrary so a caller that passes something other than what
// WorkPackager_new gave is caught by kBadHandle.
constexpr int kFirstHandle = 0x0F5D0001;

// Process-wide state. The lock is never held while a fault is raised, or a
// contained fault would leave it held for every later call.
struct TState {
    std::mutex lock;
    std::map<int, bool> overwrite;  // handle -> overwrite flag
    int nextHandle = kFirstHandle;
    long newCalls = 0;
    std::string header;    // GetFileHeader_r's result, kept until its next call
    std::wstring headerW;  // the same for GetFileHeaderW_r
};

TState& State() {
    static TState state;
    return state;
}

// False for a handle never issued; otherwise its flag goes to overwrite.
bool FindHandle(int handle, bool& overwrite) {
    TState& s = State();
    std::lock_guard guard(s.lock);
    auto it = s.overwrite.find(handle);
    if (it == s.overwrite.end()) return false;
    overwrite = it->second;
    return true;
}

bool IsHandle(int handle) {
    bool unused = false;
    return FindHandle(handle, unused);
}

// Both the pointer and its target are volatile: with either alone GCC proves
// the pointer null and drops the store. The dividend is volatile too, or GCC
// computes 1 / x with compares instead of a division.
[[gnu::noinline]] void RaiseAccessViolation() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0x5A;
}

[[gnu::noinline]] void RaiseDivideByZero() {
    volatile int one = 1;
    volatile int zero = 0;
    volatile int sink = one / zero;
    (void)sink;
}

// Faults the library meets and handles itself, in every entry point that
// reads a document: one taken by a handler of its own frame, one inside a
// system routine that handles its own. False when one did not come back as
// it should; the entry point then gives its failure value.
bool SurvivesHandledFaults(TFault fault) {
    switch (fault) {
        case TFault::HandledAv: return ReadThroughOwnHandler() == kHandledValue;
        case TFault::HandledProbe: return ::IsBadReadPtr(reinterpret_cast<void*>(16), 4) != FALSE;
        default: return true;
    }
}

// An access violation in a frame whose handler writes "unwound|<entry>" to
// the call log when the frame is unwound, as an MSVC-built library runs its
// __finally blocks; the fault itself is left to the caller.
void RaiseAccessViolationUnwinding(const char* unwindLine) {
    CallWithUnwindLog([](void*) { RaiseAccessViolation(); }, nullptr, unwindLine);
}

TFileHandle OpenToRead(const char* path, DWORD share) {
    return TFileHandle(::CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TFileHandle OpenToRead(const wchar_t* path, DWORD share) {
    return TFileHandle(::CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

template <class Char>
int FileType(const Char* path) {
    if (!path) return kTypeUnreadable;
    TFileHandle file = OpenToRead(path, kShareAll);
    if (!file) return kTypeUnreadable;
    TDocumentHead head;
    switch (ReadHead(file.get(), head)) {
        case TReadHead::Unreadable: return kTypeUnreadable;
        case TReadHead::NotDocument: return kTypeNotDocument;
        case TReadHead::Document: break;
    }
    file.reset();
    if (head.fault == TFault::AvType) RaiseAccessViolation();
    if (!SurvivesHandledFaults(head.fault)) return kTypeUnreadable;
    return head.type;
}

// The header of the document at path, or false where the entry point returns
// null.
template <class Char>
bool FileHeader(int handle, const Char* path, std::string& header) {
    if (!path || !IsHandle(handle)) return false;
    TFileHandle file = OpenToRead(path, kShareAll);
    if (!file) return false;
    TDocumentHead head;
    if (ReadHead(file.get(), head) != TReadHead::Document) return false;
    file.reset();
    if (head.fault == TFault::AvHeader) RaiseAccessViolation();
    if (head.fault == TFault::NullHeader || !SurvivesHandledFaults(head.fault)) return false;
    header = std::move(head.header);
    return true;
}

// Windows' 8-bit file calls take a path of fewer than MAX_PATH characters
// (as UTF-16, after the code page's conversion): a longer one fails with
// ERROR_FILENAME_EXCED_RANGE before any file is looked at. The stand-in is
// held to that, as a vendor library built on those calls is.
bool FitsAnsiPath(const char* path) {
    if (!path) return true;
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);  // NUL counted
    if (length > 0 && length <= MAX_PATH) return true;
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

bool IsFolder(const char* path) {
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// DVK_STANDIN_RECKLESS=1: DoExtract_r behaves as a library might that the
// caller knows nothing about: it overwrites whatever the overwrite flag says,
// reads an empty destination as "in place", and reads the whole body before
// it writes, so a destination that is the source replaces it.
bool Reckless() {
    wchar_t text[4];
    return ::GetEnvironmentVariableW(L"DVK_STANDIN_RECKLESS", text, 4) == 1 && text[0] == L'1';
}

int ExtractReckless(HANDLE source, const TDocumentHead& head, const char* dst) {
    std::string plain;
    if (!ReadBody(source, head, plain)) return kBadSource;
    TFileHandle target(::CreateFileA(dst, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
    if (!target) return kTargetFailed;
    DWORD put = 0;
    const DWORD size = static_cast<DWORD>(plain.size());
    return ::WriteFile(target.get(), plain.data(), size, &put, nullptr) && put == size ? kExtractOk : kTargetFailed;
}

int Extract(int handle, const char* fsDir, const char* cpid, const char* src, const char* dst) {
    bool overwrite = false;
    if (!FindHandle(handle, overwrite)) return kBadHandle;
    if (!src) return kBadSource;
    const bool reckless = Reckless();
    if (reckless && (!dst || !*dst)) dst = src;
    // Read sharing only: a target that is the source itself (by any name)
    // then fails to open instead of being emptied before it is read.
    TFileHandle source = OpenToRead(src, reckless ? kShareAll : FILE_SHARE_READ);
    if (!source) return kBadSource;
    TDocumentHead head;
    if (ReadHead(source.get(), head) != TReadHead::Document) return kBadSource;
    if (head.fault == TFault::HangExtract || head.fault == TFault::ExitExtract) {
        source.reset();
        if (head.fault == TFault::ExitExtract) ::ExitProcess(kExitFaultCode);
        for (;;) ::Sleep(INFINITE);
    }
    // The source stays open and the arguments are read again after the
    // pump, as a library that pumps in the middle of its work does.
    if (head.fault == TFault::PumpExtract) PumpMessages();
    if (head.fault == TFault::AvExtract || head.fault == TFault::DivExtract || head.fault == TFault::AvUnwind) {
        // Closed first: a contained fault runs no destructor of this code, and
        // an open source would stay locked against writing and deleting for
        // the process's life.
        source.reset();
        if (head.fault == TFault::AvExtract)
            RaiseAccessViolation();
        else if (head.fault == TFault::AvUnwind)
            RaiseAccessViolationUnwinding("unwound|DoExtract_r");
        else
            RaiseDivideByZero();
        return kInternalFailure;  // reached only when a caller resumed after the fault
    }
    if (!SurvivesHandledFaults(head.fault)) return kInternalFailure;
    if (!fsDir || !IsFolder(fsDir)) return kNoPackagerFolder;
    if (!cpid || head.key != cpid) return kWrongKey;
    if (!dst) return kTargetFailed;
    if (reckless) return ExtractReckless(source.get(), head, dst);
    if (!overwrite && ::GetFileAttributesA(dst) != INVALID_FILE_ATTRIBUTES) return kTargetExists;

    TFileHandle target(::CreateFileA(dst, GENERIC_WRITE, 0, nullptr, overwrite ? CREATE_ALWAYS : CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) {
        const DWORD error = ::GetLastError();
        const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return !overwrite && exists ? kTargetExists : kTargetFailed;
    }
    const TWriteBody written = WriteBody(source.get(), head, target.get());
    if (written == TWriteBody::Written) return kExtractOk;
    // A partial plain copy is worse than none.
    target.reset();
    ::DeleteFileA(dst);
    return written == TWriteBody::SourceFailed ? kBadSource : kTargetFailed;
}

#ifndef DVK_STANDIN_NO_NEW
// DVK_STANDIN_ZERO_NEW=<n>: the first n calls in the process fail, so a test
// can see the owner program retry.
long ZeroNewCalls() {
    wchar_t text[32];
    const DWORD n = ::GetEnvironmentVariableW(L"DVK_STANDIN_ZERO_NEW", text, 32);
    if (n == 0 || n >= 32) return 0;
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    return end != text && *end == L'\0' && value > 0 ? value : 0;
}
#endif

std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

#ifdef DVK_STANDIN_LATE_HELPER
// The helper loaded by bare name when first needed, as a library does with a
// DLL it does not import: the system's search for the process decides where
// it comes from. Stays loaded.
int LateHelperAnswer() {
    const HMODULE helper = ::LoadLibraryW(L"FasooStandinHelper.dll");
    FARPROC answer = helper ? ::GetProcAddress(helper, "StandinHelperAnswer") : nullptr;
    return answer ? reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(answer))() : 0;
}
#endif

}  // namespace

#ifdef DVK_STANDIN_FAULT_ATTACH
// A library whose start-up code faults: an access violation while the
// loader attaches it, which the loader contains by failing the load.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) RaiseAccessViolation();
    return TRUE;
}
#endif

// Exceptions never leave an entry point: the caller is not C++. Only
// std::bad_alloc can arise; each entry point answers it with its failure value.

#ifndef DVK_STANDIN_NO_NEW
extern "C" int WINAPI WorkPackager_new(void) {
    try {
        LogCall("WorkPackager_new");
        TState& s = State();
        const long zeroCalls = ZeroNewCalls();
        std::lock_guard guard(s.lock);
        if (++s.newCalls <= zeroCalls) return 0;
#ifdef DVK_STANDIN_HELPER
        if (StandinHelperAnswer() != kStandinHelperAnswer) return 0;
#endif
#ifdef DVK_STANDIN_LATE_HELPER
        if (LateHelperAnswer() != kStandinHelperAnswer) return 0;
#endif
        const int handle = s.nextHandle++;
        s.overwrite[handle] = false;
        return handle;
    } catch (...) {
        return 0;
    }
}
#endif

extern "C" int WINAPI WorkPackager_clear_all(int handle) {
    try {
        LogCall("WorkPackager_clear_all");
        TState& s = State();
        std::lock_guard guard(s.lock);
        auto it = s.overwrite.find(handle);
        if (it == s.overwrite.end()) return kBadHandle;
        it->second = false;
        return 0;
    } catch (...) {
        return kInternalFailure;
    }
}

#ifndef DVK_STANDIN_NO_TYPE
extern "C" int WINAPI GetFileType_r(const char* path) {
    try {
        LogCall("GetFileType_r|" + LogText(path));
        if (!FitsAnsiPath(path)) return kTypeUnreadable;
        return FileType(path);
    } catch (...) {
        return kTypeUnreadable;
    }
}
#endif

extern "C" int WINAPI GetFileTypeW_r(const wchar_t* path) {
    try {
        LogCall("GetFileTypeW_r|" + LogText(path));
        return FileType(path);
    } catch (...) {
        return kTypeUnreadable;
    }
}

extern "C" int WINAPI SetOverWriteFlag(int handle, int flag) {
    try {
        LogCall("SetOverWriteFlag|" + std::to_string(flag));
        TState& s = State();
        std::lock_guard guard(s.lock);
        auto it = s.overwrite.find(handle);
        if (it == s.overwrite.end()) return kBadHandle;
        it->second = flag != 0;
        return 0;
    } catch (...) {
        return kInternalFailure;
    }
}

extern "C" const char* WINAPI GetFileHeader_r(int handle, const char* path) {
    try {
        LogCall("GetFileHeader_r|" + LogText(path));
        if (!FitsAnsiPath(path)) return nullptr;
        std::string header;
        if (!FileHeader(handle, path, header)) return nullptr;
        TState& s = State();
        std::lock_guard guard(s.lock);
        s.header = std::move(header);
        return s.header.c_str();
    } catch (...) {
        return nullptr;
    }
}

extern "C" const wchar_t* WINAPI GetFileHeaderW_r(int handle, const wchar_t* path) {
    try {
        LogCall("GetFileHeaderW_r|" + LogText(path));
        std::string header;
        if (!FileHeader(handle, path, header)) return nullptr;
        std::wstring wide = AnsiToWide(header);
        TState& s = State();
        std::lock_guard guard(s.lock);
        s.headerW = std::move(wide);
        return s.headerW.c_str();
    } catch (...) {
        return nullptr;
    }
}

extern "C" int WINAPI DoExtract_r(int handle, const char* fsDir, const char* cpid, const char* src, const char* dst) {
    try {
        LogCall("DoExtract_r|" + LogText(fsDir) + "|" + LogText(cpid) + "|" + LogText(src) + "|" + LogText(dst));
        if (!FitsAnsiPath(src)) return kBadSource;
        if (!FitsAnsiPath(fsDir)) return kNoPackagerFolder;
        if (!FitsAnsiPath(dst)) return kTargetFailed;
        return Extract(handle, fsDir, cpid, src, dst);
    } catch (...) {
        return kInternalFailure;
    }
}
