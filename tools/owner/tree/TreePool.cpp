// The pool of dvardek-owner tree: the workers with their residents (serving
// one file is TreeServe.cpp).
#include "tools/owner/tree/TreePool.h"

#include "support/Norva.Strings.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace owner::tree {

TTreePool::TTreePool(const TPoolSetup& setup, TTreeLedger& ledger)
    : setup_(setup), ledger_(ledger), queue_(std::max<size_t>(64, static_cast<size_t>(setup.Jobs) * 16)) {}

TTreePool::~TTreePool() {
    queue_.Stop();
    Join();
}

void TTreePool::Start() {
    active_ = setup_.Jobs;
    for (int slot = 0; slot < setup_.Jobs; ++slot) workers_.emplace_back([this, slot] { Work(slot); });
}

void TTreePool::Join() {
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

bool TTreePool::GaveUp(bool& everStarted, std::wstring& why) const {
    std::lock_guard guard(startLock_);
    everStarted = everStarted_;
    why = startWhy_;
    return gaveUp_;
}

double TTreePool::ResidentCpuSeconds() const {
    std::lock_guard guard(startLock_);
    return cpuSeconds_;
}

bool TTreePool::EnsureResident(TTreeResident& resident) {
    while (!resident.Running()) {
        if (queue_.Stopped()) return false;
        std::wstring why;
        bool started = false;
        // Starting throws when the system gives no mutex or no random token.
        try {
            started = resident.Start(why);
        } catch (const std::exception& e) {
            why = Utf8ToWide(e.what());
        }
        std::unique_lock guard(startLock_);
        if (started) {
            failedStarts_ = 0;
            everStarted_ = true;
            return true;
        }
        if (startWhy_.empty()) startWhy_ = why;
        if (++failedStarts_ >= kMaxFailedStarts) {
            gaveUp_ = true;
            guard.unlock();
            queue_.Stop();
            return false;
        }
        // Another worker's start, or a stop, may settle it first.
        startChanged_.wait_for(guard, std::chrono::seconds(1), [&] { return gaveUp_; });
        if (gaveUp_) return false;
    }
    return true;
}

void TTreePool::Work(int slot) {
    struct TDone {
        std::atomic<int>& active;
        ~TDone() { --active; }
    } done{active_};
    TTreeResident resident(setup_.Resident, slot);
    THeldPath from(setup_.From), to(setup_.To);
    TTreeJob job;
    while (queue_.Pop(job)) {
        // Nothing may leave a worker thread: the file fails, the run goes on.
        try {
            Serve(resident, from, to, job, slot);
        } catch (const std::exception& e) {
            TRow row;
            row.Source = setup_.FromShown + job.Relative;
            row.Destination = setup_.ToShown + job.Relative;
            row.Bytes = job.Bytes;
            Because(row, "tool-error", Utf8ToWide(e.what()));
            ledger_.Record(row, nullptr, false);
        }
    }
    from.Release();
    to.Release();
    // Released, not ended: a resident that sees its mutex gone exits with 99.
    resident.Release(5000);
    std::lock_guard guard(startLock_);
    cpuSeconds_ += resident.CpuSeconds();
    startChanged_.notify_all();
}

}  // namespace owner::tree
