#include "support/Norva.Files.h"

#include <windows.h>

#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

namespace {

// Folders are made with 12 characters to spare for an 8.3 name inside.
constexpr size_t PlainPathLimit = MAX_PATH - 12;

}  // namespace

std::wstring FullPathName(const std::wstring& path) {
    if (path.empty()) return {};
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

namespace {

// "X:\..." or "\\...": no working folder goes before it.
bool IsQualified(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.starts_with(L"\\\\");
}

DWORD Attributes(const std::wstring& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(WidePathForm(path).c_str());
}

// The attributes of what the path leads to. For a junction or symbolic link
// GetFileAttributesW describes the link itself; opening the path without
// FILE_FLAG_OPEN_REPARSE_POINT reaches the target, and a dangling link opens
// nothing.
DWORD TargetAttributes(const std::wstring& path) {
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return a;
    unique_hfile target(::CreateFileW(WidePathForm(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!target || !::GetFileInformationByHandle(target.get(), &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

// Errors that say no file is at the path.
bool NamesNothing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_INVALID_DRIVE;
}

bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

bool Excluded(const TStringList* excludes, const std::wstring& name, bool isFolder) {
    if (!excludes) return false;
    return excludes->IndexOf(name) >= 0 || (isFolder && excludes->IndexOf(name + L"\\") >= 0);
}

void ClearFolder(const std::wstring& path, bool bClearReadOnly, TStringList* excludes) {
    const std::wstring folder = IncludeTrailingBackslash(path);
    WIN32_FIND_DATAW fd;
    unique_hfind find(::FindFirstFileW((folder + L"*.*").c_str(), &fd));
    if (!find) return;
    if (excludes) excludes->CaseSensitive = false;
    do {
        if (IsDots(fd.cFileName)) continue;
        const std::wstring name = fd.cFileName;
        const std::wstring full = folder + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (Excluded(excludes, name, true)) continue;
            // A junction or symbolic link to a folder is removed as a link:
            // following it would delete files outside the tree.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ::RemoveDirectoryW(full.c_str());
                continue;
            }
            DeleteDir(full, bClearReadOnly, excludes);
        } else {
            if (Excluded(excludes, name, false)) continue;
            if (bClearReadOnly && (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(full.c_str());  // a file that stays keeps its folders; nothing more to do
        }
    } while (::FindNextFileW(find.get(), &fd));
}

}  // namespace

std::wstring WidePathForm(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
    if (IsQualified(path) && path.size() < PlainPathLimit) return path;
    const std::wstring full = FullPathName(path);
    if (full.size() < PlainPathLimit || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return path;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

size_t FullPathLength(const std::wstring& path) {
    if (IsQualified(path)) return path.size();
    const std::wstring full = FullPathName(path);
    return full.empty() ? path.size() : full.size();
}

bool FileExists(const std::wstring& path) {
    const DWORD a = TargetAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD a = TargetAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::wstring& path) {
    std::wstring dir = path;
    while (dir.size() > 1 && dir.back() == L'\\') dir.pop_back();
    if (dir.empty()) return false;
    if (DirectoryExists(dir)) return true;
    const std::wstring parent = ExtractFilePath(dir);
    // A drive ("C:") or share root has no parent to create.
    if (!parent.empty() && parent.size() < dir.size() && parent.back() != L':' && !ForceDirectories(parent))
        return false;
    return ::CreateDirectoryW(dir.c_str(), nullptr) || DirectoryExists(dir);
}

bool WriteAll(void* file, std::string_view bytes) {
    DWORD written = 0;
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

bool DeleteDir(const std::wstring& path, bool bClearReadOnly, TStringList* excludes) {
    // An empty path would become "\" and clear the root of the current drive.
    if (path.empty()) return false;
    ClearFolder(path, bClearReadOnly, excludes);
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

TIdentityStatus FileIdentity(const std::wstring& path, TFileIdentity& identity) {
    if (path.empty()) return TIdentityStatus::Missing;
    // The entry itself first: a dangling link is there, though nothing opens.
    const std::wstring wide = WidePathForm(path);
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
        return NamesNothing(::GetLastError()) ? TIdentityStatus::Missing : TIdentityStatus::Unknown;
    // Attribute access only, every sharing mode: no open of the file by
    // anyone else conflicts with this one, nor this one with theirs.
    unique_hfile file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && HandleIdentity(file.get(), identity) ? TIdentityStatus::Found : TIdentityStatus::Unknown;
}

bool HandleIdentity(void* file, TFileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) return false;
    identity.nVolume = info.dwVolumeSerialNumber;
    identity.nIndexHigh = info.nFileIndexHigh;
    identity.nIndexLow = info.nFileIndexLow;
    identity.bFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}
