// The end of a dvardek-owner tree run: its summary line, what could not be
// written or removed, and its exit code.
#pragma once

#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeProgress.h"
#include "tools/owner/tree/TreeRun.h"
#include "tools/owner/tree/TreeSupervise.h"

namespace owner::tree {

// One of the exit codes of TreeExit.h. Removes the folder of partial copies.
[[nodiscard]] int SumUpRun(const TTreeArgs& cmd, TTreeRun& run, const TRunEnd& end, TProgressOutput& progress);

}  // namespace owner::tree
