// The pool of dvardek-owner tree: one worker thread per resident (a send
// blocks its thread until the answer), fed from the queue, recording into
// the ledger.
#pragma once

#include "tools/owner/tree/TreeFolders.h"
#include "tools/owner/tree/TreeLedger.h"
#include "tools/owner/tree/TreeParts.h"
#include "tools/owner/tree/TreeQueue.h"
#include "tools/owner/tree/TreeResident.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace owner::tree {

struct TPoolSetup {
    TResidentSetup Resident;
    std::wstring From, To, Parts;                // extended form, trailing backslash
    std::wstring FromShown, ToShown, PartsShown;  // ordinary form, trailing backslash
    const TPartsFolder* PartsFolder = nullptr;    // held for the run; none in a dry run
    DWORD TimeoutMs = 120000;
    int Jobs = 1;
    bool Overwrite = false;
    // Dvardek.ini beside Exe says ShortNames=0: the volume is taken to have none.
    bool ShortNames = true;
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
    [[nodiscard]] bool Commit(const std::wstring& part, const TTreeJob& job, TRow& row, std::uint64_t& bytes,
                              unique_hfile& result) const;
    [[nodiscard]] bool InTheWay(const TTreeJob& job) const;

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
