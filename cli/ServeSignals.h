#pragma once
// The signals of a serving node: Ctrl-C (SIGINT) and SIGTERM end it, SIGHUP
// asks for a rescan of the shared folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace svx {

class ServeSignals {
public:
    // Blocks the signals in the calling thread, which every thread started
    // later inherits, and starts the thread that waits for them. Construct
    // it before any other thread exists.
    ServeSignals();
    ~ServeSignals();
    ServeSignals(const ServeSignals&) = delete;
    ServeSignals& operator=(const ServeSignals&) = delete;

    // Set by SIGINT or SIGTERM; a scan polls it. Any thread.
    const std::atomic<bool>& stopFlag() const { return stop_; }

    // Asks for a rescan as SIGHUP does (a change seen in the folders). Any thread.
    void requestRescan();

    // Says that requests of the local commands wait. Any thread.
    void requestWork();

    enum class Event { Stop, Work, Rescan, Timeout };
    // Waits for a stop, waiting requests, a rescan request or the time-out,
    // in that order of precedence; each request for work or a rescan is
    // reported once. Control thread.
    Event wait(std::chrono::milliseconds timeout);

private:
    void run();

    pthread_t thread_{};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool rescan_ = false;  // guarded by mutex_
    bool work_ = false;    // guarded by mutex_
    bool quit_ = false;    // guarded by mutex_
};

}  // namespace svx
