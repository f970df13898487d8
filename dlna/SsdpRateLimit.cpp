/*
 * Implements the per-source token buckets. take refills a source's bucket from the time since it
 * was last seen, grants whole answers from it and keeps the fractional rest. When the table
 * reaches its size limit, forgetFull drops buckets that have refilled to burst, which loses
 * nothing because a new bucket starts at burst anyway.
 */
#include "dlna/SsdpRateLimit.h"

#include <algorithm>

namespace svx {

double SsdpRateLimit::refilled(const Bucket& b, std::int64_t nowMs) const {
    // A clock that goes back counts as no time passed. Example: 0 tokens, 500 ms later at 10 per
    // second, gives 5.
    const double elapsed = static_cast<double>(std::max<std::int64_t>(0, nowMs - b.lastMs)) / 1000.0;
    return std::min(limits_.burst, b.tokens + elapsed * limits_.perSecond);
}

void SsdpRateLimit::forgetFull(std::int64_t nowMs) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        if (refilled(it->second, nowMs) >= limits_.burst)
            it = buckets_.erase(it);
        else
            ++it;
    }
}

int SsdpRateLimit::take(IpAddress source, std::int64_t nowMs, int wanted) {
    if (wanted <= 0) return 0;
    auto it = buckets_.find(source);
    if (it == buckets_.end()) {
        if (buckets_.size() >= limits_.sources) forgetFull(nowMs);
        if (buckets_.size() >= limits_.sources) return 0;
        // A new source starts with a full burst.
        it = buckets_.emplace(source, Bucket{limits_.burst, nowMs}).first;
    }
    Bucket& b = it->second;
    b.tokens = refilled(b, nowMs);
    b.lastMs = std::max(b.lastMs, nowMs);
    // Only whole tokens are granted: 2.7 tokens with 5 wanted grants 2 and leaves 0.7.
    const int granted = std::min(wanted, static_cast<int>(b.tokens));
    b.tokens -= granted;
    return granted;
}

}  // namespace svx
