// File-name checks and path pieces.
#pragma once

#include <string>
#include <string_view>

// False when the name holds a control character or one of " * / : < > ? \ |
// (after an extended-length prefix); the empty name is valid.
[[nodiscard]] bool IsValidFileName(std::wstring_view name);
// True when a ':' follows the drive letter (after a "\\?\", "\\?\UNC\",
// "\\.\" or "\??\" prefix, if any): NTFS reads "name:stream" as a stream of
// the file "name", so such a path never names a file of its own; "C:name" is
// a name on drive C.
[[nodiscard]] bool NamesStream(std::wstring_view path);
[[nodiscard]] std::wstring IncludeTrailingBackslash(std::wstring_view path);
// Up to and including the last backslash or colon; empty when there is none.
[[nodiscard]] std::wstring ExtractFilePath(std::wstring_view path);
// What follows the last backslash or colon.
[[nodiscard]] std::wstring ExtractFileName(std::wstring_view path);
