// The ledger of dvardek-owner tree, where each file's final outcome is
// recorded once: journal, report, counts and standard error, a result on
// disk before the journal names it.
#pragma once

#include "tools/owner/tree/TreeJournal.h"
#include "tools/owner/tree/TreeReport.h"

#include "support/Norva.Handle.h"

#include <mutex>
#include <string>
#include <vector>

namespace owner::tree {

class TTreeLedger {
public:
    // flushResults: a result is forced to disk before the journal entry that
    // names it is written, so that no power cut leaves the journal calling
    // done a file whose data never reached the disk.
    TTreeLedger(TTreeJournal& journal, TTreeReport& report, bool flushResults = true)
        : journal_(journal), report_(report), flushResults_(flushResults) {}
    // entry: what the journal gets (nothing for rows it does not keep);
    // served: the file went to a resident; result: a handle to the file the
    // entry names, written through it or not, forced to disk before the entry
    // is written.
    void Record(const TRow& row, const TJournalEntry* entry, bool served, unique_hfile result = {});
    [[nodiscard]] TCounts Counts() const;
    [[nodiscard]] bool WriteFailed() const;
    // The failure lines for standard error since the last call.
    [[nodiscard]] std::vector<std::string> TakeFailureLines();
    // Called often, from one thread: the report written, and once a second
    // the results gathered forced to disk, their entries written and the
    // journal put on disk.
    void Tick();
    // Everything written and on disk; orderly: the journal says the run ended so.
    void Finish(bool orderly);

private:
    struct TPending {
        TJournalEntry Entry;
        unique_hfile Result;
    };
    // Forces the gathered results to disk outside the lock (the workers go
    // on recording), then writes their entries.
    void Settle();

    mutable std::mutex lock_;
    TTreeJournal& journal_;
    TTreeReport& report_;
    const bool flushResults_;
    TCounts counts_;
    std::vector<std::string> failures_;
    std::vector<TPending> pending_;
    bool writeFailed_ = false;
    bool unflushed_ = false;
    ULONGLONG flushed_ = 0;
};

// Results gathered for one batch of flushes at most; beyond it a worker
// forces its own, so open handles stay bounded whatever the rate.
inline constexpr size_t kMaxPendingResults = 256;

}  // namespace owner::tree
