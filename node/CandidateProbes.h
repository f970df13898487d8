#pragma once
// Details queries of peers the node does not know yet (from presence
// datagrams, node lists and manual servers) run here, a few at once, so a
// peer that accepts a connection and never answers holds one worker for a
// few seconds, never the whole of discovery. A candidate is queued once
// however often it is named, and one that failed rests before it is tried
// again, so a silent peer announcing itself every few seconds costs one
// query per rest.
//
// Threads: submit() and dropWaiting() from any thread; stop() and the
// destructor from the owner's thread. The workers sleep on a condition
// variable: an idle pool wakes nobody.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Thread.h"

namespace svx {

inline constexpr std::size_t CANDIDATE_WORKERS = 8;
inline constexpr std::size_t MAX_WAITING_CANDIDATES = 128;
// Connect and idle limit of each request to a candidate.
inline constexpr int CANDIDATE_TIMEOUT_MS = 3000;
// A candidate whose query failed is not asked again for this long.
inline constexpr std::chrono::seconds FAILED_CANDIDATE_REST{30};
// Failed candidates remembered at once; older rests are forgotten first.
inline constexpr std::size_t MAX_RESTING_CANDIDATES = 4096;

class CandidateProbes {
public:
    // Runs the query; true when the candidate answered. `open` clears when
    // the pool stops, for a probe that would otherwise wait on a queue.
    using Probe = std::function<bool(const std::atomic<bool>& open)>;
    enum class Submitted { Queued, AlreadyQueued, Resting, Full, Stopped };

    CandidateProbes(std::size_t workers = CANDIDATE_WORKERS, std::size_t maxWaiting = MAX_WAITING_CANDIDATES,
                    std::chrono::milliseconds rest = FAILED_CANDIDATE_REST);
    // Stops the pool.
    ~CandidateProbes();
    CandidateProbes(const CandidateProbes&) = delete;
    CandidateProbes& operator=(const CandidateProbes&) = delete;

    // Queues the probe of `key` (an address and port) unless that key is
    // already waiting or running, is resting after a failure, the queue is
    // full, or the pool has stopped. `urgent` probes go ahead of waiting ones:
    // a datagram's sender is on this segment, a poster's list may be long.
    Submitted submit(const std::string& key, Probe probe, bool urgent = false);
    // Forgets the probes not yet started (the node stops; what they would
    // find is out of date by the next start). Running ones finish.
    void dropWaiting();
    // Refuses new probes, drops the waiting ones and waits for the running
    // ones, which the caller must first make short (by aborting their
    // connections). Idempotent.
    void stop();
    std::size_t waiting() const;

private:
    struct Job {
        std::string key;
        Probe probe;
    };
    void work();
    void restLocked(const std::string& key);

    const std::size_t maxWaiting_;
    const std::chrono::milliseconds rest_;
    std::atomic<bool> open_{true};
    mutable std::mutex mutex_;
    std::condition_variable wake_;                   // guarded by mutex_
    std::deque<Job> waiting_;                        // guarded by mutex_
    std::set<std::string> queuedOrRunning_;          // guarded by mutex_
    std::map<std::string, std::chrono::steady_clock::time_point> restingUntil_;  // guarded by mutex_
    bool stopping_ = false;                          // guarded by mutex_
    std::vector<std::unique_ptr<Thread>> workers_;   // owner's thread only
};

}  // namespace svx
