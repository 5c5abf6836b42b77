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

// The code page's own lead-byte table tells a character's second byte from
// a byte of its own.
bool HoldsTrailBackslash(std::string_view bytes, UINT codePage) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[i]))) continue;
        if (++i < bytes.size() && bytes[i] == '\\') return true;
    }
    return false;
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
    if (CodePageToWide(out, cp) != s || HoldsTrailBackslash(out, cp)) return std::nullopt;
    return out;
}

std::optional<std::string> WideToAnsiExact(std::wstring_view s) { return WideToCodePageExact(s, CP_ACP); }

std::string WideToUtf8(std::wstring_view s) { return WideToCodePage(s, CP_UTF8); }
std::wstring Utf8ToWide(std::string_view s) { return CodePageToWide(s, CP_UTF8); }
std::string WideToAnsi(std::wstring_view s) { return WideToCodePage(s, CP_ACP); }
std::wstring AnsiToWide(std::string_view s) { return CodePageToWide(s, CP_ACP); }

namespace {

// Length of the well-formed sequence that starts with lead, and the range its
// second byte must fall in (which rules out overlong forms, surrogates and
// values above U+10FFFF); 0 for a byte that starts none.
struct TUtf8Lead {
    size_t length;
    unsigned char low, high;
};

TUtf8Lead Utf8Lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
    constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += bytes[i++];
            continue;
        }
        const TUtf8Lead form = Utf8Lead(lead);
        size_t end = i + 1;
        while (form.length && end < bytes.size() && end - i < form.length) {
            const auto next = static_cast<unsigned char>(bytes[end]);
            const bool second = end == i + 1;
            if (next < (second ? form.low : 0x80) || next > (second ? form.high : 0xBF)) break;
            ++end;
        }
        if (form.length && end - i == form.length)
            out.append(bytes.substr(i, form.length));
        else
            out += replacement;
        i = end;
    }
    return out;
}
