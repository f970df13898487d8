// The known-node list: equality, self, and the order of the hooks.
#include <gtest/gtest.h>

#include "TestKit.h"

namespace svx {
namespace {

// Builds a record from a textual address, a port and an optional name; the other fields keep their
// defaults.
NodeRecord node(const char* address, int port, const char* name = "") {
    NodeRecord r;
    r.address = resolveHost(address);
    r.port = port;
    r.name = name;
    return r;
}

TEST(NodeRecordTest, SameNodeComparesAddressAndPortOnly) {
    // Name differs, node is the same; address or port differs, node is different.
    EXPECT_TRUE(sameNode(node("10.0.0.5", 9005, "a"), node("10.0.0.5", 9005, "b")));
    EXPECT_FALSE(sameNode(node("10.0.0.5", 9005), node("10.0.0.5", 9006)));
    EXPECT_FALSE(sameNode(node("10.0.0.5", 9005), node("10.0.0.6", 9005)));
    EXPECT_EQ(node("10.0.0.5", 9006).describeNode(), "10.0.0.5:9006");
}

// Each test gets a fresh temporary directory with a test node rooted in it.
class KnownNodesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestNode n{dir.path()};
};

TEST_F(KnownNodesTest, SelfIsKnownAndOtherPortsOfThisHostAreNot) {
    ASSERT_FALSE(n.ownAddresses().empty());
    // The loopback address at the node's own server port counts as self and as known without ever
    // being added; one port higher is neither.
    NodeRecord self = node("127.0.0.1", n.serverPort());
    EXPECT_TRUE(n.isSelf(self));
    EXPECT_TRUE(n.isKnown(self));
    EXPECT_FALSE(n.isSelf(node("127.0.0.1", n.serverPort() + 1)));
    EXPECT_FALSE(n.isKnown(node("10.0.0.9", 9005)));
}

// Every add and remove call is reported to the hooks, even a removal of a node that was never in
// the list. clearNodes reports each node left, newest first.
TEST_F(KnownNodesTest, HooksFollowAdditionsAndRemovals) {
    n.addNode(node("10.0.0.1", 9005));
    n.addNode(node("10.0.0.2", 9005));
    EXPECT_TRUE(n.isKnown(node("10.0.0.2", 9005, "other name")));
    n.removeNode(node("10.0.0.1", 9005));
    n.removeNode(node("10.0.0.7", 9005));  // not in the list: the hook still hears of it
    ASSERT_EQ(n.knownNodes().size(), 1u);
    n.addNode(node("10.0.0.3", 9006));
    n.clearNodes();
    EXPECT_TRUE(n.knownNodes().empty());
    EXPECT_EQ(n.events(),
              (std::vector<std::string>{"added 10.0.0.1:9005", "added 10.0.0.2:9005", "removed 10.0.0.1:9005",
                                        "removed 10.0.0.7:9005", "added 10.0.0.3:9006",
                                        "removed 10.0.0.3:9006", "removed 10.0.0.2:9005"}));
}

// The node's clock is replaced with one returning `clock`, so lastSeen can be checked exactly.
// touchNode takes the origin and the time from the new record and keeps the stored name.
TEST_F(KnownNodesTest, TouchRefreshesLastSeenAndTakesTheOrigin) {
    std::int64_t clock = 1000;
    n.setClock([&] { return clock; });
    NodeRecord manual = node("10.0.0.4", 9005, "Kitchen");
    manual.origin = ORIGIN_MANUAL;
    n.addNode(manual);
    clock = 2000;
    NodeRecord datagram = node("10.0.0.4", 9005);
    datagram.origin = ORIGIN_BROADCAST;
    n.touchNode(datagram);
    auto list = n.knownNodes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].origin, ORIGIN_BROADCAST);
    EXPECT_EQ(list[0].lastSeen, 2000);
    EXPECT_EQ(list[0].name, "Kitchen");  // nothing else changes
}

}  // namespace
}  // namespace svx
