// Walking a folder tree as a stream: one entry at a time, holding only the
// open search of each folder on the way down (and the names seen in it), so
// a tree of any size costs the memory of its deepest path.
#pragma once

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace owner::tree {

// Unlisted: a folder that could not be listed, or whose listing broke off;
// Error says why (ErrorReparsePoint: it became a link; ErrorOwnFolder: it is
// one of the run's own folders).
enum class TEntryKind { Folder, File, Link, Unlisted };
// A Win32-style code of the tool's own (bit 29 set): the folder the walk was
// to enter is, by its identity, one it must never walk.
inline constexpr DWORD ErrorOwnFolder = 0x20000001;

struct TTreeEntry {
    TEntryKind Kind = TEntryKind::File;
    std::wstring Relative;  // from the root, no leading backslash; empty for the root itself
    std::wstring Name;      // the last component
    std::uint64_t Bytes = 0;
    std::uint64_t WriteTime = 0;  // last write, as a FILETIME
    DWORD Error = 0;
};

// Folders come before what they hold, and are entered at the next call unless
// SkipFolder says not to. A symbolic link or junction is given as a Link and
// never followed: what it leads to may lie outside the tree. Other reparse
// points are the files and folders they are. Each folder on the way down is
// held open as itself while it is walked, so that none can be swapped for a
// link under the walk; one that is a link by then, or is one of the folders
// in avoid (the run's destination and work folders, whatever made them
// appear in the tree), is not entered.
class TTreeWalk {
public:
    // root: a full path, extended form, with or without its trailing backslash.
    explicit TTreeWalk(std::wstring root, std::vector<TFileIdentity> avoid = {});
    // False at the end.
    [[nodiscard]] bool Next(TTreeEntry& entry);
    // The folder Next just gave is not entered.
    void SkipFolder() { pending_ = false; }
    // Records a name of the folder that holds the entry Next just gave, as the
    // file system compares names. Nothing when it is the first so named; else
    // the name that came first.
    [[nodiscard]] const std::wstring* Claim(const std::wstring& name);

private:
    struct TLevel {
        unique_hfile Held;
        unique_hfind Find;
        std::wstring Relative;  // with trailing backslash, empty at the root
        WIN32_FIND_DATAW Data{};
        bool HasData = false;
        DWORD Error = 0;  // why the listing broke off
        std::unordered_map<std::uint64_t, std::wstring> Names;
    };
    // 0, or why the folder cannot be listed.
    DWORD Open(const std::wstring& relative);

    std::wstring root_;
    std::vector<TFileIdentity> avoid_;
    std::vector<TLevel> levels_;
    bool pending_ = true;  // the root first
    std::wstring pendingRelative_;
};

}  // namespace owner::tree
