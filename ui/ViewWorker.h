#pragma once
// The thread that sorts and searches a large view for the window thread: a
// refilter or header click that finds too many rows to sort at once asks
// for the order, and the view shows it once it is ready; a change of the
// search box asks for its rows, found while typing pauses.
//
// Threads: request and stop from any thread; `ordered` and `failed` run on
// the worker's own thread.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "ui/DisplayList.h"

namespace svx {

class ViewWorker {
public:
    // `ordered`: a wanted order is ready, the view should refilter.
    // `failed`: sorting threw (out of memory, say); the view stays as shown.
    ViewWorker(DisplayList& rows, std::function<void()> ordered, std::function<void(std::exception_ptr)> failed);
    // stop().
    ~ViewWorker();
    ViewWorker(const ViewWorker&) = delete;
    ViewWorker& operator=(const ViewWorker&) = delete;

    // Asks for the rows' wanted order and search (DisplayList::prepareOrder,
    // prepareSearch); requests made meanwhile are served by one more pass.
    void request();
    // Gives up the sort under way within a few thousand comparisons and
    // ends the thread. Idempotent.
    void stop();

private:
    void run();

    DisplayList& rows_;
    const std::function<void()> ordered_;
    const std::function<void(std::exception_ptr)> failed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::atomic<bool> stopFlag_{false};  // stopping_, for a sort under way to read without the lock
    std::thread thread_;  // started last, joined by stop()
};

}  // namespace svx
