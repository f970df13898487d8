#include "platform/Multicast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/NetAddress.h"
#include "support/TestKit.h"

namespace svx {
namespace {

const IpAddress GROUP = resolveHost("224.0.1.20");
// Each case has its own port: ctest may run the cases side by side in one
// sandbox, and listeners sharing a port hear each other's datagrams.
constexpr int PORT_ONCE = 19001, PORT_CUT = 19002, PORT_TWO = 19003, PORT_IDLE = 19004;

class MulticastTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    // The next datagram (up to `capacity` bytes), or "" after a second.
    static std::string next(MulticastListener& l, std::size_t capacity, IpAddress* from = nullptr) {
        if (!l.poll(1000)) return "";
        std::string buf(capacity, '\0');
        IpAddress sender = 0;
        buf.resize(l.receive(buf.data(), capacity, sender));
        if (from) *from = sender;
        return buf;
    }
};

TEST_F(MulticastTest, GroupDatagramArrivesOnceWithItsSender) {
    MulticastListener listener(GROUP, PORT_ONCE, interfaceAddresses());
    const char datagram[10] = {'A', '9', '0', '0', '6'};
    sendMulticast(GROUP, PORT_ONCE, 255, datagram, sizeof datagram);

    IpAddress from = 0;
    EXPECT_EQ(next(listener, 100, &from), std::string(datagram, sizeof datagram));
    EXPECT_EQ(from, loopbackAddress());
    EXPECT_FALSE(listener.poll(50));
}

TEST_F(MulticastTest, LongDatagramIsCutAtTheCapacity) {
    MulticastListener listener(GROUP, PORT_CUT, interfaceAddresses());
    std::string big = "0123456789abcdefghij";
    sendMulticast(GROUP, PORT_CUT, 255, big.data(), big.size());
    sendMulticast(GROUP, PORT_CUT, 255, "next", 4);
    EXPECT_EQ(next(listener, 5), "01234");
    EXPECT_EQ(next(listener, 100), "next");  // the cut-off rest is not a datagram of its own
}

TEST_F(MulticastTest, TwoListenersOnOneMachineBothHear) {
    // Two nodes on one host share the discovery port.
    MulticastListener first(GROUP, PORT_TWO, interfaceAddresses());
    MulticastListener second(GROUP, PORT_TWO, interfaceAddresses());
    sendMulticast(GROUP, PORT_TWO, 1, "E9006", 5);
    EXPECT_EQ(next(first, 100), "E9006");
    EXPECT_EQ(next(second, 100), "E9006");
}

TEST_F(MulticastTest, ReceiveWithNothingWaitingDoesNotBlock) {
    MulticastListener listener(GROUP, PORT_IDLE, interfaceAddresses());
    char buf[16];
    IpAddress from = 1;
    EXPECT_FALSE(listener.poll(0));
    EXPECT_EQ(listener.receive(buf, sizeof buf, from), 0u);
    EXPECT_EQ(from, 0u);
}

}  // namespace
}  // namespace svx
