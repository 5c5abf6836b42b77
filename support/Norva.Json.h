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

// Files larger than this are not read: no parameter file comes near it.
inline constexpr std::uint64_t MaxJsonFileBytes = 16u * 1024u * 1024u;

[[nodiscard]] nlohmann::json ParseJson(std::string_view utf8);  // throws EJsonParseError
[[nodiscard]] nlohmann::json ParseJson(std::wstring_view text); // throws EJsonParseError
[[nodiscard]] TJsonValue TryParseJson(std::string_view utf8);

// True when the file was read; value then holds the parse outcome (which may
// be none or any JSON type). False leaves value as it was. Bytes that are not
// UTF-8 read as U+FFFD (see ValidUtf8).
bool LoadJsonObjFromFile(TJsonValue& value, const std::wstring& path, UINT codePage = CP_UTF8);

// What became of a file that is read and deleted in one go.
enum class TTakeFile {
    Taken,     // read, and deleted: value holds the parse outcome
    Missing,   // no file at the path
    NotTaken,  // there, but could not be opened, read or deleted: left in place, value unchanged
};
// Opens the file once (UTF-8), reads it whole and deletes it through the same
// handle. A file that cannot be deleted is not taken: its text is not
// returned, so a file that cannot go is never read twice. error is the
// system's error code for Missing and NotTaken.
[[nodiscard]] TTakeFile TakeJsonObjFromFile(TJsonValue& value, const std::wstring& path, unsigned long& error);

// True when value is an object holding key, whatever the member's JSON type.
[[nodiscard]] bool JsonHas(const TJsonValue& value, const char* key);
[[nodiscard]] std::wstring JsonString(const TJsonValue& value, const char* key);
[[nodiscard]] bool JsonBool(const TJsonValue& value, const char* key);
[[nodiscard]] std::int64_t JsonInt64(const TJsonValue& value, const char* key);
