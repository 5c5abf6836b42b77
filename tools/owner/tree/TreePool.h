// The pool of dvardek-owner tree: a bounded queue of files fed by the walk,
// one worker thread per resident (a send blocks its thread until the answer),
// and the ledger where each file's final outcome is recorded once: journal,
// report, counts and standard error.
#pragma once

#include "tools/owner/tree/TreeFolders.h"
#include "tools/owner/tree/TreeJournal.h"
#include "tools/owner/tree/TreeParts.h"
#include "tools/owner/tree/TreeReport.h"
#include "tools/owner/tree/TreeResident.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace owner::tree {

struct TTreeJob {
    std::wstring Relative;
    std::uint64_t Bytes = 0;
    std::uint64_t WriteTime = 0;
    bool Replace = false;  // the destination is the tool's own work (the journal says so) and may be replaced
};

// Bounded, so the walk never runs far ahead: the tree is never held. The
// walk is woken when the queue has drained to half, not for every file taken:
// each wake is a round trip through the system (and Wine's server).
class TJobQueue {
public:
    explicit TJobQueue(size_t capacity) : capacity_(capacity) {}
    // False when the queue was stopped.
    [[nodiscard]] bool Push(TTreeJob job);
    // False when the queue is closed and empty, or stopped.
    [[nodiscard]] bool Pop(TTreeJob& job);
    void Close();  // no more jobs; the queued ones are still served
    void Stop();   // no more jobs, and the queued ones are dropped
    [[nodiscard]] bool Stopped();

private:
    std::mutex lock_;
    std::condition_variable notEmpty_, drained_;
    std::deque<TTreeJob> jobs_;
    size_t capacity_;
    bool closed_ = false;
    bool stopped_ = false;
};

class TTreeLedger {
public:
    TTreeLedger(TTreeJournal& journal, TTreeReport& report) : journal_(journal), report_(report) {}
    // entry: what the journal gets (nothing for rows it does not keep);
    // served: the file went to a resident.
    void Record(const TRow& row, const TJournalEntry* entry, bool served);
    [[nodiscard]] TCounts Counts() const;
    [[nodiscard]] bool WriteFailed() const;
    // The failure lines for standard error since the last call.
    [[nodiscard]] std::vector<std::string> TakeFailureLines();
    // Called often: the report written and the journal put on disk once a second.
    void Tick();
    // Everything written and on disk; orderly: the journal says the run ended so.
    void Finish(bool orderly);

private:
    mutable std::mutex lock_;
    TTreeJournal& journal_;
    TTreeReport& report_;
    TCounts counts_;
    std::vector<std::string> failures_;
    bool writeFailed_ = false;
    bool unflushed_ = false;
    ULONGLONG flushed_ = 0;
};

struct TPoolSetup {
    TResidentSetup Resident;
    std::wstring From, To, Parts;                // extended form, trailing backslash
    std::wstring FromShown, ToShown, PartsShown;  // ordinary form, trailing backslash
    const TPartsFolder* PartsFolder = nullptr;    // held for the run; none in a dry run
    DWORD TimeoutMs = 120000;
    int Jobs = 1;
    bool Overwrite = false;
};

// After this many failed resident starts in a row, none anywhere between,
// the run stops rather than wait through every remaining file.
inline constexpr int kMaxFailedStarts = 3;

class TTreePool {
public:
    TTreePool(const TPoolSetup& setup, TTreeLedger& ledger);
    ~TTreePool();
    TTreePool(const TTreePool&) = delete;
    TTreePool& operator=(const TTreePool&) = delete;

    // Starts the workers; each starts its resident with its first file.
    void Start();
    [[nodiscard]] TJobQueue& Queue() { return queue_; }
    // True while any worker still serves or waits for files.
    [[nodiscard]] bool Busy() const { return active_.load() > 0; }
    // Waits for the workers, which release their residents at the end.
    void Join();
    // Residents would not start: the run was stopped. everStarted says
    // whether any resident ever ran; why, the first failure.
    [[nodiscard]] bool GaveUp(bool& everStarted, std::wstring& why) const;
    [[nodiscard]] double ResidentCpuSeconds() const;

private:
    void Work(int slot);
    // A running resident, started (again) when needed; false when the run
    // gave up on starting residents, or is stopping.
    [[nodiscard]] bool EnsureResident(TTreeResident& resident);
    void Serve(TTreeResident& resident, THeldPath& from, THeldPath& to, const TTreeJob& job, int slot);
    [[nodiscard]] bool Commit(const std::wstring& part, const TTreeJob& job, TRow& row, std::uint64_t& bytes) const;

    const TPoolSetup& setup_;
    TTreeLedger& ledger_;
    TJobQueue queue_;
    std::vector<std::thread> workers_;
    std::atomic<int> active_{0};
    mutable std::mutex startLock_;
    std::condition_variable startChanged_;
    int failedStarts_ = 0;
    bool everStarted_ = false;
    bool gaveUp_ = false;
    std::wstring startWhy_;
    double cpuSeconds_ = 0;
};

}  // namespace owner::tree
