#include "NodeKeeper.h"

#include <algorithm>

#include "Boundary.h"

namespace svx::win32 {

NodeKeeper::NodeKeeper() : thread_([this] { run(); }) {}

NodeKeeper::~NodeKeeper() { finish(); }

void NodeKeeper::post(Job job, bool keepAtQuit) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        jobs_.push_back({std::move(job), keepAtQuit});
    }
    wake_.notify_one();
}

void NodeKeeper::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const Entry& e) { return !e.keepAtQuit; }),
                    jobs_.end());
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void NodeKeeper::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // finishing, nothing kept
            job = std::move(jobs_.front().job);
            jobs_.pop_front();
        }
        // A job reports its own failures in words; what still escapes is
        // logged here, and the thread goes on with the next job.
        guardedVoid(GuardedOperation::NODE_JOB, [&] { job(); }, reportNothing);
    }
}

}  // namespace svx::win32
