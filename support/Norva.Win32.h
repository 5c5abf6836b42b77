// Small process-level queries.
#pragma once

#include <windows.h>

#include <string>

// True while a mutex of that name can be opened with full access.
[[nodiscard]] bool MutexExists(const std::wstring& name);
// Full path of a module's file, however long.
[[nodiscard]] std::wstring ModuleFileName(HMODULE module = nullptr);
// Folder of the executable, with its trailing backslash.
[[nodiscard]] std::wstring ExeFolder();
