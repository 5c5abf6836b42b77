// Text forms tests compare and hand on: ANSI as the packager library takes
// text, UTF-8 so that a failing comparison prints readable text, UTF-16
// bytes as a request carries them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Wide text in the default ANSI code page, as the library receives text.
[[nodiscard]] std::string Ansi(const std::wstring& text);
[[nodiscard]] std::string U8(const std::wstring& text);
[[nodiscard]] std::vector<std::string> U8Lines(const std::vector<std::wstring>& lines);
// The text's UTF-16 code units, without a closing NUL.
[[nodiscard]] std::vector<std::byte> Utf16Bytes(const std::wstring& text);

[[nodiscard]] bool Contains(const std::wstring& text, std::wstring_view part);
[[nodiscard]] std::string Repeat(std::string_view piece, size_t count);
