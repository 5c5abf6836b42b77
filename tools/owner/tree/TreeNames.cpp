// Names and paths as the file system and Win32 read them.
#include "tools/owner/tree/TreeNames.h"

#include <winioctl.h>

#include "support/Norva.Handle.h"

namespace owner::tree {
namespace {

// Ordinal upper case, one unit for one, as the file system's table maps it.
std::wstring Upper(std::wstring_view text) {
    std::wstring out(text);
    if (!out.empty())
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr, 0);
    return out;
}

std::wstring_view WithoutTrailingDotsAndSpaces(std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    return name;
}

}  // namespace

std::wstring FoldName(std::wstring_view name) { return Upper(WithoutTrailingDotsAndSpaces(name)); }

std::wstring FoldPath(std::wstring_view relative) {
    std::wstring out;
    while (true) {
        const size_t slash = relative.find(L'\\');
        out += FoldName(relative.substr(0, slash));
        if (slash == std::wstring_view::npos) return out;
        out += L'\\';
        relative.remove_prefix(slash + 1);
    }
}

bool EndsInDotOrSpace(std::wstring_view name) { return !name.empty() && (name.back() == L'.' || name.back() == L' '); }

wchar_t UnpairedSurrogate(std::wstring_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return c;
        }
    }
    return 0;
}

bool IsDeviceName(std::wstring_view name) {
    // The device is named by what comes before the first dot, blanks at its end ignored.
    std::wstring base = Upper(name.substr(0, name.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device) return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

bool MatchesPattern(std::wstring_view name, std::wstring_view pattern) {
    const std::wstring n = Upper(name), p = Upper(pattern);
    // Iterative wildcard match: the last "*" seen is where a mismatch backs up to.
    size_t ni = 0, pi = 0, starP = std::wstring::npos, starN = 0;
    while (ni < n.size()) {
        // A "*" is a wildcard even where the name holds a "*" itself.
        if (pi < p.size() && p[pi] == L'*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
            ++ni, ++pi;
        } else if (starP != std::wstring::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    return pi == p.size();
}

std::uint64_t PathHash(std::wstring_view relative) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : FoldPath(relative)) {
        for (const unsigned byte : {static_cast<unsigned>(unit) & 0xFF, static_cast<unsigned>(unit) >> 8}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

unsigned ShardOf(std::wstring_view relative, unsigned count) {
    return count <= 1 ? 0 : static_cast<unsigned>(PathHash(relative) % count);
}

TEntryNature NatureOf(DWORD attributes, DWORD reparseTag) {
    constexpr DWORD kWslSymlink = 0xA000001D;  // IO_REPARSE_TAG_LX_SYMLINK
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT || reparseTag == kWslSymlink)
            return TEntryNature::Link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TEntryNature::Folder : TEntryNature::File;
}

bool IsToolName(std::wstring_view rootName) {
    constexpr std::wstring_view kPrefix = L"DVARDEK-TREE";
    const std::wstring folded = FoldName(rootName);
    return folded.compare(0, kPrefix.size(), kPrefix) == 0;
}

std::wstring ExtendedPath(std::wstring_view fullPath) {
    if (fullPath.substr(0, 4) == L"\\\\?\\") return std::wstring(fullPath);
    if (fullPath.substr(0, 2) == L"\\\\") return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
    return L"\\\\?\\" + std::wstring(fullPath);
}

std::wstring OrdinaryPath(std::wstring_view path) {
    if (path.substr(0, 8) == L"\\\\?\\UNC\\") return L"\\\\" + std::wstring(path.substr(8));
    if (path.substr(0, 4) == L"\\\\?\\") return std::wstring(path.substr(4));
    return std::wstring(path);
}

std::wstring SystemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const unique_hlocal buffer(text);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    const std::wstring number = L"error " + std::to_wstring(code);
    return message.empty() ? number : message + L" (" + number + L")";
}

}  // namespace owner::tree
