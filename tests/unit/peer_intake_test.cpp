// The bounds on what peers hand the node: records waiting, new candidates
// per poster and minute, and how often drops reach the log.
#include <gtest/gtest.h>

#include <optional>

#include "node/PeerIntake.h"

namespace svx {
namespace {

TEST(RecordAllowance, ReservationsHoldRecordsUntilTheyDie) {
    RecordAllowance allowance(10);
    std::optional<RecordReservation> first;
    ASSERT_TRUE(allowance.reserve(7));
    first.emplace(allowance, 7);
    EXPECT_FALSE(allowance.reserve(4));  // 11 would not fit
    EXPECT_EQ(allowance.held(), 7u);
    {
        ASSERT_TRUE(allowance.reserve(3));
        RecordReservation second(allowance, 3);
        RecordReservation moved(std::move(second));  // released once, by the last holder
        EXPECT_EQ(allowance.held(), 10u);
    }
    EXPECT_EQ(allowance.held(), 7u);
    first.reset();
    EXPECT_EQ(allowance.held(), 0u);
    EXPECT_TRUE(allowance.reserve(10));
}

TEST(PosterBudget, GrantsUpToTheLimitPerPosterAndWindow) {
    PosterBudget budget(256, 60, 2);
    const IpAddress a = 0x0A000001, b = 0x0A000002, c = 0x0A000003;
    struct Step {
        IpAddress poster;
        std::size_t wanted;
        std::int64_t at;
        std::size_t granted;
    };
    const Step steps[] = {
        {a, 200, 1000, 200},
        {a, 100, 1010, 56},   // the rest of a's window
        {a, 1, 1059, 0},
        {b, 300, 1020, 256},  // b has a window of its own
        {c, 5, 1030, 0},      // two posters remembered, both windows open
        {a, 300, 1060, 256},  // a's window ended: a new one
        {c, 5, 1080, 5},      // b's window ended, so c finds room
        {a, 10, 900, 10},     // a clock set back starts a new window
    };
    for (const Step& s : steps) EXPECT_EQ(budget.take(s.poster, s.wanted, s.at), s.granted) << s.at;
}

TEST(ThrottledCount, ReportsAtOnceThenAtMostOncePerInterval) {
    ThrottledCount count(10);
    EXPECT_EQ(count.add(3, 100), 3u);
    EXPECT_EQ(count.add(2, 101), 0u);
    EXPECT_EQ(count.add(4, 109), 0u);
    EXPECT_EQ(count.add(1, 110), 7u);  // everything since the last report
    EXPECT_EQ(count.add(0, 125), 0u);  // nothing new: nothing to say
    EXPECT_EQ(count.total(), 10u);
}

}  // namespace
}  // namespace svx
