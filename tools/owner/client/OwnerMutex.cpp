// The owner's named mutex: its life is the resident process's life.
#include "tools/owner/client/OwnerMutex.h"

#include "tools/owner/client/OwnerToken.h"

#include <system_error>

namespace owner {

TOwnerMutex::TOwnerMutex(const std::wstring& name, TCreate create) : name_(name) {
    // Initially owned, as an owner that holds its mutex for its whole run.
    handle_.reset(::CreateMutexW(nullptr, TRUE, name.c_str()));
    const DWORD error = ::GetLastError();
    if (!handle_) throw std::system_error(static_cast<int>(error), std::system_category(), "CreateMutexW");
    // Another process that made the name first would hold it after we let go,
    // and keep Dvardek alive.
    if (create == TCreate::CreateNew && error == ERROR_ALREADY_EXISTS) {
        handle_.reset();
        throw std::system_error(static_cast<int>(error), std::system_category(), "CreateMutexW (a new mutex)");
    }
}

bool TOwnerMutex::Release() { return handle_ && ::ReleaseMutex(handle_.get()) != FALSE; }

std::wstring MakeUniqueMutexName() {
    return L"Local\\DvardekOwner-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + MakeRequestToken();
}

}  // namespace owner
