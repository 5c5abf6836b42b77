// File-system tests, folder removal and whole writes.
#pragma once

#include <string>
#include <string_view>

class TStringList;

// The error a routine reports for a link or other reparse point where it
// never follows one (ERROR_REPARSE_POINT_ENCOUNTERED).
inline constexpr unsigned long ErrorReparsePoint = 4395;

// The form of a path that the wide file calls take at any length: the path
// itself while it is short enough for every call (folders stop 12 below
// MAX_PATH), else "\\?\" before its full path ("\\?\UNC\" for a share),
// which Windows takes up to 32,767 characters where the plain form stops at
// MAX_PATH unless the machine has long paths turned on.
[[nodiscard]] std::wstring WidePathForm(const std::wstring& path);
// The platform's full form of a path (the working folder before a relative
// one, "." and ".." resolved); empty when it has none.
[[nodiscard]] std::wstring FullPathName(const std::wstring& path);
// The length the file calls see: that of the path's full form.
[[nodiscard]] size_t FullPathLength(const std::wstring& path);

// True for an existing file (not a folder). A link counts as what its target
// is; a link whose target is missing counts as nothing.
[[nodiscard]] bool FileExists(const std::wstring& path);
// True for an existing folder, links followed as in FileExists.
[[nodiscard]] bool DirectoryExists(const std::wstring& path);
// What a path leads to, links followed: the volume's serial number and the
// file's index on it name one file whatever the spelling (case, "..", short
// name, hard or symbolic link). Missing: nothing is there (no such file or
// folder, or a name no file can have); Unknown: something is there that
// cannot be opened to ask (a dangling link, a denied or busy entry).
struct TFileIdentity {
    unsigned long nVolume = 0;
    unsigned long nIndexHigh = 0;
    unsigned long nIndexLow = 0;
    bool bFolder = false;

    [[nodiscard]] bool SameFile(const TFileIdentity& other) const {
        return nVolume == other.nVolume && nIndexHigh == other.nIndexHigh && nIndexLow == other.nIndexLow;
    }
};
enum class TIdentityStatus { Found, Missing, Unknown };
[[nodiscard]] TIdentityStatus FileIdentity(const std::wstring& path, TFileIdentity& identity);
// The identity of an open file or folder (file: a HANDLE); false when the system gives none.
[[nodiscard]] bool HandleIdentity(void* file, TFileIdentity& identity);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::wstring& path);

// Writes all of bytes at the handle's position (file: a HANDLE open for
// writing); false when the system refused or took less.
[[nodiscard]] bool WriteAll(void* file, std::string_view bytes);

// Empties the folder and removes it; true when the folder itself went.
// Junctions and symbolic links inside the tree are removed as links and
// never followed, so nothing outside the tree is touched.
bool DeleteDir(const std::wstring& path, bool bClearReadOnly, TStringList* excludes);
