// The ledger of dvardek-owner tree: outcomes recorded, results flushed in
// batches before their journal entries.
#include "tools/owner/tree/TreeLedger.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace owner::tree {
namespace {

// Flushes of one batch at once at the most.
constexpr size_t kFlushThreads = 8;

}  // namespace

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

}  // namespace owner::tree
