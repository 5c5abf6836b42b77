// The journal of dvardek-owner tree, "dvardek-tree.journal" in the
// destination folder: each final outcome appended as it happens, so a run
// stopped in any way (Ctrl+C, a killed owner, a power cut) is taken up again
// by running the same command.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include "support/Norva.Handle.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace owner::tree {

class TJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTreeJournal {
public:
    // Opens the journal in toFolder, or starts one. Throws TJournalError when
    // it cannot be opened or was written for another source folder.
    TTreeJournal(const std::wstring& toFolder, const std::wstring& fromFolder);

    // True when an earlier run ended this file decrypted or copied.
    [[nodiscard]] bool IsDone(const std::wstring& relative) const { return done_.count(relative) != 0; }
    [[nodiscard]] size_t DoneCount() const { return done_.size(); }
    // Appends one final outcome: written through to the system at once, so
    // a killed owner loses nothing; on disk at the next Flush. False when the
    // write failed.
    [[nodiscard]] bool Append(TOutcome outcome, const std::wstring& relative);
    [[nodiscard]] bool Flush();
    [[nodiscard]] const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    unique_hfile file_;
    // Only what earlier runs finished: a fresh run holds nothing here.
    std::unordered_set<std::wstring> done_;
};

}  // namespace owner::tree
