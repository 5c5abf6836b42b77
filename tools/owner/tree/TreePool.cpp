// The pool of dvardek-owner tree: the queue, the ledger and the workers with
// their residents (serving one file is TreeServe.cpp).
#include "tools/owner/tree/TreePool.h"

#include "support/Norva.Strings.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace owner::tree {
namespace {

// Flushes of one batch at once at the most.
constexpr size_t kFlushThreads = 8;

}  // namespace

bool TJobQueue::Push(TTreeJob job) {
    std::unique_lock guard(lock_);
    drained_.wait(guard, [&] { return stopped_ || jobs_.size() < capacity_; });
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
    notEmpty_.notify_one();
    return true;
}

bool TJobQueue::Pop(TTreeJob& job) {
    std::unique_lock guard(lock_);
    notEmpty_.wait(guard, [&] { return stopped_ || closed_ || !jobs_.empty(); });
    if (stopped_ || jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    if (jobs_.size() == capacity_ / 2) drained_.notify_one();
    return true;
}

void TJobQueue::Close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    notEmpty_.notify_all();
}

void TJobQueue::Stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    jobs_.clear();
    notEmpty_.notify_all();
    drained_.notify_all();
}

bool TJobQueue::Stopped() {
    std::lock_guard guard(lock_);
    return stopped_;
}

void TTreeLedger::Record(const TRow& row, const TJournalEntry* entry, bool served, unique_hfile result) {
    std::unique_lock guard(lock_);
    ++counts_.Outcomes[static_cast<int>(row.Outcome)];
    if (IsDone(row.Outcome)) counts_.Bytes += row.Bytes;
    if (served) {
        ++counts_.Served;
        counts_.ServedBytes += row.Bytes;
    }
    report_.Add(row);
    if (row.Outcome == TOutcome::Failed) failures_.push_back(FailureLine(row));
    if (!entry) return;
    if (flushResults_ && result) {
        if (pending_.size() < kMaxPendingResults) {
            pending_.push_back({*entry, std::move(result)});
            return;
        }
        guard.unlock();
        const bool flushed = ::FlushFileBuffers(result.get()) != FALSE;
        guard.lock();
        if (!flushed) {
            // Not journaled: the next run looks at the file again.
            writeFailed_ = true;
            return;
        }
    }
    if (!journal_.Append(*entry)) writeFailed_ = true;
    unflushed_ = true;
}

void TTreeLedger::Settle() {
    std::vector<TPending> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(pending_);
    }
    if (batch.empty()) return;
    // Off the workers' path, and several at once: a journaling file system
    // commits flushes that wait together in one go, where one after another
    // each waits for a commit of its own.
    std::vector<char> flushed(batch.size());
    const size_t threads = std::min(kFlushThreads, (batch.size() + 7) / 8);
    const auto share = [&](size_t t) {
        for (size_t i = t; i < batch.size(); i += threads) flushed[i] = ::FlushFileBuffers(batch[i].Result.get()) != FALSE;
    };
    std::vector<std::thread> flushers;
    size_t t = 1;
    try {
        for (; t < threads; ++t) flushers.emplace_back(share, t);
    } catch (const std::system_error&) {
        // No thread to be had: this one takes the shares left.
    }
    for (size_t left = t; left < threads; ++left) share(left);
    share(0);
    for (auto& flusher : flushers) flusher.join();
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!flushed[i] || !journal_.Append(batch[i].Entry)) writeFailed_ = true;
    }
    unflushed_ = true;
}

TCounts TTreeLedger::Counts() const {
    std::lock_guard guard(lock_);
    return counts_;
}

bool TTreeLedger::WriteFailed() const {
    std::lock_guard guard(lock_);
    return writeFailed_;
}

std::vector<std::string> TTreeLedger::TakeFailureLines() {
    std::lock_guard guard(lock_);
    return std::exchange(failures_, {});
}

void TTreeLedger::Tick() {
    // A disk flush per file as it ends would hold its worker; once a second
    // bounds what a power cut can take from the journal, and the results'
    // flushes go together before it.
    const ULONGLONG now = ::GetTickCount64();
    bool due = false;
    {
        std::lock_guard guard(lock_);
        if (!report_.Write(false)) writeFailed_ = true;
        due = (unflushed_ || !pending_.empty()) && now - flushed_ >= 1000;
    }
    if (!due) return;
    Settle();
    std::lock_guard guard(lock_);
    flushed_ = now;
    unflushed_ = false;
    if (!journal_.Flush()) writeFailed_ = true;
}

void TTreeLedger::Finish(bool orderly) {
    Settle();
    std::lock_guard guard(lock_);
    if (!report_.Write(true)) writeFailed_ = true;
    report_.Flush();
    if (!(orderly ? journal_.MarkEnd() : journal_.Flush())) writeFailed_ = true;
}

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
