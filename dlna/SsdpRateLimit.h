#pragma once
// How many SSDP answers each source address may cost per second: a bucket
// per address that refills at a steady rate. A flood from one address
// empties its own bucket and no other. The table is bounded: buckets that
// are full again are forgotten first, and while it is full of busy sources
// a new source gets nothing (many forged sources cannot grow it).
//
// Threads: one thread (the SSDP responder's).
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/NetAddress.h"

namespace svx {

struct SsdpRateLimits {
    double perSecond = 10;      // datagrams a source earns each second
    double burst = 20;          // at most this many at once
    std::size_t sources = 1024; // buckets kept at most
};

class SsdpRateLimit {
public:
    explicit SsdpRateLimit(SsdpRateLimits limits = {}) : limits_(limits) {}
    // How many of `wanted` answers `source` may have at `nowMs` (a steady
    // clock in milliseconds); they are taken from its bucket.
    int take(IpAddress source, std::int64_t nowMs, int wanted);
    std::size_t sourcesKept() const { return buckets_.size(); }

private:
    struct Bucket {
        double tokens;
        std::int64_t lastMs;
    };
    double refilled(const Bucket& b, std::int64_t nowMs) const;
    void forgetFull(std::int64_t nowMs);

    SsdpRateLimits limits_;
    std::unordered_map<IpAddress, Bucket> buckets_;
};

}  // namespace svx
