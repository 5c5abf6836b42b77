// Folders known by what they are, not by how they are spelt: a short name,
// another drive letter or share for the same volume, "\\?\" and a junction on
// the way all name one folder, and only the volume's serial number and the
// folder's file id say so. The tree command refuses a --from and --to that
// lie inside each other by these, and its walk never enters the run's own
// folders, however they came to appear inside --from.
#pragma once

#include "support/Norva.Files.h"

#include <windows.h>

#include <string>
#include <vector>

namespace owner::tree {

// A folder and the folders that hold it, up to its volume's root, by
// identity; for a path that does not exist (yet), its nearest existing
// ancestor and those that hold it. The chain follows the folder's real path
// (links on the way resolved) and the path as spelt, both.
struct TFolderChain {
    bool Exists = false;  // the path itself exists: the first identity is its own
    std::vector<TFileIdentity> Folders;

    [[nodiscard]] bool Holds(const TFileIdentity& folder) const;
};
// path: ordinary form (made full) or a full extended one, with or without a trailing backslash.
[[nodiscard]] TFolderChain ChainOf(const std::wstring& path);

// True when one folder is the other or lies inside it: b's own identity is
// in a's chain, or a's in b's. A path that does not exist holds nothing.
[[nodiscard]] bool ChainsOverlap(const TFolderChain& a, const TFolderChain& b);
// True when the path lies inside (or is) the folder whose chain is given.
[[nodiscard]] bool LiesInside(const TFolderChain& path, const TFolderChain& folder);

// The folder above a full path (extended or ordinary form, no trailing
// backslash needed), with its trailing backslash; empty at a volume's or
// share's root.
[[nodiscard]] std::wstring ParentFolder(const std::wstring& path);

}  // namespace owner::tree
