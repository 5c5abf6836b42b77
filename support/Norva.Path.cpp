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
