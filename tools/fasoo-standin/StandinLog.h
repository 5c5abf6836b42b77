// The call log: one line per export call, so a test can see exactly what the
// owner program passed. Off unless DVK_STANDIN_LOG names a file; the variable
// is read on every call so a test can switch it while the library is loaded.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// The text as the raw 8-bit bytes received; a null pointer as "<null>".
[[nodiscard]] std::string LogText(const char* text);
// Wide text in the default ANSI code page, like the 8-bit entry points.
[[nodiscard]] std::string LogText(const wchar_t* text);

// Appends line and "\n". Failures are ignored: the log is a test aid and must
// never change what an export returns.
void LogCall(std::string_view line);

}  // namespace standin
