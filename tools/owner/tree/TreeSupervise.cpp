// A dvardek-owner tree run while it goes: its threads started and joined,
// the progress shown and the stop decided from the one thread that watches.
#include "tools/owner/tree/TreeSupervise.h"

#include "tools/owner/tree/TreeExit.h"

#include "support/Norva.Strings.h"

#include <atomic>
#include <memory>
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

}  // namespace

TRunEnd SuperviseRun(const TTreeArgs& cmd, const TFeedSetup& feed, TTreeRun& run, TProgressOutput& progress) {
    ::SetConsoleCtrlHandler(OnBreak, TRUE);
    TTreeLedger& ledger = *run.Ledger;
    TRunEnd end;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> counted{false};
    std::unique_ptr<TTreePool> pool;
    if (!cmd.DryRun) {
        pool = std::make_unique<TTreePool>(run.Setup, ledger);
        pool->Start();
    }
    TTreeFeed feeder(feed, *run.Journal, ledger, pool ? &pool->Queue() : nullptr, stop);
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
        if (!end.Stopped && (gBreaks.load() > 0 || writeFailed || (pool && pool->GaveUp(end.EverStarted, why)))) {
            end.Stopped = true;
            stop = true;
            if (pool) pool->Queue().Stop();
            end.GaveUp = pool && pool->GaveUp(end.EverStarted, why);
            progress.Line(end.GaveUp ? "dvardek-owner: stopping: no resident could be started after " +
                                           std::to_string(kMaxFailedStarts) + " tries: " + WideToUtf8(why)
                          : writeFailed ? "dvardek-owner: stopping: the journal or the report could not be written"
                                        : "dvardek-owner: stopping: no new requests; the running ones finish "
                                          "(Ctrl+C again ends at once)");
        }
        for (const auto& line : ledger.TakeFailureLines()) progress.ErrorLine(line);
        ledger.Tick();
        progress.Show(ledger.Counts(), total, counted, run.Elapsed());
        ::Sleep(200);
    }
    walking.join();
    if (pool) pool->Join();
    std::wstring why;
    if (pool && pool->GaveUp(end.EverStarted, why) && !end.GaveUp) {
        end.Stopped = end.GaveUp = true;
        progress.Line("dvardek-owner: stopped: no resident could be started after " +
                      std::to_string(kMaxFailedStarts) + " tries: " + WideToUtf8(why));
    }
    stop = true;
    if (counting.joinable()) counting.join();
    ledger.Finish(true);
    for (const auto& line : ledger.TakeFailureLines()) progress.ErrorLine(line);
    end.Counts = ledger.Counts();
    progress.Show(end.Counts, total, counted, run.Elapsed(), true);
    end.ResidentCpu = pool ? pool->ResidentCpuSeconds() : 0;
    return end;
}

}  // namespace owner::tree
