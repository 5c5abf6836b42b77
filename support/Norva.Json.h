// The JSON reader: lenient parsing (the first complete value counts, what
// follows it is ignored) and member reads that fall back to empty text,
// false or 0 when a key is missing or holds another JSON type.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// A parsed value, or none when the text did not parse.
using TJsonValue = std::optional<nlohmann::json>;

// A text that does not parse. The message names the place and the reason.
class EJsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[nodiscard]] nlohmann::json ParseJson(std::string_view utf8);  // throws EJsonParseError
[[nodiscard]] nlohmann::json ParseJson(std::wstring_view text); // throws EJsonParseError
[[nodiscard]] TJsonValue TryParseJson(std::string_view utf8);
// A file's bytes, decoded and parsed: UTF-8 without its byte-order mark (a
// byte that is not UTF-8 reads as U+FFFD, see ValidUtf8), 1200 UTF-16 LE,
// or any other code page. None when the text does not parse.
[[nodiscard]] TJsonValue ParseJsonBytes(std::string_view bytes, UINT codePage = CP_UTF8);

// True when value is an object holding key, whatever the member's JSON type.
[[nodiscard]] bool JsonHas(const TJsonValue& value, const char* key);
[[nodiscard]] std::wstring JsonString(const TJsonValue& value, const char* key);
[[nodiscard]] bool JsonBool(const TJsonValue& value, const char* key);
[[nodiscard]] std::int64_t JsonInt64(const TJsonValue& value, const char* key);
