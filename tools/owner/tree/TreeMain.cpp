// dvardek-owner tree: a run checked, prepared, watched to its end and summed
// up; each step in a unit of its own.
#include "tools/owner/tree/TreeMain.h"

#include "tools/owner/tree/TreeCheck.h"
#include "tools/owner/tree/TreeProgress.h"
#include "tools/owner/tree/TreeRun.h"
#include "tools/owner/tree/TreeSummary.h"
#include "tools/owner/tree/TreeSupervise.h"

namespace owner::tree {

int RunTree(const TTreeArgs& cmd) {
    TTreeRun run(::GetTickCount64());
    TFeedSetup feed = FeedSetupOf(cmd);
    if (const std::string problem = FolderProblem(cmd, feed); !problem.empty()) {
        ToolError(problem);
        return kTreeUsage;
    }
    if (const auto failed = PrepareRun(cmd, feed, run)) return *failed;
    TProgressOutput progress(cmd.Quiet);
    const TRunEnd end = SuperviseRun(cmd, feed, run, progress);
    return SumUpRun(cmd, run, end, progress);
}

}  // namespace owner::tree
