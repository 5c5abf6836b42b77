#include "support/Norva.Strings.h"

#include <windows.h>

namespace {

bool IsBlankOrControl(wchar_t c) { return c <= L' '; }

bool SameText(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

void AddPiece(std::wstring_view piece, TStringList& list, bool bKeepEmpty, bool bSkipDup) {
    std::wstring trimmed = TrimControl(piece);
    if (trimmed.empty()) {
        if (bKeepEmpty) list.Add(std::wstring());
        return;
    }
    if (bSkipDup && list.IndexOf(trimmed) >= 0) return;
    list.Add(std::move(trimmed));
}

}  // namespace

int TStringList::IndexOf(std::wstring_view s) const {
    for (size_t i = 0; i < items.size(); ++i) {
        if (CaseSensitive ? items[i] == s : SameText(items[i], s)) return static_cast<int>(i);
    }
    return -1;
}

int SplitString(std::wstring_view text, std::wstring_view delimiter, TStringList& list, bool bKeepEmpty,
                bool bSkipDup, bool bClearFirst) {
    if (bClearFirst) list.Clear();
    if (!delimiter.empty()) {
        for (size_t at = text.find(delimiter); at != std::wstring_view::npos; at = text.find(delimiter)) {
            AddPiece(text.substr(0, at), list, bKeepEmpty, bSkipDup);
            text.remove_prefix(at + delimiter.size());
        }
    }
    AddPiece(text, list, bKeepEmpty, bSkipDup);
    return list.Count();
}

std::wstring TrimControl(std::wstring_view s) {
    size_t first = 0, last = s.size();
    while (first < last && IsBlankOrControl(s[first])) ++first;
    while (last > first && IsBlankOrControl(s[last - 1])) --last;
    return std::wstring(s.substr(first, last - first));
}

namespace {

std::string WideToCodePage(std::wstring_view s, UINT codePage) {
    if (s.empty()) return {};
    const int n = ::WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                                        nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring CodePageToWide(std::string_view s, unsigned codePage) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::optional<std::string> WideToCodePageExact(std::wstring_view s, unsigned codePage) {
    if (s.empty()) return std::string();
    // UTF-8 (which the ANSI code page may be) takes neither the no-best-fit
    // flag nor the used-default report; it refuses a lone surrogate instead.
    const UINT cp = codePage == CP_ACP ? ::GetACP() : codePage;
    const bool utf8 = cp == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int units = static_cast<int>(s.size());
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(cp, flags, s.data(), units, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    if (::WideCharToMultiByte(cp, flags, s.data(), units, out.data(), n, nullptr, utf8 ? nullptr : &usedDefault) != n ||
        usedDefault)
        return std::nullopt;
    // The reverse conversion is the proof: whatever the tables call a direct
    // mapping, only text that comes back unchanged names the same thing.
    if (CodePageToWide(out, cp) != s) return std::nullopt;
    return out;
}

std::optional<std::string> WideToAnsiExact(std::wstring_view s) { return WideToCodePageExact(s, CP_ACP); }

std::string WideToUtf8(std::wstring_view s) { return WideToCodePage(s, CP_UTF8); }
std::wstring Utf8ToWide(std::string_view s) { return CodePageToWide(s, CP_UTF8); }
std::string WideToAnsi(std::wstring_view s) { return WideToCodePage(s, CP_ACP); }
std::wstring AnsiToWide(std::string_view s) { return CodePageToWide(s, CP_ACP); }
