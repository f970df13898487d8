/*
 * Turns process signals into events for a control thread. The constructor blocks INT, TERM, HUP
 * and USR2 and starts a thread that takes them with sigwait, records a stop or a rescan under the
 * mutex, and wakes wait(). Other threads post work or rescans the same way. The destructor sets
 * quit_, then sends USR2 so that sigwait returns and the join can finish.
 */
#include "cli/ServeSignals.h"

#include <signal.h>

namespace svx {

namespace {

// SIGUSR2 only wakes the waiting thread when the object goes.
sigset_t servedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR2);
    return set;
}

}  // namespace

ServeSignals::ServeSignals() {
    sigset_t set = servedSignals();
    // The mask is set before pthread_create so the waiting thread inherits it; sigwait only
    // receives signals that are blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_create(
        &thread_, nullptr,
        [](void* self) -> void* {
            static_cast<ServeSignals*>(self)->run();
            return nullptr;
        },
        this);
}

ServeSignals::~ServeSignals() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    // This wakes sigwait in run(), which sees quit_ and returns, so the join below does not hang.
    pthread_kill(thread_, SIGUSR2);
    pthread_join(thread_, nullptr);
}

void ServeSignals::run() {
    sigset_t set = servedSignals();
    for (;;) {
        int sig = 0;
        // A failed sigwait is retried rather than ending the thread.
        if (sigwait(&set, &sig) != 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) return;
        if (sig == SIGHUP)
            rescan_ = true;
        else if (sig != SIGUSR2)
            stop_.store(true);
        changed_.notify_all();
    }
}

void ServeSignals::requestRescan() {
    std::lock_guard<std::mutex> lock(mutex_);
    rescan_ = true;
    changed_.notify_all();
}

void ServeSignals::requestWork() {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = true;
    changed_.notify_all();
}

ServeSignals::Event ServeSignals::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes a spurious wake-up keep waiting; the checks below give stop precedence
    // over work, and work over a rescan.
    changed_.wait_for(lock, timeout, [&] { return stop_.load() || rescan_ || work_; });
    if (stop_.load()) return Event::Stop;
    if (work_) {
        work_ = false;
        return Event::Work;
    }
    if (rescan_) {
        rescan_ = false;
        return Event::Rescan;
    }
    return Event::Timeout;
}

}  // namespace svx
