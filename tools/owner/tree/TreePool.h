// The pool of dvardek-owner tree: a bounded queue of files fed by the walk,
// one worker thread per resident (a send blocks its thread until the answer),
// and the ledger where each file's final outcome is recorded once: journal,
// report and counts.
#pragma once

#include "tools/owner/tree/TreeJournal.h"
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
};

// Bounded, so the walk never runs far ahead: the tree is never held.
class TJobQueue {
public:
    explicit TJobQueue(size_t capacity) : capacity_(capacity) {}
    // False when the queue was stopped.
    [[nodiscard]] bool Push(TTreeJob job);
    // False when the queue is closed and empty, or stopped.
    [[nodiscard]] bool Pop(TTreeJob& job);
    void Close();  // no more jobs; the queued ones are still served
    void Stop();   // no more jobs, and the queued ones are dropped

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TTreeJob> jobs_;
    size_t capacity_;
    bool closed_ = false;
    bool stopped_ = false;
};

class TTreeLedger {
public:
    TTreeLedger(TTreeJournal& journal, TTreeReport& report) : journal_(journal), report_(report) {}
    // Skipped files are not journaled again: their entry is already there.
    void Record(const std::wstring& relative, const TRow& row);
    [[nodiscard]] TCounts Counts() const;
    [[nodiscard]] bool WriteFailed() const { return writeFailed_; }
    // Puts the journal on disk; Record does so at most once a second.
    void Flush();

private:
    mutable std::mutex lock_;
    TTreeJournal& journal_;
    TTreeReport& report_;
    TCounts counts_;
    bool writeFailed_ = false;
    ULONGLONG flushed_ = 0;
};

struct TPoolSetup {
    TResidentSetup Resident;
    std::wstring From;  // with trailing backslash
    std::wstring To;    // with trailing backslash
    DWORD TimeoutMs = 120000;
    int Jobs = 1;
    bool Overwrite = false;
};

class TTreePool {
public:
    TTreePool(const TPoolSetup& setup, TTreeLedger& ledger);
    ~TTreePool();
    TTreePool(const TTreePool&) = delete;
    TTreePool& operator=(const TTreePool&) = delete;

    // Starts the workers, each with its resident, and waits until every one
    // has started or failed to. How many residents run; why the first failed.
    int Start(std::wstring& why);
    [[nodiscard]] TJobQueue& Queue() { return queue_; }
    // True while any worker still serves or waits for files.
    [[nodiscard]] bool Busy() const { return active_.load() > 0; }
    // Waits for the workers, which release their residents at the end.
    void Join();

private:
    void Work(int slot);
    void Serve(TTreeResident& resident, const TTreeJob& job);
    // Moves the temporary copy into place; false with the reason.
    [[nodiscard]] bool Commit(const std::wstring& temp, const std::wstring& destination, std::wstring& why) const;

    const TPoolSetup& setup_;
    TTreeLedger& ledger_;
    TJobQueue queue_;
    std::vector<std::thread> workers_;
    std::mutex startLock_;
    std::condition_variable startChanged_;
    std::atomic<int> active_{0};
    int startsPending_ = 0;
    int started_ = 0;
    std::wstring startWhy_;
};

}  // namespace owner::tree
