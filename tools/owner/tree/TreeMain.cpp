// dvardek-owner tree: the folders checked and prepared, the walk, the count
// that gives the progress its total, the pool, Ctrl+C, the summary and the
// exit code.
#include "tools/owner/tree/TreeMain.h"

#include "tools/owner/tree/TreeFeed.h"
#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace owner::tree {
namespace {

// Ctrl+C presses: the first stops the run cleanly, the second ends it at once.
std::atomic<int> gBreaks{0};

BOOL WINAPI OnBreak(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The journal is written entry by entry, so ending here loses nothing
    // that is finished; the residents die with the job object. Terminated,
    // not exited: ExitProcess from this thread would run the other threads'
    // clean-up under their feet.
    if (gBreaks.fetch_add(1) >= 1) ::TerminateProcess(::GetCurrentProcess(), kTreeStopped);
    return TRUE;
}

void Err(const std::string& line) {
    const std::string text = "dvardek-owner: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The full ordinary path, any length.
std::wstring FullPath(const std::wstring& path) {
    std::wstring full(32768, L'\0');
    const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return n > 0 && n < full.size() ? OrdinaryPath(full.substr(0, n)) : path;
}

// The same with its trailing backslash.
std::wstring FullFolder(const std::wstring& path) {
    std::wstring full = FullPath(path);
    if (!full.empty() && full.back() != L'\\') full += L'\\';
    return full;
}

// What lies inside the folder by its spelling (the folded full paths) or by
// what it is (a short name, another drive letter or share, a junction on the
// way).
bool Inside(const std::wstring& path, const TFolderChain& pathChain, const std::wstring& folder,
            const TFolderChain& folderChain) {
    return (FoldersOverlap(path, folder) && path.size() >= folder.size()) || LiesInside(pathChain, folderChain);
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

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

int RunTree(const TTreeArgs& cmd) {
    const ULONGLONG started = ::GetTickCount64();
    const auto elapsed = [&] { return (::GetTickCount64() - started) / 1000.0; };
    TFeedSetup feed;
    feed.FromShown = FullFolder(cmd.From);
    feed.ToShown = FullFolder(cmd.To);
    feed.From = ExtendedPath(feed.FromShown);
    feed.To = ExtendedPath(feed.ToShown);
    feed.Excludes = cmd.Excludes;
    feed.Shard = cmd.ShardIndex;
    feed.Count = cmd.ShardCount;
    feed.DryRun = cmd.DryRun;
    feed.Overwrite = cmd.Overwrite;
    if (!IsFolder(feed.From)) {
        Err("--from " + WideToUtf8(cmd.From) + " is not a folder");
        return kTreeUsage;
    }
    // Compared by what the folders are, before anything is written: --to
    // inside --from would be walked as it fills, --from inside --to (or the
    // same folder by another name) would have its documents replaced.
    const TFolderChain fromChain = ChainOf(feed.From), toChain = ChainOf(feed.To);
    if (FoldersOverlap(feed.FromShown, feed.ToShown) || ChainsOverlap(fromChain, toChain)) {
        Err("--from and --to must not lie inside each other");
        return kTreeUsage;
    }
    const std::wstring partsShown = feed.ToShown + PartsFolderName(feed.Shard, feed.Count) + L"\\";
    // A report inside the source would be walked while it is written; one
    // in the folder of partial copies would be removed with it.
    if (!cmd.ReportPath.empty()) {
        const std::wstring reportFolder = OrdinaryPath(ParentFolder(ExtendedPath(FullPath(cmd.ReportPath))));
        const TFolderChain reportChain = ChainOf(reportFolder);
        if (Inside(reportFolder, reportChain, feed.FromShown, fromChain)) {
            Err("--report must not lie inside --from");
            return kTreeUsage;
        }
        if (cmd.DryRun && Inside(reportFolder, reportChain, feed.ToShown, toChain)) {
            Err("a dry run writes nothing under --to: give --report a place outside it");
            return kTreeUsage;
        }
        if (!cmd.DryRun && Inside(reportFolder, reportChain, partsShown, ChainOf(partsShown))) {
            Err("--report must not lie inside the folder of partial copies");
            return kTreeUsage;
        }
    }
    if (!cmd.DryRun && (!ForceDirectories(feed.ToShown) || !IsFolder(feed.To))) {
        Err("cannot make the folder --to " + WideToUtf8(cmd.To));
        return kTreeUsage;
    }
    std::optional<TTreeJournal> journal;
    try {
        journal.emplace(TJournalSetup{feed.To, feed.FromShown, feed.Shard, feed.Count, cmd.DryRun});
    } catch (const TJournalError& e) {
        Err(e.what());
        return kTreeUsage;
    }
    TTreeReport report;
    if (!cmd.ReportPath.empty() && !report.Open(cmd.ReportPath, cmd.ReportAppend)) {
        Err("cannot write the report " + WideToUtf8(cmd.ReportPath));
        return kTreeUsage;
    }
    TTreeLedger ledger(*journal, report);

    const unique_handle job = cmd.DryRun ? unique_handle() : MakeResidentJob();
    TPoolSetup setup;
    setup.Resident.Exe = cmd.Exe;
    setup.Resident.FsDir = cmd.FsDir;
    setup.Resident.Job = job.get();
    setup.Resident.WindowTimeoutMs = cmd.WindowTimeoutMs;
    setup.From = feed.From;
    setup.To = feed.To;
    setup.FromShown = feed.FromShown;
    setup.ToShown = feed.ToShown;
    setup.Parts = ExtendedPath(partsShown);
    setup.PartsShown = partsShown;
    setup.TimeoutMs = cmd.RequestTimeoutMs;
    setup.Jobs = cmd.Jobs;
    setup.Overwrite = cmd.Overwrite;
    // Both removed when the run ends, after its residents.
    TPartsFolder parts;
    std::optional<TWorkFolder> work;
    if (!cmd.DryRun) {
        std::wstring why;
        if (!parts.Make(setup.Parts, why)) {
            Err("cannot use the folder of partial copies: " + WideToUtf8(why));
            return kTreeUsage;
        }
        setup.PartsFolder = &parts;
        try {
            work.emplace();
            setup.Resident.WorkFolder = work->Path();
        } catch (const std::exception& e) {
            (void)parts.Remove();
            Err(std::string("no resident could be started: no private work folder: ") + e.what());
            return kTreeNoResident;
        }
    }
    // The walk never enters these, whatever makes them appear inside --from:
    // --to, its folder of partial copies, and the owner's private folder
    // (parameter files with their tokens, the residents' logs), which lies
    // inside a --from that is the user's profile.
    const auto avoid = [&](const std::wstring& folder) {
        const TFolderChain chain = ChainOf(folder);
        if (chain.Exists) feed.Avoid.push_back(chain.Folders.front());
    };
    avoid(feed.To);
    if (!cmd.DryRun) feed.Avoid.push_back(parts.Identity());
    if (work) avoid(ParentFolder(ExtendedPath(work->Path())));
    ::SetConsoleCtrlHandler(OnBreak, TRUE);

    TProgressOutput progress(cmd.Quiet);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> counted{false};
    bool stopped = false, gaveUp = false, everStarted = true;
    {
        std::unique_ptr<TTreePool> pool;
        if (!cmd.DryRun) {
            pool = std::make_unique<TTreePool>(setup, ledger);
            pool->Start();
        }
        TTreeFeed feeder(feed, *journal, ledger, pool ? &pool->Queue() : nullptr, stop);
        std::atomic<bool> fed{false};
        std::thread walking([&] {
            feeder.Run();
            fed = true;
        });
        std::thread counting;
        if (!cmd.NoCount) counting = std::thread([&] { counted = TTreeFeed::Count(feed, stop, total); });
        while (!fed || (pool && pool->Busy())) {
            std::wstring why;
            const bool writeFailed = ledger.WriteFailed();
            if (!stopped && (gBreaks.load() > 0 || writeFailed || (pool && pool->GaveUp(everStarted, why)))) {
                stopped = true;
                stop = true;
                if (pool) pool->Queue().Stop();
                gaveUp = pool && pool->GaveUp(everStarted, why);
                progress.Line(gaveUp ? "dvardek-owner: stopping: no resident could be started after " +
                                           std::to_string(kMaxFailedStarts) + " tries: " + WideToUtf8(why)
                              : writeFailed ? "dvardek-owner: stopping: the journal or the report could not be written"
                                            : "dvardek-owner: stopping: no new requests; the running ones finish "
                                              "(Ctrl+C again ends at once)");
            }
            for (const auto& line : ledger.TakeFailureLines()) progress.ErrorLine(line);
            ledger.Tick();
            progress.Show(ledger.Counts(), total, counted, elapsed());
            ::Sleep(200);
        }
        walking.join();
        if (pool) pool->Join();
        std::wstring why;
        if (pool && pool->GaveUp(everStarted, why) && !gaveUp) {
            stopped = gaveUp = true;
            progress.Line("dvardek-owner: stopped: no resident could be started after " +
                          std::to_string(kMaxFailedStarts) + " tries: " + WideToUtf8(why));
        }
        stop = true;
        if (counting.joinable()) counting.join();
        ledger.Finish(true);
        for (const auto& line : ledger.TakeFailureLines()) progress.ErrorLine(line);
        const TCounts counts = ledger.Counts();
        progress.Show(counts, total, counted, elapsed(), true);
        const double residentCpu = pool ? pool->ResidentCpuSeconds() : 0;
        pool.reset();
        progress.Line("dvardek-owner tree: " + SummaryText(counts, elapsed()) +
                      " tool-cpu=" + Fixed2(CpuSeconds(::GetCurrentProcess())) + "s resident-cpu=" +
                      Fixed2(residentCpu) + "s" + (cmd.DryRun ? " (dry run: nothing was written)" : "") +
                      (stopped ? " (stopped before the end)" : ""));
        if (ledger.WriteFailed()) Err("the journal or the report could not be written in full");
        if (const unsigned long error = parts.Remove())
            Err("cannot remove the folder of partial copies " + WideToUtf8(partsShown) + ": " +
                WideToUtf8(SystemText(error)));
        if (gaveUp && !everStarted) {
            Err("no resident could be started");
            return kTreeNoResident;
        }
        if (stopped || ledger.WriteFailed()) return kTreeStopped;
        if (cmd.DryRun) return kTreeAllDone;
        return counts.Of(TOutcome::Failed) > 0 ? kTreeSomeFailed : kTreeAllDone;
    }
}

}  // namespace owner::tree
