// A dvardek-owner tree run while it goes: the walk, the count that gives the
// progress its total and the pool at work, watched until all is served or
// the run is stopped (Ctrl+C, a write that failed, residents that would not
// start).
#pragma once

#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeFeed.h"
#include "tools/owner/tree/TreeProgress.h"
#include "tools/owner/tree/TreeRun.h"

namespace owner::tree {

// How the run went, for its summary and exit code.
struct TRunEnd {
    bool Stopped = false;      // before the end, for any reason
    bool GaveUp = false;       // residents stopped starting
    bool EverStarted = true;   // some resident ran at all
    TCounts Counts;
    double ResidentCpu = 0;    // seconds
};

// Runs to the end, with everything written and on disk, the residents gone.
[[nodiscard]] TRunEnd SuperviseRun(const TTreeArgs& cmd, const TFeedSetup& feed, TTreeRun& run,
                                   TProgressOutput& progress);

}  // namespace owner::tree
