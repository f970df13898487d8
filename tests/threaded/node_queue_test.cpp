// The node queue as the NodeMessageThread serves it: additions, removals,
// datagrams and sweeps, driven by posting messages to a TestNode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>

#include "TestKit.h"
#include "client/DiscoveryDatagram.h"
#include "platform/Multicast.h"
#include "platform/Stream.h"
#include "platform/Thread.h"

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;
using test::waitFor;

IpAddress ip(const std::string& dotted) { return resolveHost(dotted); }

NodeRecord peer(const std::string& dotted, int port, NodeOrigin origin, std::int64_t lastSeen = 0) {
    NodeRecord r;
    r.address = ip(dotted);
    r.port = port;
    r.origin = origin;
    r.lastSeen = lastSeen;
    r.version = PROTOCOL_VERSION;
    return r;
}

class NodeQueueTest : public ::testing::Test {
protected:
    NodeQueueTest() : node(dir.path()) {
        node.setClock([this] { return clock.load(); });
    }

    void post(std::unique_ptr<Message> m) { ASSERT_TRUE(node.nodeQueue().post(std::move(m))); }
    void add(const NodeRecord& r) { post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r)); }
    void datagram(const std::string& bytes, const std::string& from) {
        post(std::make_unique<PayloadMessage<Datagram>>(MSG_DATAGRAM, Datagram{bytes, ip(from)}));
    }

    // Waits until every message posted so far has been handled: a removal of
    // a record nobody has passes through the queue and shows as an event,
    // which is then forgotten.
    void drain() {
        const std::string fence = "removed 10.255.255.254:1";
        post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE,
                                                          peer("10.255.255.254", 1, ORIGIN_MANUAL)));
        ASSERT_TRUE(waitFor([&] {
            auto e = node.events();
            return std::find(e.begin(), e.end(), fence) != e.end();
        }));
        auto e = node.events();
        node.clearEvents();
        e.erase(std::remove(e.begin(), e.end(), fence), e.end());
        for (auto& event : e) seen.push_back(event);
    }

    std::vector<std::string> takeEvents() {
        drain();
        auto e = std::move(seen);
        seen.clear();
        return e;
    }

    TempDir dir;
    std::atomic<std::int64_t> clock{1'000'000};
    TestNode node;
    std::vector<std::string> seen;
};

TEST_F(NodeQueueTest, AddIgnoresKnownRecordsAndRemoveTakesTheEqualEntry) {
    add(peer("10.0.0.5", 9006, ORIGIN_NODE_LIST));
    NodeRecord renamed = peer("10.0.0.5", 9006, ORIGIN_MANUAL);
    renamed.name = "other";
    add(renamed);
    add(peer("10.0.0.5", 9007, ORIGIN_NODE_LIST));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"added 10.0.0.5:9006", "added 10.0.0.5:9007"}));
    ASSERT_EQ(node.knownNodes().size(), 2u);
    EXPECT_EQ(node.knownNodes()[0].origin, ORIGIN_NODE_LIST);

    post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE,
                                                      peer("10.0.0.5", 9006, ORIGIN_BROADCAST)));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"removed 10.0.0.5:9006"}));
    ASSERT_EQ(node.knownNodes().size(), 1u);
    EXPECT_EQ(node.knownNodes()[0].port, 9007);
}

TEST_F(NodeQueueTest, PresenceTouchesAKnownNodeAndMakesItABroadcastOne) {
    for (NodeOrigin origin : {ORIGIN_MANUAL, ORIGIN_NODE_LIST}) {
        add(peer("10.0.0.9", 9006, origin, 10));
        drain();
        clock = 5000;
        datagram(formatDatagram('A', 9006), "10.0.0.9");
        takeEvents();
        auto nodes = node.knownNodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].origin, ORIGIN_BROADCAST);
        EXPECT_EQ(nodes[0].lastSeen, 5000);

        // Now the sweep ages it out like any broadcast node.
        clock = 5000 + SILENCE_LIMIT_S;
        post(std::make_unique<Message>(MSG_SWEEP));
        drain();
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"removed 10.0.0.9:9006"}));
        EXPECT_TRUE(node.knownNodes().empty());
    }
}

TEST_F(NodeQueueTest, LeavingDatagramRemovesOnlyTheNodeAtThatAddressAndPort) {
    add(peer("10.0.0.7", 8000, ORIGIN_MANUAL));
    takeEvents();
    struct Case {
        std::string bytes;
        std::string from;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {formatDatagram('E', 8000), "10.0.0.8", {}},  // unknown address
        {formatDatagram('E', 8001), "10.0.0.7", {}},  // unknown port
        {formatDatagram('E', 0), "10.0.0.7", {}},
        {formatDatagram('E', 8000), "10.0.0.7", {"removed 10.0.0.7:8000"}},
        {formatDatagram('E', 8000), "10.0.0.7", {}},  // already gone
    };
    for (const auto& c : cases) {
        datagram(c.bytes, c.from);
        EXPECT_EQ(takeEvents(), c.events) << c.bytes.c_str() << " from " << c.from;
    }
    EXPECT_TRUE(node.knownNodes().empty());
}

TEST_F(NodeQueueTest, SweepRemovesOnlyBroadcastNodesSilentForTwoMinutes) {
    clock = 10'000;
    add(peer("10.0.1.1", 9005, ORIGIN_BROADCAST, 10'000 - 120));  // silent 120 s
    add(peer("10.0.1.2", 9005, ORIGIN_BROADCAST, 10'000 - 119));
    add(peer("10.0.1.3", 9005, ORIGIN_NODE_LIST, 0));
    add(peer("10.0.1.4", 9005, ORIGIN_MANUAL, 0));
    add(peer("10.0.1.5", 9005, ORIGIN_BROADCAST, 0));
    takeEvents();

    post(std::make_unique<Message>(MSG_SWEEP));
    drain();  // the sweep has posted its removals behind this fence
    // Last record first, as the sweep walks the list.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"removed 10.0.1.5:9005", "removed 10.0.1.1:9005"}));
    auto nodes = node.knownNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].describeNode(), "10.0.1.2:9005");
}

TEST_F(NodeQueueTest, BadMessagesAreDroppedAndTheThreadGoesOn) {
    datagram("", "10.0.0.3");
    datagram("A0", "10.0.0.3");      // no port: never asked for details
    datagram("A70000", "10.0.0.3");  // no such port
    datagram("Zfoo", "10.0.0.3");
    post(std::make_unique<Message>(99));  // an id nobody uses
    // Payloads of the wrong kind, or none at all.
    post(std::make_unique<PayloadMessage<int>>(MSG_NODE_ADD, 5));
    post(std::make_unique<PayloadMessage<std::string>>(MSG_DATAGRAM, "A9005"));
    post(std::make_unique<Message>(MSG_NODE_REMOVE));
    add(peer("10.0.0.4", 9005, ORIGIN_MANUAL));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"added 10.0.0.4:9005"}));
}

// ---- with sockets: inside scripts/isolated only ----

TEST_F(NodeQueueTest, OwnDatagramsComingBackNeverAddTheNode) {
    REQUIRE_ISOLATED();
    node.start();
    ASSERT_GT(node.serverPort(), 0);
    // As loop-back delivers them, from any of our addresses, and for real.
    for (IpAddress own : node.ownAddresses())
        post(std::make_unique<PayloadMessage<Datagram>>(
            MSG_DATAGRAM, Datagram{formatDatagram('A', node.serverPort()), own}));
    node.announcePresence();
    sleepMs(200);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{});
    EXPECT_TRUE(node.knownNodes().empty());
}

TEST_F(NodeQueueTest, PresenceOfAnUnknownNodeAddsItAfterItsDetails) {
    REQUIRE_ISOLATED();
    TempDir otherDir;
    TestNode other(otherDir.path());
    other.start();
    node.start();
    ASSERT_NE(other.serverPort(), node.serverPort());
    datagram(formatDatagram('A', other.serverPort()), "127.0.0.1");
    std::string added = "added 127.0.0.1:" + std::to_string(other.serverPort());
    // Multicast may have brought the node's own datagram first; either way it is added once.
    ASSERT_TRUE(waitFor([&] {
        auto n = node.knownNodes();
        return n.size() == 1 && n[0].version == PROTOCOL_VERSION;
    }));
    auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), added), 1);
    EXPECT_EQ(node.knownNodes()[0].origin, ORIGIN_BROADCAST);
}

TEST_F(NodeQueueTest, PresenceFloodNamingNewPortsIsHeldToTheSendersAllowance) {
    REQUIRE_ISOLATED();
    // Closed ports of this machine: every query fails at once, and a new
    // port each time escapes the rest of a failed address and port.
    const int floods = 100;
    for (int i = 0; i < floods; ++i) datagram(formatDatagram('A', 20001 + i), "127.0.0.1");
    // Another sender has an allowance of its own.
    datagram(formatDatagram('A', 20001), "127.0.0.2");
    drain();
    const std::string failed = "Error filling server details: Couldn't connect to 127.0.0.";
    auto failures = [&] {
        std::string log = readFile(node.logPath());
        std::size_t n = 0;
        for (auto at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++n;
        return n;
    };
    const std::size_t allowed = QUERIES_PER_DATAGRAM_SENDER + 1;
    ASSERT_TRUE(waitFor([&] { return failures() >= allowed; })) << failures();
    sleepMs(300);  // time for queries beyond the allowance, were any started
    EXPECT_EQ(failures(), allowed);
    EXPECT_EQ(node.droppedDatagrams(), static_cast<std::uint64_t>(floods) - QUERIES_PER_DATAGRAM_SENDER);
    EXPECT_NE(readFile(node.logPath())
                  .find("Info - Dropped 1 presence datagrams from 127.0.0.1 beyond 32 new nodes a minute (1 since "
                        "start)"),
              std::string::npos)
        << readFile(node.logPath());

    // A minute later the sender has its allowance again.
    clock += POSTER_WINDOW_S;
    datagram(formatDatagram('A', 30001), "127.0.0.1");
    drain();
    EXPECT_TRUE(waitFor([&] { return failures() == allowed + 1; })) << failures();
}

TEST(DiscoveryListener, CutsLongDatagramsAtOneHundredBytes) {
    REQUIRE_ISOLATED();
    const int port = 9100;  // not the discovery port, so no node in this process hears it
    MulticastListener listener(discoveryGroup(), port, {loopbackAddress()});
    std::string longDatagram = "A9006" + std::string(145, 'x');
    sendMulticast(discoveryGroup(), port, DISCOVERY_TTL, longDatagram.data(), longDatagram.size());
    ASSERT_TRUE(listener.poll(2000));
    Datagram d;
    ASSERT_TRUE(receiveDatagram(listener, d));
    EXPECT_EQ(d.bytes, longDatagram.substr(0, DATAGRAM_RECEIVE_LIMIT));
    EXPECT_EQ(d.from, loopbackAddress());
    auto notice = readDatagram(d);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->port, 9006);
    EXPECT_FALSE(receiveDatagram(listener, d));  // the rest of it is gone
}

// A node whose message thread can be held, as a slow disk or a busy queue
// holds it: the addition of 10.255.0.1:1 waits in nodeAdded until `release`.
class HeldAdditionsNode : public TestNode {
public:
    using TestNode::TestNode;
    ~HeldAdditionsNode() override {
        release();
        shutdownThreads();
    }
    void nodeAdded(const NodeRecord& record) override {
        if (record.describeNode() != "10.255.0.1:1") return TestNode::nodeAdded(record);
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = true;
        held_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
        lock.unlock();
        TestNode::nodeAdded(record);
    }
    bool holding() {
        std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        held_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable held_;
    bool holding_ = false;   // guarded by mutex_
    bool released_ = false;  // guarded by mutex_
};

class HeldQueueTest : public ::testing::Test {
protected:
    HeldQueueTest() : node(dir.path()) { node.setClock([this] { return clock.load(); }); }
    // Holds the node's message thread in an addition of a node nobody has.
    void holdTheQueue() {
        ASSERT_TRUE(node.nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(
            MSG_NODE_ADD, peer("10.255.0.1", 1, ORIGIN_MANUAL))));
        ASSERT_TRUE(waitFor([&] { return node.holding(); }));
    }
    TempDir dir;
    std::atomic<std::int64_t> clock{1'000'000};
    HeldAdditionsNode node;
};

// A node that answered its query is named again by every peer's list while
// its addition waits: it is neither queued for a second query nor counted
// against the lists' allowance.
TEST_F(HeldQueueTest, ANodeThatAnsweredIsNotQueriedAgainWhileItsAdditionWaits) {
    REQUIRE_ISOLATED();
    TempDir otherDir;
    TestNode other(otherDir.path());
    other.start();
    node.start();
    holdTheQueue();
    NodeRecord answering = peer("127.0.0.1", other.serverPort(), ORIGIN_NODE_LIST);
    EXPECT_EQ(node.probeCandidate(answering, true), CandidateProbes::Submitted::Queued);
    ASSERT_TRUE(waitFor([&] { return node.isKnownOrComing(answering); }));
    EXPECT_FALSE(node.isKnown(answering));
    node.queueReceivedNodes(ip("10.0.0.7"), {answering});
    EXPECT_EQ(node.queuedNodeRecords(), 0u);

    node.release();
    ASSERT_TRUE(waitFor([&] { return node.isKnown(answering); }));
    node.stop();
    other.stop();
}

// The presence of a known node refreshes it on the discovery thread itself:
// it needs no turn of the node queue (held here), and wakes no other thread.
TEST_F(HeldQueueTest, PresenceOfAKnownNodeIsTakenWithoutTheNodeQueue) {
    REQUIRE_ISOLATED();
    NodeRecord known = peer("127.0.0.1", 9377, ORIGIN_MANUAL, 10);
    node.addNode(known);  // before start: the message thread is idle
    node.start();
    holdTheQueue();
    clock = 2'000'000;
    // Again and again: the listener may not have joined the group yet.
    EXPECT_TRUE(waitFor([&] {
        Discovery::sendPresence(9377);
        sleepMs(20);
        for (const NodeRecord& n : node.knownNodes())
            if (sameNode(n, known)) return n.lastSeen == 2'000'000 && n.origin == ORIGIN_BROADCAST;
        return false;
    }));
    node.release();
    node.stop();
}

}  // namespace
}  // namespace svx
