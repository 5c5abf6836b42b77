// A process's handle count, where Wine's own answer for another process is 0.
#pragma once

#include <windows.h>

#include <optional>

namespace owner {

// Handles held by the process (PROCESS_QUERY_LIMITED_INFORMATION access
// suffices), or nothing when they cannot be counted.
[[nodiscard]] std::optional<DWORD> ProcessHandleCount(HANDLE process);

}  // namespace owner
