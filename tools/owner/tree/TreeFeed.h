// The walk of dvardek-owner tree and what it settles without a resident:
// excluded names, links, names no Win32 path can give Dvardek, two names
// that would land on one destination, folders that cannot be listed, files of
// other shards, and what the journal says is done. The rest goes to the
// pool's queue, or in a dry run becomes a "to-do" row.
#pragma once

#include "tools/owner/tree/TreeLedger.h"
#include "tools/owner/tree/TreeQueue.h"
#include "tools/owner/tree/TreeWalk.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace owner::tree {

struct TFeedSetup {
    std::wstring From, To;            // extended form, trailing backslash
    std::wstring FromShown, ToShown;  // ordinary form, trailing backslash
    std::vector<std::wstring> Excludes;
    std::vector<TFileIdentity> Avoid;  // the run's own folders: never walked
    unsigned Shard = 0;
    unsigned Count = 1;
    bool DryRun = false;
    bool Overwrite = false;
};

// Why a name cannot be served as it is, before anything is done with it: a
// reason name and text, or nothing. root: the entry lies at the root of --from.
struct TNameRule {
    const char* Name;
    std::wstring Text;
};
[[nodiscard]] std::optional<TNameRule> NameRuleOf(const std::wstring& name, bool root);
[[nodiscard]] bool IsExcluded(const std::wstring& name, const std::vector<std::wstring>& patterns);

class TTreeFeed {
public:
    // queue: nullptr in a dry run.
    TTreeFeed(const TFeedSetup& setup, TTreeJournal& journal, TTreeLedger& ledger, TJobQueue* queue,
              const std::atomic<bool>& stop)
        : setup_(setup), journal_(journal), ledger_(ledger), queue_(queue), stop_(stop) {}
    // Walks to the end (or a stop), then closes the queue.
    void Run();
    // The files a run will give rows for, counted by a walk of their own,
    // into total as it goes; false when stopped before the end.
    [[nodiscard]] static bool Count(const TFeedSetup& setup, const std::atomic<bool>& stop,
                                    std::atomic<std::uint64_t>& total);

private:
    void File(const TTreeEntry& entry, TRow& row);

    const TFeedSetup& setup_;
    TTreeJournal& journal_;
    TTreeLedger& ledger_;
    TJobQueue* queue_;
    const std::atomic<bool>& stop_;
    bool queueStopped_ = false;
};

}  // namespace owner::tree
