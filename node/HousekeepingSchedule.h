#pragma once
// When the housekeeping thread does what: counted in 10 ms ticks, it
// announces presence every 500 ticks, sweeps silent nodes every 2000 and asks
// for a manual-server check every 20000, after which it counts from 1 again.
// The thread sleeps straight to the next tick with something due, so an idle
// node wakes only for that. Kept apart from the thread so the schedule can be
// checked without waiting.
#include <algorithm>

namespace svx {

inline constexpr int HOUSEKEEPING_TICK_MS = 10;
inline constexpr int ANNOUNCE_PERIOD_TICKS = 500;
inline constexpr int SWEEP_PERIOD_TICKS = 2000;
inline constexpr int REFRESH_PERIOD_TICKS = 20000;

// What falls due in one tick.
struct HousekeepingDue {
    bool announce = false;
    bool sweep = false;
    bool checkManualServers = false;
};

// A plain value used by one thread.
class HousekeepingSchedule {
public:
    // Advances one tick and says what is due in it.
    HousekeepingDue tick() {
        ++count_;
        HousekeepingDue due;
        due.announce = count_ % ANNOUNCE_PERIOD_TICKS == 0;
        due.sweep = count_ % SWEEP_PERIOD_TICKS == 0;
        if (count_ % REFRESH_PERIOD_TICKS == 0) {
            due.checkManualServers = true;
            count_ = 0;
        }
        return due;
    }
    // Ticks from now to the next one with something due (at least 1).
    int ticksUntilDue() const {
        int next = REFRESH_PERIOD_TICKS - count_;
        for (int period : {ANNOUNCE_PERIOD_TICKS, SWEEP_PERIOD_TICKS})
            next = std::min(next, period - count_ % period);
        return next;
    }
    // Advances `ticks` ticks at once; what is due is that of the last one.
    // Only ticksUntilDue() or fewer, so no earlier tick had anything due.
    HousekeepingDue advance(int ticks) {
        count_ += ticks - 1;
        return tick();
    }
    // Ticks since the start or the last manual-server check.
    int count() const { return count_; }

private:
    int count_ = 0;
};

}  // namespace svx
