/*
 * A bounded pool of worker threads that run queued probes one key at a time. submit() rejects a
 * key that is stopping, already queued or running, still resting, or over the waiting limit;
 * otherwise it queues the key, at the front if urgent. Each worker sleeps on wake_, takes the
 * front job and runs it without the lock. It then frees the key and, if the probe did not answer,
 * rests it. stop() sets stopping_, clears open_ for running probes, drops the waiting jobs, wakes
 * every worker and joins them by clearing workers_.
 */
#include "node/CandidateProbes.h"

#include <exception>

namespace svx {

CandidateProbes::CandidateProbes(std::size_t workers, std::size_t maxWaiting, std::chrono::milliseconds rest)
    : maxWaiting_(maxWaiting), rest_(rest) {
    for (std::size_t i = 0; i < workers; ++i) {
        // The lambda captures this, so every worker must be joined before the members it uses go
        // away; the destructor's stop() does that first.
        workers_.push_back(std::make_unique<Thread>("candidate-probe", [this](const std::atomic<bool>&) { work(); }));
        workers_.back()->start();
    }
}

CandidateProbes::~CandidateProbes() { stop(); }

CandidateProbes::Submitted CandidateProbes::submit(const std::string& key, Probe probe, bool urgent) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return Submitted::Stopped;
        if (queuedOrRunning_.count(key)) return Submitted::AlreadyQueued;
        auto resting = restingUntil_.find(key);
        if (resting != restingUntil_.end()) {
            // An expired rest is erased here, so the key is queued in this same call.
            if (std::chrono::steady_clock::now() < resting->second) return Submitted::Resting;
            restingUntil_.erase(resting);
        }
        // Only waiting jobs count toward the limit; running ones do not.
        if (waiting_.size() >= maxWaiting_) return Submitted::Full;
        queuedOrRunning_.insert(key);
        if (urgent)
            waiting_.push_front(Job{key, std::move(probe)});
        else
            waiting_.push_back(Job{key, std::move(probe)});
    }
    wake_.notify_one();
    return Submitted::Queued;
}

void CandidateProbes::dropWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys of running jobs stay in queuedOrRunning_, so a running key still reports AlreadyQueued
    // until its probe ends.
    for (const Job& job : waiting_) queuedOrRunning_.erase(job.key);
    waiting_.clear();
}

void CandidateProbes::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Probes already running see open_ turn false and can stop waiting.
        open_.store(false);
    }
    dropWaiting();
    wake_.notify_all();
    workers_.clear();  // each Thread joins as it goes
}

std::size_t CandidateProbes::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

void CandidateProbes::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Stopping wins over waiting jobs; stop() drops those anyway.
            if (stopping_) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        bool answered = false;
        try {
            // The probe runs unlocked, so submit() and other workers are not held up by a slow
            // candidate.
            answered = job.probe(open_);
        } catch (const std::exception&) {
            // A failed probe is a silent candidate; the worker goes on.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        queuedOrRunning_.erase(job.key);
        // A probe that threw counts as unanswered and rests like a silent one.
        if (!answered) restLocked(job.key);
    }
}

void CandidateProbes::restLocked(const std::string& key) {
    auto now = std::chrono::steady_clock::now();
    if (restingUntil_.size() >= MAX_RESTING_CANDIDATES)
        std::erase_if(restingUntil_, [&](const auto& entry) { return entry.second <= now; });
    // With 4096 unexpired rests, a new failure is not recorded and that key may be submitted again
    // at once.
    if (restingUntil_.size() >= MAX_RESTING_CANDIDATES) return;  // tried again sooner; still bounded
    restingUntil_[key] = now + rest_;
}

}  // namespace svx
