// The queue between the walk and the pool of dvardek-owner tree.
#include "tools/owner/tree/TreeQueue.h"

namespace owner::tree {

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

}  // namespace owner::tree
