#pragma once
// A time limit for a socket wait that is cut into short slices, so that the
// waiter re-checks, between slices, whether its stream was closed. Private
// to the platform layer's socket sources.
#include <algorithm>
#include <chrono>

namespace svx {

template <int SliceMs>
class SlicedDeadline {
public:
    using Clock = std::chrono::steady_clock;
    // A limit of ms from now; none for 0 ms or less.
    explicit SlicedDeadline(int ms) : limited_(ms > 0), at_(Clock::now() + std::chrono::milliseconds(ms)) {}
    bool passed() const { return limited_ && Clock::now() >= at_; }
    // The next wait: a slice, or less when the limit is nearer.
    int slice() const {
        if (!limited_) return SliceMs;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, SliceMs));
    }

private:
    bool limited_;
    Clock::time_point at_;
};

}  // namespace svx
