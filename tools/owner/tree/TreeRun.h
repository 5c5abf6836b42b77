// What a dvardek-owner tree run holds from its start to its end: the journal,
// the report and the ledger over both, the job object of its residents, the
// pool's setup and the run's own folders.
#pragma once

#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeFeed.h"
#include "tools/owner/tree/TreePool.h"

#include "support/Norva.Handle.h"

#include <optional>
#include <string>

namespace owner::tree {

// Members in the order they are made; ending the run takes them down in
// reverse: the work folder and the folder of partial copies after their
// residents, the job object (and any resident left in it) after those.
struct TTreeRun {
    explicit TTreeRun(ULONGLONG started) : Started(started) {}
    TTreeRun(const TTreeRun&) = delete;
    TTreeRun& operator=(const TTreeRun&) = delete;

    [[nodiscard]] double Elapsed() const { return (::GetTickCount64() - Started) / 1000.0; }

    const ULONGLONG Started;
    std::optional<TTreeJournal> Journal;
    TTreeReport Report;
    std::optional<TTreeLedger> Ledger;
    unique_handle Job;  // none in a dry run
    TPoolSetup Setup;
    TPartsFolder Parts;
    std::optional<TWorkFolder> Work;
};

// Makes what the run writes to and with: --to, the journal, the report, the
// job object, the folder of partial copies and the private work folder; and
// tells the walk the run's own folders to avoid. The exit code when the run
// cannot start, its reason on standard error.
[[nodiscard]] std::optional<int> PrepareRun(const TTreeArgs& cmd, TFeedSetup& feed, TTreeRun& run);

}  // namespace owner::tree
