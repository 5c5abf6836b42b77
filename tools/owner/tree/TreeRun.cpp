// The start of a dvardek-owner tree run: everything it writes to made, in an
// order that leaves nothing behind when a later step fails.
#include "tools/owner/tree/TreeRun.h"

#include "tools/owner/tree/TreeCheck.h"
#include "tools/owner/tree/TreeExit.h"
#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

namespace owner::tree {
namespace {

// Every resident joins it; closing the last handle (the owner ending in any
// way) ends the ones still there, a hung one included, which would never
// see its mutex go.
unique_handle MakeResidentJob() {
    unique_handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Dvardek's own switch for volumes without short names, in the Dvardek.ini
// beside the program it starts: then no source is handed over by its short
// name either (Dvardek takes the long form).
bool ShortNamesOn(const std::wstring& exe) {
    std::wstring full = FullPathName(exe);
    const size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return true;
    full.resize(slash + 1);
    wchar_t value[8] = {};
    ::GetPrivateProfileStringW(L"Dvardek", L"ShortNames", L"1", value, 8, (full + L"Dvardek.ini").c_str());
    return std::wstring(value) != L"0";
}

TPoolSetup PoolSetupOf(const TTreeArgs& cmd, const TFeedSetup& feed, HANDLE job) {
    TPoolSetup setup;
    setup.Resident.Exe = cmd.Exe;
    setup.Resident.FsDir = cmd.FsDir;
    setup.Resident.Job = job;
    setup.Resident.WindowTimeoutMs = cmd.WindowTimeoutMs;
    setup.From = feed.From;
    setup.To = feed.To;
    setup.FromShown = feed.FromShown;
    setup.ToShown = feed.ToShown;
    setup.PartsShown = PartsFolderShown(feed);
    setup.Parts = ExtendedPath(setup.PartsShown);
    setup.TimeoutMs = cmd.RequestTimeoutMs;
    setup.Jobs = cmd.Jobs;
    setup.Overwrite = cmd.Overwrite;
    setup.ShortNames = ShortNamesOn(cmd.Exe);
    return setup;
}

// The journal, the report and the ledger over both; false with its line on
// standard error.
bool OpenRecords(const TTreeArgs& cmd, const TFeedSetup& feed, TTreeRun& run) {
    try {
        run.Journal.emplace(TJournalSetup{feed.To, feed.FromShown, feed.Shard, feed.Count, cmd.DryRun});
    } catch (const TJournalError& e) {
        ToolError(e.what());
        return false;
    }
    if (!cmd.ReportPath.empty() && !run.Report.Open(cmd.ReportPath, cmd.ReportAppend)) {
        ToolError("cannot write the report " + WideToUtf8(cmd.ReportPath));
        return false;
    }
    run.Ledger.emplace(*run.Journal, run.Report, !cmd.NoFlush);
    return true;
}

// The folder of partial copies and the private work folder, both removed
// when the run ends, after its residents.
std::optional<int> MakeRunFolders(TTreeRun& run) {
    std::wstring why;
    if (!run.Parts.Make(run.Setup.Parts, why)) {
        ToolError("cannot use the folder of partial copies: " + WideToUtf8(why));
        return kTreeUsage;
    }
    run.Setup.PartsFolder = &run.Parts;
    try {
        run.Work.emplace();
        run.Setup.Resident.WorkFolder = run.Work->Path();
    } catch (const std::exception& e) {
        (void)run.Parts.Remove();
        ToolError(std::string("no resident could be started: no private work folder: ") + e.what());
        return kTreeNoResident;
    }
    return std::nullopt;
}

// The walk never enters these, whatever makes them appear inside --from:
// --to, its folder of partial copies, and the owner's private folder
// (parameter files with their tokens, the residents' logs), which lies
// inside a --from that is the user's profile.
void AvoidOwnFolders(const TTreeArgs& cmd, TFeedSetup& feed, const TTreeRun& run) {
    const auto avoid = [&](const std::wstring& folder) {
        const TFolderChain chain = ChainOf(folder);
        if (chain.Exists) feed.Avoid.push_back(chain.Folders.front());
    };
    avoid(feed.To);
    if (!cmd.DryRun) feed.Avoid.push_back(run.Parts.Identity());
    if (run.Work) avoid(ParentFolder(ExtendedPath(run.Work->Path())));
}

}  // namespace

std::optional<int> PrepareRun(const TTreeArgs& cmd, TFeedSetup& feed, TTreeRun& run) {
    if (!cmd.DryRun && (!ForceDirectories(feed.ToShown) || !IsFolder(feed.To))) {
        ToolError("cannot make the folder --to " + WideToUtf8(cmd.To));
        return kTreeUsage;
    }
    // Checked again now that it exists: a --to that was missing was known only
    // by the folder above it, and someone who may write there could have put
    // a junction into --from at its name meanwhile.
    if (!cmd.DryRun) {
        if (const std::string problem = FolderProblem(cmd, feed); !problem.empty()) {
            ToolError(problem);
            return kTreeUsage;
        }
    }
    if (!OpenRecords(cmd, feed, run)) return kTreeUsage;
    if (!cmd.DryRun) run.Job = MakeResidentJob();
    run.Setup = PoolSetupOf(cmd, feed, run.Job.get());
    if (!cmd.DryRun) {
        if (const auto failed = MakeRunFolders(run)) return failed;
    }
    AvoidOwnFolders(cmd, feed, run);
    return std::nullopt;
}

}  // namespace owner::tree
