// The report of dvardek-owner tree: CSV, one row per file, written as each
// file ends so that a stopped run leaves the rows of what it did.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include "support/Norva.Handle.h"

#include <string>

namespace owner::tree {

class TTreeReport {
public:
    TTreeReport() = default;
    // Replaces the file with the byte-order mark and the header row; false
    // when it cannot be written.
    [[nodiscard]] bool Open(const std::wstring& path);
    [[nodiscard]] bool IsOpen() const { return static_cast<bool>(file_); }
    // Nothing when no report was asked for.
    [[nodiscard]] bool Write(const TRow& row);
    void Flush();

private:
    unique_hfile file_;
};

}  // namespace owner::tree
