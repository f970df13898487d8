#pragma once
// Bounds on the work peers can hand this node: how many node records may
// wait in the refresh queue, how many new candidates one poster may name per
// minute, and how often a dropped item is reported in the log. Plain
// counters, each with its own lock; any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "data/NodeRecord.h"
#include "platform/NetAddress.h"

namespace svx {

// Node records waiting in the refresh queue, all messages together.
inline constexpr std::size_t MAX_QUEUED_NODE_RECORDS = 10000;
// New candidates taken from one poster in one window.
inline constexpr std::size_t CANDIDATES_PER_POSTER = 256;
inline constexpr std::int64_t POSTER_WINDOW_S = 60;
// Details queries that presence datagrams from one address may start in one
// window. An unknown node announces itself 12 times a minute, but only a
// datagram that starts a query is charged; a sender naming a new closed port
// in every datagram gets this many failed queries a minute, not thousands.
inline constexpr std::size_t QUERIES_PER_DATAGRAM_SENDER = 32;
// Posters remembered at once; beyond it a new poster waits for old windows to end.
inline constexpr std::size_t MAX_POSTERS_REMEMBERED = 4096;
// A report of dropped items is written at most this often.
inline constexpr std::int64_t DROP_REPORT_INTERVAL_S = 10;

// A shared count of records held, with a ceiling.
class RecordAllowance {
public:
    explicit RecordAllowance(std::size_t limit) : limit_(limit) {}
    // Takes n when they fit under the ceiling; false (nothing taken) otherwise.
    bool reserve(std::size_t n);
    void release(std::size_t n);
    std::size_t held() const;

private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;  // guarded by mutex_
};

// Records taken from an allowance, given back when the holder dies.
class RecordReservation {
public:
    RecordReservation() = default;
    RecordReservation(RecordAllowance& allowance, std::size_t n) : allowance_(&allowance), n_(n) {}
    RecordReservation(RecordReservation&& other) noexcept : allowance_(other.allowance_), n_(other.n_) {
        other.allowance_ = nullptr;
    }
    RecordReservation& operator=(RecordReservation&&) = delete;
    RecordReservation(const RecordReservation&) = delete;
    ~RecordReservation() {
        if (allowance_) allowance_->release(n_);
    }

private:
    RecordAllowance* allowance_ = nullptr;
    std::size_t n_ = 0;
};

// A node list waiting in the refresh queue: who handed it over, its new
// entries, and their share of the queue's allowance.
struct ReceivedNodes {
    IpAddress from = 0;
    std::vector<NodeRecord> records;
    RecordReservation reservation;
};

// How many new candidates each poster may still name in its current window.
class PosterBudget {
public:
    PosterBudget(std::size_t perWindow, std::int64_t windowS, std::size_t maxPosters = MAX_POSTERS_REMEMBERED)
        : perWindow_(perWindow), windowS_(windowS), maxPosters_(maxPosters) {}
    // Charges up to `wanted` candidates to `poster` at nowS and returns how
    // many were granted.
    std::size_t take(IpAddress poster, std::size_t wanted, std::int64_t nowS);
    // Gives back n taken in the current window and not used after all.
    void giveBack(IpAddress poster, std::size_t n);

private:
    struct Window {
        std::int64_t start = 0;
        std::size_t used = 0;
    };
    const std::size_t perWindow_;
    const std::int64_t windowS_;
    const std::size_t maxPosters_;
    std::mutex mutex_;
    std::map<IpAddress, Window> windows_;  // guarded by mutex_
};

// Counts dropped items and says when a log line is due: at most once per
// interval, with the number dropped since the last line.
class ThrottledCount {
public:
    explicit ThrottledCount(std::int64_t intervalS = DROP_REPORT_INTERVAL_S) : intervalS_(intervalS) {}
    // Adds n at nowS; the number to report now, or 0 while the report waits.
    std::uint64_t add(std::uint64_t n, std::int64_t nowS);
    std::uint64_t total() const;

private:
    const std::int64_t intervalS_;
    mutable std::mutex mutex_;
    std::uint64_t total_ = 0;       // guarded by mutex_
    std::uint64_t unreported_ = 0;  // guarded by mutex_
    bool reported_ = false;         // guarded by mutex_
    std::int64_t lastReportS_ = 0;  // guarded by mutex_
};

}  // namespace svx
