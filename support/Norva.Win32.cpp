#include "support/Norva.Win32.h"

#include <stdexcept>

#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"

bool MutexExists(const std::wstring& name) {
    // The least access there is: an owner may protect its mutex with an access
    // list, and a mutex that refuses us still exists. A name held by an object
    // of another kind fails with ERROR_INVALID_HANDLE: that is no mutex.
    unique_handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    return mutex || ::GetLastError() == ERROR_ACCESS_DENIED;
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

void ThrowLastError(const char* call, DWORD error) {
    throw std::runtime_error(std::string(call) + " failed with error " + std::to_string(error));
}
