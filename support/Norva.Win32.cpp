#include "support/Norva.Win32.h"

#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"

bool MutexExists(const std::wstring& name) {
    // Full access is asked for on purpose: a mutex that exists but denies it
    // counts as gone, as the owner watchdog expects.
    unique_handle mutex(::OpenMutexW(MUTEX_ALL_ACCESS, TRUE, name.c_str()));
    return static_cast<bool>(mutex);
}

std::wstring ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: try again with room to spare
    }
}

std::wstring ExeFolder() { return ExtractFilePath(ModuleFileName()); }
