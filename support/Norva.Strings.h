// Text helpers: the string list that receives split fields, the splitter
// itself, and the conversions between the system's UTF-16 and 8-bit text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ordered list of text entries. Lookups compare exactly unless the owner
// turns CaseSensitive off (DeleteDir does so for its exclusion list).
class TStringList {
public:
    void Clear() { items.clear(); }
    [[nodiscard]] int Count() const { return static_cast<int>(items.size()); }
    [[nodiscard]] bool Empty() const { return items.empty(); }
    void Add(std::wstring s) { items.push_back(std::move(s)); }
    [[nodiscard]] int IndexOf(std::wstring_view s) const;
    [[nodiscard]] const std::wstring& operator[](int i) const { return items.at(static_cast<size_t>(i)); }

    bool CaseSensitive = true;

private:
    std::vector<std::wstring> items;
};

// Splits text at every whole occurrence of delimiter into list; returns the
// list's count afterwards (including what it held without bClearFirst).
int SplitString(std::wstring_view text, std::wstring_view delimiter, TStringList& list,
                bool bKeepEmpty, bool bSkipDup, bool bClearFirst);

// Removes leading and trailing characters up to U+0020 (blanks and controls).
[[nodiscard]] std::wstring TrimControl(std::wstring_view s);

// Conversions. Invalid input never throws: UTF-16 that is not well formed
// becomes U+FFFD in UTF-8, and characters that the ANSI code page lacks
// become its default character or a look-alike.
[[nodiscard]] std::string WideToUtf8(std::wstring_view s);
[[nodiscard]] std::wstring Utf8ToWide(std::string_view s);
[[nodiscard]] std::string WideToAnsi(std::wstring_view s);
[[nodiscard]] std::wstring AnsiToWide(std::string_view s);
[[nodiscard]] std::wstring CodePageToWide(std::string_view s, unsigned codePage);

// The bytes as well-formed UTF-8: each ill-formed sequence (its longest
// well-begun part, else one byte) becomes one U+FFFD; the rest stays as it was.
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);
// The 8-bit text that reads back as exactly s in the code page (CP_ACP: the
// ANSI code page), or none. No look-alike stands in for a character the code
// page lacks: with code page 949 the WON SIGN would otherwise become a
// backslash and "e" with an accent a plain "e". A NUL is kept as a NUL.
// Every byte 0x5C of the result is a backslash: in code pages such as 932,
// 936 and 950 it is also the second byte of many double-byte characters
// ("表" is 0x95 0x5C in 932), and code that walks a path byte by byte splits
// the name there, so such a text has none either. (In 949 no character ends
// in 0x5C.)
[[nodiscard]] std::optional<std::string> WideToCodePageExact(std::wstring_view s, unsigned codePage);
[[nodiscard]] std::optional<std::string> WideToAnsiExact(std::wstring_view s);
