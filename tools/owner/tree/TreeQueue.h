// The queue between the walk of dvardek-owner tree and its pool: the files
// still to serve, bounded so that the walk never holds the tree.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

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

}  // namespace owner::tree
