// One routine decides what every caller may hand to the packager library:
// the text itself when its conversion is exact, else the path's short form
// when that converts exactly, else nothing.
#include "drm/LibraryText.h"

#include <windows.h>

#include "support/Norva.Files.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

namespace {

// The exact ANSI form of a path the library's file calls can open: theirs
// are 8-bit calls, which stop at MAX_PATH characters, the full path counted.
std::optional<std::string> ReachingForm(const std::wstring& path) {
    if (FullPathLength(path) >= MAX_PATH) return std::nullopt;
    return WideToAnsiExact(path);
}

// The platform's short form of an existing path. Where a volume makes no
// short names the long form comes back, and the exact conversion or the
// length refuses it.
std::optional<std::wstring> ShortPath(const std::wstring& path) {
    const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring shortPath(size, L'\0');
    const DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    shortPath.resize(length);
    return shortPath;
}

// A long path is asked for in its extended form (Windows answers the plain
// one only up to MAX_PATH; Wine 8 gives the extended one back unchanged), and
// the answer handed on without the prefix, as the library takes no other.
std::optional<std::string> ShortForm(const std::wstring& path) {
    const std::wstring wide = WidePathForm(path);
    for (const std::wstring& asked : {wide, path}) {
        std::optional<std::wstring> shortPath = ShortPath(asked);
        if (!shortPath) continue;
        if (shortPath->starts_with(L"\\\\?\\UNC\\"))
            shortPath = L"\\" + shortPath->substr(7);
        else if (shortPath->starts_with(L"\\\\?\\"))
            shortPath = shortPath->substr(4);
        if (path.ends_with(L'\\') && !shortPath->ends_with(L'\\')) *shortPath += L'\\';
        if (std::optional<std::string> text = ReachingForm(*shortPath)) return text;
        if (wide == path) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LibraryText(const std::wstring& text, TLibraryTextKind kind, bool bShortNames) {
    // First: every Win32 call below would see the text cut short at its NUL.
    if (text.find(L'\0') != std::wstring::npos) return std::nullopt;
    if (kind == TLibraryTextKind::Plain) return WideToAnsiExact(text);
    if (std::optional<std::string> exact = ReachingForm(text)) return exact;
    if (!bShortNames) return std::nullopt;
    switch (kind) {
        case TLibraryTextKind::Existing:
            return ShortForm(text);
        case TLibraryTextKind::Target: {
            // The file may not exist yet; its folder must. The name is kept as
            // it is, so it has to convert exactly on its own.
            const std::wstring folder = ExtractFilePath(text);
            if (folder.empty()) return std::nullopt;
            const std::optional<std::string> name = WideToAnsiExact(std::wstring_view(text).substr(folder.size()));
            if (!name) return std::nullopt;
            std::optional<std::string> shortFolder = ShortForm(folder);
            if (!shortFolder) return std::nullopt;
            if (FullPathLength(AnsiToWide(*shortFolder + *name)) >= MAX_PATH) return std::nullopt;
            return *shortFolder + *name;
        }
        case TLibraryTextKind::Plain:
            break;
    }
    return std::nullopt;
}

std::optional<TLibraryText> TLibraryText::Make(const std::wstring& text, TLibraryTextKind kind, bool bShortNames) {
    std::optional<std::string> ansi = LibraryText(text, kind, bShortNames);
    if (!ansi) return std::nullopt;
    return TLibraryText(text, std::move(*ansi));
}

std::optional<TLibraryText> TLibraryText::Joined(std::wstring_view plainName) const {
    std::string ansi = sAnsi;
    for (const wchar_t c : plainName) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'-' || c == L'_' || c == L'.' || c == L'~' || c == L'\\';
        if (!plain) return std::nullopt;
        ansi += static_cast<char>(c);
    }
    return TLibraryText(sText + std::wstring(plainName), std::move(ansi));
}
