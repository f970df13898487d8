#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/DiscoveryDatagram.h"
#include "node/HousekeepingSchedule.h"

namespace svx {
namespace {

using namespace std::string_literals;

TEST(DiscoveryDatagram, IsTenBytesOfKindPortAndZeroPadding) {
    EXPECT_EQ(formatDatagram('A', 9005), "A9005\0\0\0\0\0"s);
    EXPECT_EQ(formatDatagram('E', 65535), "E65535\0\0\0\0"s);
    EXPECT_EQ(formatDatagram('A', 7), "A7\0\0\0\0\0\0\0\0"s);
}

TEST(DiscoveryDatagram, ReadsKindAndPortOrRejectsPortsNoNodeUses) {
    struct Case {
        std::string bytes;
        std::optional<int> port;  // empty: the datagram is ignored
        char kind;
    };
    const Case cases[] = {
        {formatDatagram('A', 9006), 9006, 'A'},
        {formatDatagram('E', 8000), 8000, 'E'},
        {"A9006", 9006, 'A'},                         // no padding at all
        {"A9006\0garbage"s, 9006, 'A'},               // the text ends at the first NUL
        {"A9006" + std::string(95, 'x'), 9006, 'A'},  // cut at the limit, no NUL
        {"X9006", 9006, 'X'},                         // other kinds are the handler's business
        {"A 42", 42, 'A'},                            // read as C atoi would
        {"A65535", 65535, 'A'},
        {"A0", std::nullopt, 0},
        {"Axyz", std::nullopt, 0},
        {"A", std::nullopt, 0},
        {"A-9005", std::nullopt, 0},
        {"A65536", std::nullopt, 0},
        {"A99999999999999999999999", std::nullopt, 0},  // would overflow an int
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        std::optional<DatagramNotice> notice = readDatagram(Datagram{c.bytes, 0x0100007f});
        ASSERT_EQ(notice.has_value(), c.port.has_value()) << c.bytes;
        if (!notice) continue;
        EXPECT_EQ(notice->port, *c.port) << c.bytes;
        EXPECT_EQ(notice->kind, c.kind) << c.bytes;
    }
}

TEST(HousekeepingSchedule, AnnouncesSweepsAndChecksOnTheirPeriods) {
    HousekeepingSchedule schedule;
    int announces = 0, sweeps = 0, checks = 0;
    for (int tick = 1; tick < REFRESH_PERIOD_TICKS; ++tick) {
        HousekeepingDue due = schedule.tick();
        EXPECT_EQ(due.announce, tick % 500 == 0) << tick;
        EXPECT_EQ(due.sweep, tick % 2000 == 0) << tick;
        EXPECT_FALSE(due.checkManualServers) << tick;
        announces += due.announce;
        sweeps += due.sweep;
        checks += due.checkManualServers;
    }
    EXPECT_EQ(announces, 39);
    EXPECT_EQ(sweeps, 9);

    // Tick 20000: all three in the same tick, then the count starts over.
    HousekeepingDue due = schedule.tick();
    EXPECT_TRUE(due.announce);
    EXPECT_TRUE(due.sweep);
    EXPECT_TRUE(due.checkManualServers);
    EXPECT_EQ(schedule.count(), 0);

    due = schedule.tick();
    EXPECT_FALSE(due.announce || due.sweep || due.checkManualServers);
    EXPECT_EQ(schedule.count(), 1);
    for (int tick = 2; tick < REFRESH_PERIOD_TICKS; ++tick) checks += schedule.tick().checkManualServers;
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(schedule.tick().checkManualServers);
}

// The thread sleeps from one due tick to the next; skipping must see every
// event that ticking one by one sees, on the same tick, over two full cycles.
TEST(HousekeepingSchedule, SkippingToTheNextDueTickMissesNothing) {
    HousekeepingSchedule stepped, skipping;
    int ticksToSkip = 0;
    HousekeepingDue skipped;
    for (int tick = 1; tick <= 2 * REFRESH_PERIOD_TICKS + 1; ++tick) {
        HousekeepingDue due = stepped.tick();
        if (ticksToSkip == 0) ticksToSkip = skipping.ticksUntilDue();
        bool wakes = --ticksToSkip == 0;
        if (wakes) skipped = skipping.advance(skipping.ticksUntilDue());
        bool any = due.announce || due.sweep || due.checkManualServers;
        ASSERT_EQ(wakes, any) << tick;
        if (!wakes) continue;
        EXPECT_EQ(skipped.announce, due.announce) << tick;
        EXPECT_EQ(skipped.sweep, due.sweep) << tick;
        EXPECT_EQ(skipped.checkManualServers, due.checkManualServers) << tick;
        EXPECT_EQ(skipping.count(), stepped.count()) << tick;
    }
}

}  // namespace
}  // namespace svx

