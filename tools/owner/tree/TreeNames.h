// Names and paths as the file system and Win32 read them, for the walk's
// rules: plain functions, so tests reach each rule without such a file (Wine
// cannot make most of them).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace owner::tree {

// The form under which the file system compares a name: Win32 drops trailing
// dots and spaces, and NTFS compares without regard to case (ordinal, by its
// upper-case table). Two names with the same folded form land on one file.
[[nodiscard]] std::wstring FoldName(std::wstring_view name);
// Each component of a relative path folded.
[[nodiscard]] std::wstring FoldPath(std::wstring_view relative);
[[nodiscard]] bool EndsInDotOrSpace(std::wstring_view name);
// The first UTF-16 unit of a surrogate that has no partner, or 0: legal in a
// name on NTFS, but without a UTF-8 form, so a request, a journal line or a
// report row would name another file (the substitute character's).
[[nodiscard]] wchar_t UnpairedSurrogate(std::wstring_view name);
// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and the superscript digits), CONIN$,
// CONOUT$, alone or before an extension, without regard to case: a path that
// ends in one names the device, not the file.
[[nodiscard]] bool IsDeviceName(std::wstring_view name);
// "*" any run, "?" any one character, without regard to case.
[[nodiscard]] bool MatchesPattern(std::wstring_view name, std::wstring_view pattern);

// A stable 64-bit hash of the folded path (FNV-1a over its UTF-16 units):
// the same on every machine and run, so shards agree.
[[nodiscard]] std::uint64_t PathHash(std::wstring_view relative);
// Shard 0..count-1 of a relative path; names that fold alike share one.
[[nodiscard]] unsigned ShardOf(std::wstring_view relative, unsigned count);

// What a directory entry with these attributes and reparse tag is to the
// walk. Only symbolic links (Win32's and WSL's) and junctions or mount points
// lead elsewhere; every other reparse point (deduplicated, WOF-compressed,
// cloud placeholder, HSM) is an ordinary file or folder with its data here.
enum class TEntryNature { File, Folder, Link };
[[nodiscard]] TEntryNature NatureOf(DWORD attributes, DWORD reparseTag);

// The tool's own names at the root of --to (journals, their compaction, the
// folder of partial copies) all begin "dvardek-tree"; a source at the root of
// --from that folds to such a name would be taken for one of them.
[[nodiscard]] bool IsToolName(std::wstring_view rootName);

// A full path in the form that takes any length and keeps every name as it
// is ("\\?\C:\x", "\\?\UNC\server\share\x"), for the tool's own calls.
[[nodiscard]] std::wstring ExtendedPath(std::wstring_view fullPath);
// Back to the ordinary form, for Dvardek, the report and the operator.
[[nodiscard]] std::wstring OrdinaryPath(std::wstring_view path);

// A system error code as its message and number: "Access is denied. (error 5)".
[[nodiscard]] std::wstring SystemText(DWORD code);

}  // namespace owner::tree
