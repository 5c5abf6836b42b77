// The owner's named mutex: its life is the resident process's life.
#include "tools/owner/OwnerClient.h"

#include <system_error>

namespace owner {

TOwnerMutex::TOwnerMutex(const std::wstring& name) : name_(name) {
    // Initially owned, as an owner that holds its mutex for its whole run.
    handle_.reset(::CreateMutexW(nullptr, TRUE, name.c_str()));
    if (!handle_) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateMutexW");
}

bool TOwnerMutex::Release() { return handle_ && ::ReleaseMutex(handle_.get()) != FALSE; }

std::wstring MakeUniqueMutexName() {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return L"Local\\DvardekOwner-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(static_cast<unsigned long long>(counter.QuadPart));
}

}  // namespace owner
