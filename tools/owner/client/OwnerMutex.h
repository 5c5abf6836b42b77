// The owner's named mutex: Dvardek stays resident for as long as any handle
// to it is open, so closing it is how the owner ends the resident process.
#pragma once

#include "support/Norva.Handle.h"

#include <windows.h>

#include <string>

namespace owner {

// A named mutex created and owned by this thread.
class TOwnerMutex {
public:
    // CreateNew: a mutex of that name that already exists (made, or held,
    // by another process) is refused, as ERROR_ALREADY_EXISTS.
    enum class TCreate { OpenOrCreate, CreateNew };
    TOwnerMutex() = default;
    // Throws std::system_error when the mutex cannot be created.
    explicit TOwnerMutex(const std::wstring& name, TCreate create = TCreate::OpenOrCreate);

    [[nodiscard]] const std::wstring& Name() const { return name_; }
    [[nodiscard]] bool IsOpen() const { return static_cast<bool>(handle_); }
    // Gives up ownership but keeps the handle: the mutex still exists.
    bool Release();
    void Close() { handle_.reset(); }

private:
    std::wstring name_;
    unique_handle handle_;
};

// A name no other run on this machine uses and no other process can guess
// (the process id and 128 random bits), in this session's own namespace
// (prefix "Local\"), apart from the names of other users' sessions.
[[nodiscard]] std::wstring MakeUniqueMutexName();

}  // namespace owner
