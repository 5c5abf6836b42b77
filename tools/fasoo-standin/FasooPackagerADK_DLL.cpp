// The stand-in packager library: the eight entry points the owner program
// resolves from the vendor's library, as contract/FasooPackagerExports.h
// declares them, working on the stand-in's own document format
// (StandinPackager.h).
#include <windows.h>

#include <string>
#include <type_traits>

#include "StandinLog.h"
#include "StandinPackager.h"
#include "contract/FasooPackagerExports.h"

#if defined(DVK_STANDIN_HELPER) || defined(DVK_STANDIN_LATE_HELPER)
#include "StandinHelper.h"
#endif

using namespace standin;

namespace {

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

}  // namespace

// Each definition below has the type the header declares for its export.
#define DVK_STANDIN_EXPORT_TYPE(name) static_assert(std::is_same_v<decltype(&::name), T##name>, #name);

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
DVK_STANDIN_EXPORT_TYPE(WorkPackager_new)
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
DVK_STANDIN_EXPORT_TYPE(WorkPackager_clear_all)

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
DVK_STANDIN_EXPORT_TYPE(GetFileType_r)
#endif

extern "C" int WINAPI GetFileTypeW_r(const wchar_t* path) {
    try {
        LogCall("GetFileTypeW_r|" + LogText(path));
        return FileType(path);
    } catch (...) {
        return kTypeUnreadable;
    }
}
DVK_STANDIN_EXPORT_TYPE(GetFileTypeW_r)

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
DVK_STANDIN_EXPORT_TYPE(SetOverWriteFlag)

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
DVK_STANDIN_EXPORT_TYPE(GetFileHeader_r)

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
DVK_STANDIN_EXPORT_TYPE(GetFileHeaderW_r)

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
DVK_STANDIN_EXPORT_TYPE(DoExtract_r)
