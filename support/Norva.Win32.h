// Small process-level queries.
#pragma once

#include <windows.h>

#include <string>

// True while a mutex of that name exists, also when its access list refuses
// this process; false for a name that is free or held by another kind of object.
[[nodiscard]] bool MutexExists(const std::wstring& name);
// Full path of a module's file, however long.
[[nodiscard]] std::wstring ModuleFileName(HMODULE module = nullptr);
// Folder of the executable, with its trailing backslash.
[[nodiscard]] std::wstring ExeFolder();
