/*
 * Runs one worker thread that sleeps until request() sets a flag, then prepares the display list's
 * order and search. Requests arriving during a pass only set the flag again, so they collapse into
 * one further pass. stop() sets both the locked stopping_ that the wait checks and the atomic flag
 * that a sort under way polls.
 */
#include "ui/ViewWorker.h"

namespace svx {

ViewWorker::ViewWorker(DisplayList& rows, std::function<void()> ordered,
                         std::function<void(std::exception_ptr)> failed)
    : rows_(rows), ordered_(std::move(ordered)), failed_(std::move(failed)), thread_([this] { run(); }) {}

ViewWorker::~ViewWorker() { stop(); }

void ViewWorker::request() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        requested_ = true;
    }
    wake_.notify_one();
}

void ViewWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopFlag_ = true;
    }
    wake_.notify_one();
    // Joining is skipped when stop runs on the worker itself, as a thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ViewWorker::run() {
    const std::function<bool()> stopAsked = [this] { return stopFlag_.load(std::memory_order_relaxed); };
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || requested_; });
            // A stop wins over a request pending at the same time.
            if (stopping_) return;
            requested_ = false;
        }
        // Nothing may leave a thread's body: a failure goes to its owner.
        try {
            // ordered_ runs only when an order was prepared and no stop came in between.
            if (rows_.prepareOrder(stopAsked) && !stopAsked()) ordered_();
            // The refilter that the pause in typing brings finds it ready.
            rows_.prepareSearch(stopAsked);
        } catch (...) {
            try {
                failed_(std::current_exception());
            } catch (...) {
            }
        }
    }
}

}  // namespace svx
