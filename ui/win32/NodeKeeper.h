#pragma once
// The helper thread that does the node's slow work for the window thread:
// the restart after a settings change, "Update Visible Media", adding and
// removing shared playlists (each stops and starts the node) and the
// reverse lookups of the details dialog. The window thread hands a job over
// and goes on answering the player; the node's control thread is this one
// from init's start to quit's stop.
//
// Threads: post() from any thread; finish() and destruction from the
// owner's thread while it answers the messages the jobs send to the
// player's windows. Jobs run one at a time, in order, each behind the
// exception boundary.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace svx::win32 {

class NodeKeeper {
public:
    using Job = std::function<void()>;

    // Starts the thread.
    NodeKeeper();
    // finish().
    ~NodeKeeper();
    NodeKeeper(const NodeKeeper&) = delete;
    NodeKeeper& operator=(const NodeKeeper&) = delete;

    // Queues a job. One that `keepAtQuit` holds the user's data (a playlist
    // to store) and still runs when quit comes first; others are dropped
    // then. Refused once finish() has begun.
    void post(Job job, bool keepAtQuit);
    // Drops the jobs that need not run, waits for the one running and those
    // kept, and ends the thread. Idempotent.
    void finish();

private:
    struct Entry {
        Job job;
        bool keepAtQuit;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> jobs_;  // guarded by mutex_
    bool finishing_ = false;  // guarded by mutex_
    std::thread thread_;      // started last, joined by finish()
};

}  // namespace svx::win32
