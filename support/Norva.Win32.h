// Small process-level queries, and how a failed Win32 call becomes an exception.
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

// A Win32 call that failed, as the exception start-up and the window trace:
// std::runtime_error "<call> failed with error <code>". The code defaults to
// GetLastError() read at the throw; pass it when other calls run in between.
[[noreturn]] void ThrowLastError(const char* call, DWORD error = ::GetLastError());
