// Walking a folder tree as a stream: one entry at a time, holding only the
// open search of each folder on the way down, so a tree of any size costs
// the same memory.
#pragma once

#include "support/Norva.Handle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace owner::tree {

enum class TEntryKind { Folder, File, Link };

struct TTreeEntry {
    TEntryKind Kind = TEntryKind::File;
    std::wstring Relative;  // from the root, no leading backslash
    std::uint64_t Bytes = 0;
};

// Folders come before what they hold. A link of any kind (symbolic link,
// junction, any reparse point) is given as a Link and never followed: what it
// leads to may lie outside the tree.
class TTreeWalk {
public:
    explicit TTreeWalk(std::wstring root);
    // False at the end. A folder that cannot be listed is left out.
    [[nodiscard]] bool Next(TTreeEntry& entry);

private:
    struct TLevel {
        unique_hfind Find;
        std::wstring Relative;  // with trailing backslash, empty at the root
        WIN32_FIND_DATAW Data{};
        bool HasData = false;
    };
    void Open(const std::wstring& relative);

    std::wstring root_;
    std::vector<TLevel> levels_;
};

}  // namespace owner::tree
