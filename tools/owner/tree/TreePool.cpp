// The pool of dvardek-owner tree.
#include "tools/owner/tree/TreePool.h"

#include "support/Norva.Strings.h"

#include <cstdio>
#include <cstring>

namespace owner::tree {
namespace {

std::wstring ExitCodeText(DWORD code) {
    if (code <= 0xFFFF) return std::to_wstring(code);
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// Why a request ended without an answer, with what the resident's log said
// before it went.
std::wstring NoAnswerReason(const TAnswer& answer, DWORD timeoutMs) {
    std::wstring reason = answer.Kind == TAnswerKind::Died
                              ? L"the resident ended during the request (exit code " + ExitCodeText(answer.ExitCode) + L")"
                              : L"no answer within " + std::to_wstring(timeoutMs) + L" ms; the resident was ended";
    const std::wstring said = ReasonFromLog(answer.Log);
    return said.empty() ? reason : reason + L" | " + said;
}

bool SameBytes(const std::wstring& a, const std::wstring& b) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    unique_hfile fa(::CreateFileW(a.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    unique_hfile fb(::CreateFileW(b.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!fa || !fb) return false;
    std::string ba(65536, '\0'), bb(65536, '\0');
    for (;;) {
        DWORD na = 0, nb = 0;
        if (!::ReadFile(fa.get(), ba.data(), 65536, &na, nullptr) || !::ReadFile(fb.get(), bb.data(), 65536, &nb, nullptr))
            return false;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na == 0) return true;
    }
}

// Starting throws when the system gives no mutex or no random token.
bool StartResident(TTreeResident& resident, std::wstring& why) {
    try {
        return resident.Start(why);
    } catch (const std::exception& e) {
        why = Utf8ToWide(e.what());
        return false;
    }
}

}  // namespace

bool TJobQueue::Push(TTreeJob job) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || jobs_.size() < capacity_; });
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

bool TJobQueue::Pop(TTreeJob& job) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || closed_ || !jobs_.empty(); });
    if (stopped_ || jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    changed_.notify_all();
    return true;
}

void TJobQueue::Close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    changed_.notify_all();
}

void TJobQueue::Stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    jobs_.clear();
    changed_.notify_all();
}

void TTreeLedger::Record(const std::wstring& relative, const TRow& row) {
    std::lock_guard guard(lock_);
    ++counts_.Outcomes[static_cast<int>(row.Outcome)];
    if (IsDone(row.Outcome)) counts_.Bytes += row.Bytes;
    if (row.Outcome != TOutcome::Skipped && !journal_.Append(row.Outcome, relative)) writeFailed_ = true;
    if (!report_.Write(row)) writeFailed_ = true;
    // A disk flush per file would cost more than the file itself; once a
    // second bounds what a power cut can take from the journal.
    const ULONGLONG now = ::GetTickCount64();
    if (now - flushed_ >= 1000) {
        flushed_ = now;
        if (!journal_.Flush()) writeFailed_ = true;
    }
}

void TTreeLedger::Flush() {
    std::lock_guard guard(lock_);
    if (!journal_.Flush()) writeFailed_ = true;
    report_.Flush();
}

TCounts TTreeLedger::Counts() const {
    std::lock_guard guard(lock_);
    return counts_;
}

TTreePool::TTreePool(const TPoolSetup& setup, TTreeLedger& ledger)
    : setup_(setup), ledger_(ledger), queue_(static_cast<size_t>(setup.Jobs) * 4) {}

TTreePool::~TTreePool() {
    queue_.Stop();
    Join();
}

int TTreePool::Start(std::wstring& why) {
    startsPending_ = setup_.Jobs;
    active_ = setup_.Jobs;
    for (int slot = 0; slot < setup_.Jobs; ++slot) workers_.emplace_back([this, slot] { Work(slot); });
    std::unique_lock guard(startLock_);
    startChanged_.wait(guard, [&] { return startsPending_ == 0; });
    why = startWhy_;
    return started_;
}

void TTreePool::Join() {
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

void TTreePool::Work(int slot) {
    struct TDone {
        std::atomic<int>& active;
        ~TDone() { --active; }
    } done{active_};
    TTreeResident resident(setup_.Resident, slot);
    std::wstring why;
    const bool ok = StartResident(resident, why);
    {
        std::lock_guard guard(startLock_);
        if (ok) ++started_;
        else if (startWhy_.empty()) startWhy_ = why;
        --startsPending_;
        startChanged_.notify_all();
    }
    if (!ok) return;
    TTreeJob job;
    while (queue_.Pop(job)) {
        // Nothing may leave a worker thread: the file fails, the run goes on.
        try {
            Serve(resident, job);
        } catch (const std::exception& e) {
            TRow row;
            row.Source = setup_.From + job.Relative;
            row.Destination = setup_.To + job.Relative;
            row.Bytes = job.Bytes;
            row.Reason = L"the tool failed: " + Utf8ToWide(e.what());
            ::DeleteFileW(TempNameOf(row.Destination).c_str());
            ledger_.Record(job.Relative, row);
        }
    }
    // Released, not ended: a resident that sees its mutex gone exits with 99.
    resident.Release(5000);
}

bool TTreePool::Commit(const std::wstring& temp, const std::wstring& destination, std::wstring& why) const {
    // A destination the journal does not know is never replaced (without
    // --overwrite). When it holds exactly what this run made, it is the work
    // of a run whose last journal entries a power cut took: it counts, as it is.
    if (!setup_.Overwrite && ::GetFileAttributesW(destination.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const bool same = SameBytes(temp, destination);
        ::DeleteFileW(temp.c_str());
        if (!same) why = L"exists";
        return same;
    }
    const DWORD flags = setup_.Overwrite ? MOVEFILE_REPLACE_EXISTING : 0;
    if (::MoveFileExW(temp.c_str(), destination.c_str(), flags)) return true;
    const DWORD error = ::GetLastError();
    why = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
              ? L"exists"
              : L"cannot move the decrypted copy into place (error " + std::to_wstring(error) + L")";
    return false;
}

void TTreePool::Serve(TTreeResident& resident, const TTreeJob& job) {
    const ULONGLONG started = ::GetTickCount64();
    TRow row;
    row.Source = setup_.From + job.Relative;
    row.Destination = setup_.To + job.Relative;
    row.Bytes = job.Bytes;
    const std::wstring temp = TempNameOf(row.Destination);
    // A part left by a run that was stopped mid-request.
    ::DeleteFileW(temp.c_str());
    std::wstring reason;
    // A document whose request takes a resident down is tried once more in a
    // fresh one, never a third time.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!resident.Running() && !StartResident(resident, reason)) {
            reason = L"no resident could be started: " + reason;
            break;
        }
        row.Resident = resident.Pid();
        const TAnswer answer = resident.Decrypt(row.Source, temp, setup_.TimeoutMs);
        if (answer.Kind == TAnswerKind::Answered) {
            if (answer.Result == kDecrypted) {
                if (Commit(temp, row.Destination, reason)) row.Outcome = TOutcome::Decrypted;
            } else if (SaysPlainFile(answer.Log)) {
                if (!::CopyFileW(row.Source.c_str(), temp.c_str(), FALSE))
                    reason = L"cannot copy the plain file (error " + std::to_wstring(::GetLastError()) + L")";
                else if (Commit(temp, row.Destination, reason))
                    row.Outcome = TOutcome::Copied;
            } else {
                reason = ReasonFromLog(answer.Log);
                if (reason.empty()) reason = L"answered " + std::to_wstring(answer.Result) + L" without a log line";
            }
            break;
        }
        reason = NoAnswerReason(answer, setup_.TimeoutMs);
        if (attempt == 2) reason = L"tried in two residents; " + reason;
    }
    if (row.Outcome == TOutcome::Failed) {
        ::DeleteFileW(temp.c_str());
        row.Reason = reason;
    }
    row.Ms = ::GetTickCount64() - started;
    ledger_.Record(job.Relative, row);
}

}  // namespace owner::tree
