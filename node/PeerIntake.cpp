/*
 * Implements the intake bounds: a shared ceiling on records held, a per-address budget in fixed
 * windows, and a drop counter that paces its log lines. Each method holds its object's lock
 * throughout, so any thread may call it.
 */
#include "node/PeerIntake.h"

#include <algorithm>

namespace svx {

bool RecordAllowance::reserve(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared as limit_ - held_ so held_ + n cannot overflow; with limit 10000, held 9990, n 20
    // is refused.
    if (n > limit_ - held_) return false;
    held_ += n;
    return true;
}

void RecordAllowance::release(std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= std::min(n, held_);
}

std::size_t RecordAllowance::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::size_t PosterBudget::take(IpAddress poster, std::size_t wanted, std::int64_t nowS) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A clock that stepped back also ends the window.
    auto expired = [&](const Window& w) { return nowS - w.start >= windowS_ || nowS < w.start; };
    auto it = windows_.find(poster);
    if (it == windows_.end()) {
        if (windows_.size() >= maxPosters_) {
            // Only when full are ended windows purged; if none ended, a new poster gets nothing.
            std::erase_if(windows_, [&](const auto& entry) { return expired(entry.second); });
            if (windows_.size() >= maxPosters_) return 0;
        }
        it = windows_.emplace(poster, Window{nowS, 0}).first;
    } else if (expired(it->second)) {
        it->second = Window{nowS, 0};
    }
    // With 256 per window, 250 used and 10 wanted, 6 are granted.
    std::size_t granted = std::min(wanted, perWindow_ - it->second.used);
    it->second.used += granted;
    return granted;
}

void PosterBudget::giveBack(IpAddress poster, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(poster);
    if (it != windows_.end()) it->second.used -= std::min(n, it->second.used);
}

std::uint64_t ThrottledCount::add(std::uint64_t n, std::int64_t nowS) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ += n;
    unreported_ += n;
    if (unreported_ == 0) return 0;
    // The first drop reports at once; later ones wait out the interval unless the clock stepped
    // back.
    if (reported_ && nowS - lastReportS_ < intervalS_ && nowS >= lastReportS_) return 0;
    reported_ = true;
    lastReportS_ = nowS;
    std::uint64_t due = unreported_;
    unreported_ = 0;
    return due;
}

std::uint64_t ThrottledCount::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace svx
