// Nodes finding each other through details and node lists. All nodes share
// 127.0.0.1 here, and a node leaves its client's address out of the list it
// hands over; so nodes are named to each other by other loopback addresses
// (127.0.0.2, 127.0.0.3), which reach the same servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Stream.h"
#include "support/FakePeer.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::FakePeer;
using test::TempDir;
using test::TestNode;
using Lines = std::vector<std::string>;

// Builds a record from a text address; a list-given origin is the default because most tests hand
// over node lists.
NodeRecord nodeAt(const std::string& address, int port, NodeOrigin origin = ORIGIN_NODE_LIST) {
    NodeRecord r;
    r.address = resolveHost(address);
    r.port = port;
    r.origin = origin;
    return r;
}

// Delivers the list as if a peer had sent it; the queue handles it on its own thread, so callers
// must poll for the result.
void handOver(TestNode& node, std::vector<NodeRecord> list) {
    node.refreshQueue().post(
        std::make_unique<PayloadMessage<std::vector<NodeRecord>>>(MSG_NODES_RECEIVED, std::move(list)));
}

// The known entry at address:port, if any.
std::optional<NodeRecord> known(TestNode& node, const std::string& address, int port) {
    // An entry matches when sameNode accepts it against a fresh record for the same address and
    // port.
    for (const NodeRecord& r : node.knownNodes())
        if (sameNode(r, nodeAt(address, port))) return r;
    return std::nullopt;
}

int countOf(const Lines& events, const std::string& prefix) {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const std::string& e) { return e.starts_with(prefix); }));
}

// A node of its own directory and, when asked, on the network.
struct Peer {
    // Settings are applied before start() so that the node serves its friendly name from its first
    // request.
    explicit Peer(const std::string& friendlyName, bool started) {
        NodeSettings s;
        s.friendlyname = friendlyName;
        node.useSettings(s);
        if (started) node.start();
    }
    // Declared before the node so that the directory exists when the node is built on it and
    // outlives the node when both are destroyed.
    TempDir dir;
    TestNode node{dir.path()};
};

class ExchangeTest : public ::testing::Test {
protected:
    // Every test here uses real loopback sockets, so each one is guarded by REQUIRE_ISOLATED.
    void SetUp() override { REQUIRE_ISOLATED(); }
};

TEST_F(ExchangeTest, NodeLearnsAThirdNodeThroughAPeersList) {
    Peer b("Bedroom", true), c("Cellar", true), a("Attic", false);
    const int bPort = b.node.serverPort(), cPort = c.node.serverPort();
    ASSERT_NE(bPort, cPort);

    // B must know C first, so that C is in the list A later fetches from B.
    handOver(b.node, {nodeAt("127.0.0.3", cPort)});
    ASSERT_TRUE(test::waitFor([&] { return known(b.node, "127.0.0.3", cPort).has_value(); }));

    // A is told only of B; C comes with B's list.
    handOver(a.node, {nodeAt("127.0.0.2", bPort)});
    // A is never told of C; it can only find C in the list its exchange with B brings back.
    ASSERT_TRUE(test::waitFor([&] { return known(a.node, "127.0.0.3", cPort).has_value(); }));
    NodeRecord learned = *known(a.node, "127.0.0.3", cPort);
    EXPECT_EQ(learned.name, "Cellar");
    // The version comes from C's own details, not from the record B handed over.
    EXPECT_EQ(learned.version, "0.943");
    EXPECT_EQ(learned.origin, ORIGIN_NODE_LIST);
    ASSERT_TRUE(known(a.node, "127.0.0.2", bPort).has_value());
    EXPECT_EQ(known(a.node, "127.0.0.2", bPort)->name, "Bedroom");
}

TEST_F(ExchangeTest, OldPeerIsAddedButNeverExchangedWith) {
    // The details text reports version 0.8, which is older than the node's own.
    FakePeer old(FakePeer::detailsOnly("0.8:Old%20box:4:0:%20:0:"));
    Peer a("Attic", false);
    handOver(a.node, {nodeAt("127.0.0.1", old.port())});

    ASSERT_TRUE(test::waitFor([&] { return known(a.node, "127.0.0.1", old.port()).has_value(); }));
    EXPECT_EQ(known(a.node, "127.0.0.1", old.port())->name, "Old box");
    // Gives any exchange that would follow the details query time to reach the peer before the
    // requests are checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(old.requestLines(), Lines{"GET /details HTTP/1.0"});
    // An older peer never raises the out-of-date warning.
    EXPECT_EQ(countOf(a.node.events(), "outofdate"), 0);
}

TEST_F(ExchangeTest, NewerPeersWarnOnceAndAreExchangedWith) {
    Peer a("Attic", false);
    // Known beforehand, so the node list posted to each peer has exactly one entry to carry.
    a.node.addNode(nodeAt("10.0.0.9", 9005));
    std::vector<std::unique_ptr<FakePeer>> newer;
    for (const char* version : {"1.0", "1.0", "2.5", "0.95"})
        newer.push_back(
            std::make_unique<FakePeer>(FakePeer::detailsOnly(std::string(version) + ":New:1:0:%20:0:")));

    // All at once, as the two queue threads may meet them.
    std::vector<std::future<bool>> calls;
    for (auto& peer : newer) {
        // std::launch::async puts each call on its own thread, so the four calls race for the
        // single warning.
        calls.push_back(std::async(std::launch::async, [&a, port = peer->port()] {
            NodeRecord r = nodeAt("127.0.0.1", port);
            return a.node.fillServerDetails(r);
        }));
    }
    for (auto& call : calls) EXPECT_TRUE(call.get());

    // Four newer peers, two of them of the same version, still give only one warning.
    EXPECT_EQ(countOf(a.node.events(), "outofdate"), 1);
    for (auto& peer : newer) {
        EXPECT_EQ(peer->requestLines(),
                  (Lines{"GET /details HTTP/1.0", "POST /nodes HTTP/1.0", "GET /nodes HTTP/1.0"}));
        // The posted body names the node added beforehand as address:port followed by a colon.
        EXPECT_EQ(peer->requests()[1].body, "10.0.0.9:9005:");
    }

    NodeRecord again = nodeAt("127.0.0.1", newer[0]->port());
    // The warning has been given once already, so a further newer peer adds none.
    EXPECT_TRUE(a.node.fillServerDetails(again));
    EXPECT_EQ(countOf(a.node.events(), "outofdate"), 1);
}

TEST_F(ExchangeTest, ManualServerIsAddedThenKeptInStep) {
    FakePeer server(FakePeer::detailsOnly("0.943:Manual:3:0:%20:0:"), MANUAL_SERVER_PORT);
    Peer a("Attic", false);
    // An empty host resolves to nothing, so only the second entry is checked.
    a.node.addManualServer("", false);  // resolves to nothing: skipped
    a.node.addManualServer("127.0.0.1", false);

    a.node.checkManualServers();
    ASSERT_TRUE(test::waitFor([&] { return known(a.node, "127.0.0.1", MANUAL_SERVER_PORT).has_value(); }));
    EXPECT_EQ(known(a.node, "127.0.0.1", MANUAL_SERVER_PORT)->origin, ORIGIN_MANUAL);
    // The exchange runs in the background; three requests means details, the node-list post and
    // the node-list fetch have all arrived.
    ASSERT_TRUE(test::waitFor([&] { return server.requestLines().size() == 3; }));
    EXPECT_EQ(server.requestLines(),
              (Lines{"GET /details HTTP/1.0", "POST /nodes HTTP/1.0", "GET /nodes HTTP/1.0"}));
    EXPECT_NE(readFile(a.node.logPath()).find("Info - Checking Server : 127.0.0.1\n"), std::string::npos);

    // Known now: node lists are exchanged again, with no new details query.
    server.clearRequests();
    a.node.checkManualServers();
    // Now the server is known, so the check skips the details query and only the two node-list
    // requests come.
    ASSERT_TRUE(test::waitFor([&] { return server.requestLines().size() == 2; }));
    // Waits so that a late third request would still show up in the comparison.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requestLines(), (Lines{"POST /nodes HTTP/1.0", "GET /nodes HTTP/1.0"}));
    // The server was added once over both checks, not again on the second one.
    EXPECT_EQ(countOf(a.node.events(), "added"), 1);
}

TEST_F(ExchangeTest, UnreachablePeer) {
    int port;
    {
        // The peer is destroyed at the end of this scope, so nothing listens on its port
        // afterwards.
        FakePeer gone(FakePeer::detailsOnly(""));
        port = gone.port();
    }
    Peer a("Attic", false);

    NodeRecord candidate = nodeAt("127.0.0.1", port);
    EXPECT_FALSE(a.node.fillServerDetails(candidate));
    EXPECT_NE(readFile(a.node.logPath()).find("Error - Error filling server details: "), std::string::npos);

    // A failed exchange asks for the node's removal, unless a list named it.
    struct Case {
        NodeOrigin origin;
        int removals;
    };
    // Each origin is tried in turn: a node named by a list is kept after a failed exchange, while
    // manual and broadcast nodes are asked to be removed once.
    for (const Case c : {Case{ORIGIN_NODE_LIST, 0}, Case{ORIGIN_MANUAL, 1}, Case{ORIGIN_BROADCAST, 1}}) {
        a.node.clearEvents();
        NodeRecord r = nodeAt("127.0.0.1", port, c.origin);
        r.version = "0.943";
        a.node.exchangeNodes(r);
        // The removal is posted asynchronously, so the test waits for it only where one is
        // expected; the sleep below gives a stray removal time to appear in the other cases.
        if (c.removals) {
            ASSERT_TRUE(test::waitFor([&] { return !a.node.events().empty(); })) << c.origin;
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(countOf(a.node.events(), "removed 127.0.0.1:" + std::to_string(port)), c.removals)
            << c.origin;
    }
}

TEST_F(ExchangeTest, StoppedNodeOpensNoConnectionsUntilItStartsAgain) {
    FakePeer peer(FakePeer::detailsOnly("0.943:Peer:1:0:%20:0:"));
    Peer a("Attic", true);
    a.node.stop();
    NodeRecord r = nodeAt("127.0.0.1", peer.port());
    // A stopped node fails these calls before connecting, so the peer sees no request.
    EXPECT_FALSE(a.node.fillServerDetails(r));
    EXPECT_TRUE(a.node.fetchNodeList(r, true, "").empty());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(peer.requestLines().empty());
    EXPECT_EQ(countOf(a.node.events(), "removed"), 0);  // the peer is not at fault

    a.node.start();
    // After start() the same record is filled again against the same peer.
    EXPECT_TRUE(a.node.fillServerDetails(r));
    a.node.stop();
}

TEST_F(ExchangeTest, EachPosterNamesAtMostItsBudgetOfNewNodesAMinute) {
    Peer a("Attic", false);
    // An injected clock in seconds lets the minute windows be stepped without waiting.
    std::atomic<std::int64_t> clock{1'000'000};
    a.node.setClock([&] { return clock.load(); });
    const IpAddress poster = resolveHost("10.0.0.1");
    // Known already, so naming it again in step three costs nothing from the budget.
    a.node.addNode(nodeAt("127.0.0.1", 9));
    // Nothing listens at these ports: the queries that are made fail at once.
    auto entries = [](int first, int count) {
        std::vector<NodeRecord> list;
        for (int port = first; port < first + count; ++port) list.push_back(nodeAt("127.0.0.1", port));
        return list;
    };
    // Step one: 300 new names against a budget of 256 leaves 44 dropped, and this is the line
    // logged for it.
    const std::string line = "Info - Dropped 44 new nodes named by 10.0.0.1 beyond 256 a minute (44 since start)\n";
    struct Step {
        std::vector<NodeRecord> list;
        std::int64_t advance;
        std::uint64_t dropped;
    };
    // Ports 1000 to 1004 twice, then the known port 9: five new nodes in all.
    std::vector<NodeRecord> repeatsAndKnown = entries(1000, 5);
    for (const NodeRecord& r : entries(1000, 5)) repeatsAndKnown.push_back(r);
    repeatsAndKnown.push_back(nodeAt("127.0.0.1", 9));
    const Step steps[] = {
        {entries(10, 300), 0, 44},       // 256 taken
        {entries(400, 10), 5, 54},       // the same minute: nothing more
        {repeatsAndKnown, 55, 54},       // a new minute; five new nodes, known and repeats cost nothing
        {entries(2000, 251), 10, 54},    // the other 251 of the minute
        {entries(3000, 1), 0, 55},
    };
    // The trace: 44 dropped; 10 more five seconds later in the same minute, all dropped (54); at
    // 60 s a new minute where the five new nodes use 5 of the budget; 251 more fill it to 256
    // (still 54); one more is dropped (55).
    for (const Step& s : steps) {
        clock += s.advance;
        a.node.queueReceivedNodes(poster, s.list);
        // The first port of each list names the step in a failure message.
        EXPECT_EQ(a.node.droppedCandidates(), s.dropped) << s.list.front().port;
    }
    const std::string log = readFile(a.node.logPath());
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The ten of five seconds later wait for the next line.
    EXPECT_EQ(log.find("Dropped 10 new nodes"), std::string::npos);
    EXPECT_NE(log.find("Dropped 11 new nodes named by 10.0.0.1 beyond 256 a minute (55 since start)"),
              std::string::npos);
}

}  // namespace
}  // namespace svx
