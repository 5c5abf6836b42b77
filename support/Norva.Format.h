// A printf-like formatter of our own. Each directive is checked against the
// type of its argument; a mismatch raises EConvertError and nothing is built.
// Directives: %s (text), %d (integer), %u, %x, %X (integers of 0 or more),
// %%; with optional flags '-' (left) and '0' (zero fill for numbers), a width
// and a precision (%s: most characters; numbers: fewest digits). Type letters
// may be upper case, as the platform's formatter allows (%S, %D, %U).
// Too few values raise; values beyond the last directive are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFormatArg {
public:
    TFormatArg(std::wstring_view s) : value(std::wstring(s)) {}
    TFormatArg(const std::wstring& s) : value(s) {}
    TFormatArg(const wchar_t* s) : value(std::wstring(s ? s : L"")) {}
    TFormatArg(int v) : value(static_cast<std::int64_t>(v)) {}
    TFormatArg(long v) : value(static_cast<std::int64_t>(v)) {}
    TFormatArg(long long v) : value(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned v) : value(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned long v) : value(static_cast<std::int64_t>(v)) {}
    // size_t on 64-bit; values above INT64_MAX read as negative and %u refuses them.
    TFormatArg(unsigned long long v) : value(static_cast<std::int64_t>(v)) {}

    [[nodiscard]] bool IsText() const { return std::holds_alternative<std::wstring>(value); }
    [[nodiscard]] const std::wstring& Text() const { return std::get<std::wstring>(value); }
    [[nodiscard]] std::int64_t Int() const { return std::get<std::int64_t>(value); }

private:
    std::variant<std::wstring, std::int64_t> value;
};

using TFormatArgs = std::initializer_list<TFormatArg>;

[[nodiscard]] std::wstring Format(std::wstring_view sFormat, TFormatArgs Args);
