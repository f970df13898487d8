/*
 * Tests the known-nodes text, a run of "address:port:" pairs. parseNodeList turns it into
 * NodeRecords marked ORIGIN_NODE_LIST, and buildKnownNodesList writes a node's records back out,
 * skipping one address. Records come from a TestNode on a temporary directory, and addNode keeps
 * them in insertion order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;

NodeRecord nodeAt(const std::string& address, int port) {
    NodeRecord r;
    r.address = resolveHost(address);
    r.port = port;
    return r;
}

// Turning records into describeNode strings lets whole lists compare in one EXPECT.
std::vector<std::string> described(const std::vector<NodeRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.describeNode());
    return out;
}

class NodeListTest : public ::testing::Test {
protected:
    TempDir dir_;
    TestNode node_{dir_.path()};
};

TEST_F(NodeListTest, ParseKeepsResolvableEntriesInOrder) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> nodes;
    };
    const Case cases[] = {
        {"two entries", "192.168.0.7:9005:192.168.0.9:9006:", {"192.168.0.7:9005", "192.168.0.9:9006"}},
        {"empty body", "", {}},
        {"no trailing colon", "10.0.0.3:9005", {"10.0.0.3:9005"}},
        {"empty address dropped", ":9005:10.0.0.3:9005:", {"10.0.0.3:9005"}},
        {"255.255.255.255 means no address", "255.255.255.255:9005:10.0.0.4:9007:", {"10.0.0.4:9007"}},
        {"missing port is 0", "10.0.0.3:", {"10.0.0.3:0"}},
        {"longest accepted token", "10.0.0.3:" + std::string(4092, '0') + "9005:", {"10.0.0.3:9005"}},
    };
    for (const auto& c : cases) {
        std::vector<NodeRecord> records = node_.parseNodeList(c.body);
        EXPECT_EQ(described(records), c.nodes) << c.what;
        for (const auto& r : records) EXPECT_EQ(r.origin, ORIGIN_NODE_LIST) << c.what;
    }
}

// One more zero makes a 4097-character token, and the whole parse throws instead of dropping the
// entry.
TEST_F(NodeListTest, TokenOverLimitFails) {
    try {
        node_.parseNodeList("10.0.0.3:" + std::string(4093, '0') + "9005:");
        FAIL() << "no error";
    } catch (const StreamError& e) {
        EXPECT_EQ(e.message(), "Token too long");
    }
}

// An unresolvable name is skipped quietly, and the entries around it are kept.
TEST_F(NodeListTest, UnresolvableHostNameIsDropped) {
    // A real name lookup: only where it cannot leave the machine.
    REQUIRE_ISOLATED();
    EXPECT_EQ(described(node_.parseNodeList("10.0.0.3:9005:nosuchhost.invalid:9005:")),
              std::vector<std::string>{"10.0.0.3:9005"});
}

TEST_F(NodeListTest, BuildLeavesOutEveryEntryAtTheExcludedAddress) {
    for (auto [address, port] :
         {std::pair{"10.0.0.2", 9005}, {"10.0.0.7", 9005}, {"10.0.0.2", 9006}, {"10.0.0.9", 9010}})
        node_.addNode(nodeAt(address, port));

    EXPECT_EQ(node_.buildKnownNodesList(resolveHost("10.0.0.2")), "10.0.0.7:9005:10.0.0.9:9010:");
    EXPECT_EQ(node_.buildKnownNodesList(IP_NONE), "10.0.0.2:9005:10.0.0.7:9005:10.0.0.2:9006:10.0.0.9:9010:");
    // What one node writes, another reads back.
    EXPECT_EQ(described(node_.parseNodeList(node_.buildKnownNodesList(resolveHost("10.0.0.9")))),
              (std::vector<std::string>{"10.0.0.2:9005", "10.0.0.7:9005", "10.0.0.2:9006"}));
}

// An empty list gives empty text, with no lone colon.
TEST_F(NodeListTest, BuildOfEmptyListIsEmpty) { EXPECT_EQ(node_.buildKnownNodesList(IP_NONE), ""); }

}  // namespace
}  // namespace svx
