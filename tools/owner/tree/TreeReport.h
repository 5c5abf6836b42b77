// The report of dvardek-owner tree: CSV, one row per file, kept in memory
// and written at least once a second (and when much has gathered), so that a
// tree of a million small files does not cost a write per row, and a stopped
// run still leaves the rows of what it did.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include "support/Norva.Handle.h"

#include <string>

namespace owner::tree {

class TTreeReport {
public:
    TTreeReport() = default;
    // Replaces the file with the byte-order mark and the header row, or with
    // append adds to its end (the mark and header only when it is new or
    // empty); false when it cannot be written.
    [[nodiscard]] bool Open(const std::wstring& path, bool append);
    [[nodiscard]] bool IsOpen() const { return static_cast<bool>(file_); }
    // Nothing when no report was asked for.
    void Add(const TRow& row);
    // Writes what has gathered when a second has passed since the last write
    // (or when force); false when the write failed.
    [[nodiscard]] bool Write(bool force);
    void Flush();

private:
    unique_hfile file_;
    std::string pending_;
    ULONGLONG written_ = 0;
};

}  // namespace owner::tree
