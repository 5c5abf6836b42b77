// dvardek-owner tree: the walk that feeds the pool, the count that gives the
// progress its total, Ctrl+C, and the summary.
#include "tools/owner/tree/TreeMain.h"

#include "tools/owner/tree/TreePool.h"
#include "tools/owner/tree/TreeProgress.h"
#include "tools/owner/tree/TreeWalk.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

namespace owner::tree {
namespace {

// Ctrl+C presses: the first stops the run cleanly, the second ends it at once.
std::atomic<int> gBreaks{0};

BOOL WINAPI OnBreak(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The journal is flushed entry by entry, so ending here loses nothing
    // that is finished; the residents die with the job object.
    if (gBreaks.fetch_add(1) >= 1) ::ExitProcess(kTreeSomeFailed);
    return TRUE;
}

void Err(const std::string& line) {
    const std::string text = "dvardek-owner: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::wstring FullFolder(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring out = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
    if (!out.empty() && out.back() != L'\\') out += L'\\';
    return out;
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder of this run's own for the residents' logs (their parameter files,
// which hold the tokens, go to the owner's private folder),
// never inside the destination.
std::wstring MakeWorkFolder() {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring folder = std::wstring(temp) + L"dvardek-tree-" + std::to_wstring(::GetCurrentProcessId()) +
                                L"-" + std::to_wstring(::GetTickCount64()) + L"\\";
    ForceDirectories(folder);
    return folder;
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

struct TTreeRun {
    const TOwnerCommand& cmd;
    std::wstring from, to;
    TTreeJournal& journal;
    TTreeLedger& ledger;
    TTreePool& pool;
    std::atomic<bool> fed{false};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> counted{false};
};

// Names the tool keeps for itself in the destination: the journal at its
// root, and the partial copies beside each file, which a later file would
// delete as a stale part.
const wchar_t* ReservedName(const std::wstring& relative) {
    if (relative == Utf8ToWide(kJournalName)) return L"the name of the destination's journal";
    const std::wstring part = TempNameOf(L"");
    if (relative.size() >= part.size() && relative.compare(relative.size() - part.size(), part.size(), part) == 0)
        return L"a name ending in .dvardek-part, kept for partial copies";
    return nullptr;
}

// What the walk settles without a resident: folders, links, finished files,
// destinations in the way.
void Feed(TTreeRun& run) {
    TTreeWalk walk(run.from);
    TTreeEntry entry;
    while (gBreaks.load() == 0 && walk.Next(entry)) {
        const std::wstring destination = run.to + entry.Relative;
        if (entry.Kind == TEntryKind::Folder) {
            ::CreateDirectoryW(destination.c_str(), nullptr);
            continue;
        }
        TRow row;
        row.Source = run.from + entry.Relative;
        row.Destination = destination;
        row.Bytes = entry.Bytes;
        if (entry.Kind == TEntryKind::Link) {
            row.Reason = L"a link, not followed";
        } else if (const wchar_t* why = ReservedName(entry.Relative)) {
            row.Reason = why;
        } else if (run.journal.IsDone(entry.Relative)) {
            row.Outcome = TOutcome::Skipped;
        } else {
            if (!run.pool.Queue().Push({entry.Relative, entry.Bytes})) break;
            continue;
        }
        run.ledger.Record(entry.Relative, row);
    }
    run.pool.Queue().Close();
    run.fed = true;
}

void Count(TTreeRun& run) {
    TTreeWalk walk(run.from);
    TTreeEntry entry;
    std::uint64_t n = 0;
    while (walk.Next(entry) && gBreaks.load() == 0)
        if (entry.Kind != TEntryKind::Folder) run.total = ++n;
    run.counted = gBreaks.load() == 0;
}

}  // namespace

int RunTree(const TOwnerCommand& cmd) {
    const ULONGLONG started = ::GetTickCount64();
    const std::wstring from = FullFolder(cmd.From), to = FullFolder(cmd.To);
    if (!IsFolder(from)) {
        Err("--from " + WideToUtf8(cmd.From) + " is not a folder");
        return kTreeUsage;
    }
    if (FoldersOverlap(from, to)) {
        Err("--from and --to must not lie inside each other");
        return kTreeUsage;
    }
    // A report inside the source would be walked while it is written.
    const std::wstring reportFolder = FullFolder(cmd.ReportPath + L"\\..");
    if (!cmd.ReportPath.empty() && FoldersOverlap(reportFolder, from) && reportFolder.size() >= from.size()) {
        Err("--report must not lie inside --from");
        return kTreeUsage;
    }
    if (!ForceDirectories(to) || !IsFolder(to)) {
        Err("cannot make the folder --to " + WideToUtf8(cmd.To));
        return kTreeUsage;
    }
    std::optional<TTreeJournal> journal;
    try {
        journal.emplace(to, from);
    } catch (const TJournalError& e) {
        Err(e.what());
        return kTreeUsage;
    }
    TTreeReport report;
    if (!cmd.ReportPath.empty() && !report.Open(cmd.ReportPath)) {
        Err("cannot write the report " + WideToUtf8(cmd.ReportPath));
        return kTreeUsage;
    }
    TTreeLedger ledger(*journal, report);

    const unique_handle job = MakeResidentJob();
    TPoolSetup setup;
    setup.Resident.Exe = cmd.Exe;
    setup.Resident.FsDir = cmd.FsDir;
    setup.Resident.WorkFolder = MakeWorkFolder();
    setup.Resident.Job = job.get();
    setup.Resident.WindowTimeoutMs = cmd.WindowTimeoutMs;
    setup.From = from;
    setup.To = to;
    setup.TimeoutMs = cmd.RequestTimeoutMs;
    setup.Jobs = cmd.Jobs;
    setup.Overwrite = cmd.Overwrite;
    ::SetConsoleCtrlHandler(OnBreak, TRUE);

    TProgressOutput progress(cmd.Quiet);
    int code = kTreeAllDone;
    {
        TTreePool pool(setup, ledger);
        TTreeRun run{cmd, from, to, *journal, ledger, pool};
        // Counting runs while the residents start.
        std::thread counter([&run] { Count(run); });
        std::wstring why;
        const int residents = pool.Start(why);
        if (residents > 0 && residents < cmd.Jobs)
            Err("only " + std::to_string(residents) + " of " + std::to_string(cmd.Jobs) +
                " residents started: " + WideToUtf8(why));
        if (residents == 0) {
            gBreaks = 1;
            counter.join();
            Err("no resident could be started: " + WideToUtf8(why));
            DeleteDir(setup.Resident.WorkFolder, true, nullptr);
            return kTreeNoResident;
        }
        std::thread feeder([&run] { Feed(run); });
        bool stopping = false;
        while (!run.fed || pool.Busy()) {
            if (gBreaks.load() > 0 && !stopping) {
                stopping = true;
                pool.Queue().Stop();
                progress.Line("dvardek-owner: stopping: no new requests; the running ones finish (Ctrl+C again ends at once)");
            }
            progress.Show(ledger.Counts(), run.total, run.counted, (::GetTickCount64() - started) / 1000.0);
            ::Sleep(200);
        }
        feeder.join();
        pool.Join();
        counter.join();
        const TCounts counts = ledger.Counts();
        progress.Show(counts, run.total, run.counted, (::GetTickCount64() - started) / 1000.0);
        ledger.Flush();
        const bool complete = !stopping && (!run.counted || counts.Done() >= run.total);
        progress.Line("dvardek-owner tree: " + SummaryText(counts, (::GetTickCount64() - started) / 1000.0) +
                      (complete ? "" : " (stopped before the end)"));
        if (ledger.WriteFailed()) Err("the journal or the report could not be written in full");
        if (counts.Outcomes[static_cast<int>(TOutcome::Failed)] > 0 || !complete || ledger.WriteFailed())
            code = kTreeSomeFailed;
    }
    DeleteDir(setup.Resident.WorkFolder, true, nullptr);
    return code;
}

}  // namespace owner::tree
