// Discovery as a part of its own: its threads hear the group and keep house
// with no server and no node behind them, and stop ends them.
#include "node/Discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/TestKit.h"

namespace svx {
namespace {

using test::waitFor;

// Ports no node of another suite announces; the group's port is shared.
constexpr int OWN_PORT = 47311, OTHER_PORT = 47312;

class DiscoveryThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    Discovery::Handlers recording() {
        Discovery::Handlers handlers;
        handlers.onDatagram = [this](Datagram datagram) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (std::optional<DatagramNotice> notice = readDatagram(datagram))
                heard_.push_back(std::string(1, notice->kind) + std::to_string(notice->port));
        };
        handlers.onSweepDue = [this] { ++sweeps_; };
        handlers.onManualCheckDue = [this] { ++checks_; };
        return handlers;
    }
    // How often "A47311" and the like were heard so far.
    int heard(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(heard_.begin(), heard_.end(), what));
    }
    bool hears(const std::string& what, int times = 1) {
        return waitFor([&] { return heard(what) >= times; });
    }

    std::mutex mutex_;
    std::vector<std::string> heard_;  // guarded by mutex_
    std::atomic<int> sweeps_{0}, checks_{0};
};

TEST_F(DiscoveryThreadsTest, AnnouncesAtOnceAndHandsOnWhatTheGroupCarries) {
    Discovery discovery(interfaceAddresses(), recording());
    discovery.start(OWN_PORT);
    EXPECT_TRUE(discovery.running());
    // Its own announcement loops back to its listener, as a peer's would.
    EXPECT_TRUE(hears("A" + std::to_string(OWN_PORT)));
    Discovery::sendLeave(OTHER_PORT);
    EXPECT_TRUE(hears("E" + std::to_string(OTHER_PORT)));
    discovery.announceLeave();
    EXPECT_TRUE(hears("E" + std::to_string(OWN_PORT)));
    // The next announcement comes 5 s after the first.
    EXPECT_TRUE(hears("A" + std::to_string(OWN_PORT), 2));
    EXPECT_EQ(sweeps_.load(), 0);  // the first sweep is due after 20 s
    EXPECT_EQ(checks_.load(), 0);
}

TEST_F(DiscoveryThreadsTest, StopEndsBothThreadsAndAStartAfterItHearsAgain) {
    Discovery discovery(interfaceAddresses(), recording());
    discovery.start(OWN_PORT);
    ASSERT_TRUE(hears("A" + std::to_string(OWN_PORT)));
    discovery.stop();  // sleeping threads are woken, not waited out
    EXPECT_FALSE(discovery.running());
    discovery.stop();  // idempotent

    Discovery::sendLeave(OTHER_PORT);
    EXPECT_FALSE(waitFor([&] { return heard("E" + std::to_string(OTHER_PORT)) > 0; },
                         std::chrono::milliseconds(300)));

    discovery.start(OTHER_PORT);
    EXPECT_TRUE(hears("A" + std::to_string(OTHER_PORT)));
}

TEST_F(DiscoveryThreadsTest, ADestroyedDiscoveryThatWasNeverStoppedEndsItsThreads) {
    auto discovery = std::make_unique<Discovery>(interfaceAddresses(), recording());
    discovery->start(OWN_PORT);
    ASSERT_TRUE(hears("A" + std::to_string(OWN_PORT)));
    discovery.reset();
    const int before = heard("A" + std::to_string(OWN_PORT));
    Discovery::sendPresence(OWN_PORT);
    sleepMs(200);
    EXPECT_EQ(heard("A" + std::to_string(OWN_PORT)), before);
}

}  // namespace
}  // namespace svx
