// File-name checks and path pieces.
#pragma once

#include <string>
#include <string_view>

// False when the name holds a control character or one of " * / : < > ? \ |
// (after an extended-length prefix); the empty name is valid.
[[nodiscard]] bool IsValidFileName(std::wstring_view name);
[[nodiscard]] std::wstring IncludeTrailingBackslash(std::wstring_view path);
// Up to and including the last backslash or colon; empty when there is none.
[[nodiscard]] std::wstring ExtractFilePath(std::wstring_view path);
// What follows the last backslash or colon.
[[nodiscard]] std::wstring ExtractFileName(std::wstring_view path);
