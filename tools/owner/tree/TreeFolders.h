// The folders dvardek-owner tree works in, made safe against other users who
// can write in the same trees: each folder between a root and a file opened
// as itself (never through a link) and held without delete sharing while the
// file's job runs, so it cannot be swapped for a junction between the check
// and the use; destination folders that turn out to be links refused; the
// run's own work folder made new in the owner's private folder.
#pragma once

#include "support/Norva.Handle.h"

#include <windows.h>

#include <string>
#include <vector>

namespace owner::tree {

// Why a folder could not be used: a reason name ("link-on-the-way",
// "folder-failed") and its detail.
struct TFolderRefusal {
    std::string Name;
    std::wstring Detail;
};

// Opens a folder as itself, for listing and reading its attributes, sharing
// reading and writing but not deletion. Invalid with GetLastError set when
// it cannot be opened.
[[nodiscard]] unique_hfile OpenFolderItself(const std::wstring& path);
// True when the open folder is a symbolic link, a junction or a mount point.
[[nodiscard]] bool IsLink(HANDLE folder);
// True when folder, opened by OpenFolderItself from path, opened and is no
// link; else false with the refusal (GetLastError still the open's).
[[nodiscard]] bool IsPlainFolder(const unique_hfile& folder, const std::wstring& path, TFolderRefusal& refusal);

// Makes the folder (finding it made is as good) and refuses it when it is a
// link. False with the refusal.
[[nodiscard]] bool MakeFolder(const std::wstring& path, TFolderRefusal& refusal);

// The folders from a root down to one folder, held. Consecutive files of one
// folder keep what is held; another folder releases the part that differs.
class THeldPath {
public:
    explicit THeldPath(std::wstring root);  // extended form, with trailing backslash
    // Holds the root and every folder down to relative (empty: the root);
    // create makes missing folders on the way. The root may be a link (the
    // operator named it); no folder below it may.
    [[nodiscard]] bool Hold(const std::wstring& relativeFolder, bool create, TFolderRefusal& refusal);
    void Release();

private:
    std::wstring root_;
    unique_hfile rootHandle_;
    std::vector<std::wstring> names_;
    std::vector<unique_hfile> handles_;
};

// The folder part of a relative path, without its trailing backslash; empty at the root.
[[nodiscard]] std::wstring FolderOf(const std::wstring& relative);

// One run's folder for its residents' trace logs, inside the owner's private
// folder (owner-only access list), under a random name and never one that
// exists; the lock file in it, held open without sharing for the run's life,
// tells a live run's folder from one a killed run left. Removed as it goes.
class TWorkFolder {
public:
    // Makes it, after removing what runs that are gone left. Throws
    // std::system_error when it cannot be made.
    TWorkFolder();
    ~TWorkFolder();
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    [[nodiscard]] const std::wstring& Path() const { return path_; }  // with trailing backslash

private:
    std::wstring path_;
    unique_hfile lock_;
};

}  // namespace owner::tree
