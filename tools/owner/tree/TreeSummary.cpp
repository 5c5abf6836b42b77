// The end of a dvardek-owner tree run: the figures an operator compares runs
// by, and the exit code scripts act on.
#include "tools/owner/tree/TreeSummary.h"

#include "tools/owner/tree/TreeExit.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <cstdint>
#include <cstdio>

namespace owner::tree {
namespace {

double CpuSeconds(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::string Fixed2(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

int SumUpRun(const TTreeArgs& cmd, TTreeRun& run, const TRunEnd& end, TProgressOutput& progress) {
    const double elapsed = run.Elapsed();
    progress.Line("dvardek-owner tree: " + SummaryText(end.Counts, elapsed) +
                  " tool-cpu=" + Fixed2(CpuSeconds(::GetCurrentProcess())) + "s resident-cpu=" +
                  Fixed2(end.ResidentCpu) + "s" + (cmd.DryRun ? " (dry run: nothing was written)" : "") +
                  (end.Stopped ? " (stopped before the end)" : ""));
    const bool writeFailed = run.Ledger->WriteFailed();
    if (writeFailed) ToolError("the journal or the report could not be written in full");
    if (const unsigned long error = run.Parts.Remove())
        ToolError("cannot remove the folder of partial copies " + WideToUtf8(run.Setup.PartsShown) + ": " +
                  WideToUtf8(SystemText(error)));
    if (end.GaveUp && !end.EverStarted) {
        ToolError("no resident could be started");
        return kTreeNoResident;
    }
    if (end.Stopped || writeFailed) return kTreeStopped;
    if (cmd.DryRun) return kTreeAllDone;
    return end.Counts.Of(TOutcome::Failed) > 0 ? kTreeSomeFailed : kTreeAllDone;
}

}  // namespace owner::tree
