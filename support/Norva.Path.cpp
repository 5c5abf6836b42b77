#include "support/Norva.Path.h"

namespace {

bool IsForbidden(wchar_t c) {
    if (c < 0x20) return true;
    switch (c) {
    case L'"': case L'*': case L'/': case L':': case L'<': case L'>': case L'?': case L'\\': case L'|':
        return true;
    default:
        return false;
    }
}

size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"\\:"); }

}  // namespace

bool IsValidFileName(std::wstring_view name) {
    for (std::wstring_view prefix : {std::wstring_view(L"\\\\?\\UNC\\"), std::wstring_view(L"\\\\?\\")}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    for (wchar_t c : name) {
        if (IsForbidden(c)) return false;
    }
    return true;
}

bool NamesStream(std::wstring_view path) {
    // None of a device prefix's characters is a colon: skipping it only
    // brings its drive letter to the front.
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 4 && separator(path[0]) && (separator(path[1]) || path[1] == L'?') &&
        (path[2] == L'?' || path[2] == L'.') && separator(path[3]))
        path.remove_prefix(4);
    const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    if (path.size() >= 2 && letter(path[0]) && path[1] == L':') path.remove_prefix(2);
    return path.find(L':') != std::wstring_view::npos;
}

std::wstring IncludeTrailingBackslash(std::wstring_view path) {
    std::wstring out(path);
    if (out.empty() || out.back() != L'\\') out += L'\\';
    return out;
}

std::wstring ExtractFilePath(std::wstring_view path) {
    const size_t at = LastSeparator(path);
    return at == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, at + 1));
}

std::wstring ExtractFileName(std::wstring_view path) {
    const size_t at = LastSeparator(path);
    return std::wstring(at == std::wstring_view::npos ? path : path.substr(at + 1));
}
