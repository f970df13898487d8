// A started node under attack from peers: a flood of node lists naming
// peers that accept and never answer, and peers that announce themselves
// and never answer. Through each attack another client's GET /details is
// answered within a couple of seconds, an honest node that starts meanwhile
// is still found within a few seconds, and stop() returns within about a second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/DiscoveryDatagram.h"
#include "platform/Multicast.h"
#include "platform/Stream.h"
#include "platform/TcpListener.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Going = std::function<bool()>;
using test::TempDir;
using test::TestNode;

// A port on every local address that takes connections into its backlog
// and never accepts them: a peer that is there and never says a word.
struct SilentPeer {
    SilentPeer() { EXPECT_TRUE(listener.bindAll(0)); }
    int port() const { return listener.port(); }
    TcpListener listener;
};

struct StartedNode {
    StartedNode() { node.start(); }
    ~StartedNode() { node.stop(); }
    TempDir dir;
    TestNode node{dir.path()};
};

bool lists(const TestNode& node, int port) {
    for (const NodeRecord& r : node.knownNodes())
        if (r.port == port) return true;
    return false;
}

// Several clients post node lists as fast as the node takes them, each list
// naming 20 peers at the silent port of other loopback addresses.
void floodWithNodeLists(int targetPort, const Going& going) {
    SilentPeer silent;
    std::atomic<int> serial{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            while (going()) {
                const int n = serial.fetch_add(1);
                if (n >= 20000) return;
                std::string body;
                for (int k = 0; k < 20; ++k) {
                    const int host = n * 20 + k;
                    body += "127.1." + std::to_string(host / 250 % 250) + "." + std::to_string(host % 250 + 1) +
                            ":" + std::to_string(silent.port()) + ":";
                }
                try {
                    test::rawHttp(targetPort,
                                  "POST /nodes HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body,
                                  2s);
                } catch (const StreamError&) {
                    // A refused or cut post is the node's right under a flood.
                }
            }
        });
    }
    for (auto& t : clients) t.join();
}

// Six peers announce themselves every second and never answer HTTP.
void silentAnnouncers(int, const Going& going) {
    std::vector<std::unique_ptr<SilentPeer>> peers;
    for (int i = 0; i < 6; ++i) peers.push_back(std::make_unique<SilentPeer>());
    while (going()) {
        for (auto& peer : peers) {
            std::string datagram = formatDatagram(DATAGRAM_PRESENCE, peer->port());
            sendMulticast(discoveryGroup(), DISCOVERY_PORT, DISCOVERY_TTL, datagram.data(), datagram.size());
        }
        for (int i = 0; i < 20 && going(); ++i) std::this_thread::sleep_for(50ms);
    }
}

// GET /details from another client every 400 ms while `going`; each answer
// must be whole and come within two seconds.
void probeWhile(int port, const std::atomic<bool>& going, const std::string& row) {
    for (int probe = 0; going.load(); ++probe) {
        const auto t0 = Clock::now();
        std::string answer;
        try {
            answer = test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n", 2s);
        } catch (const StreamError& e) {
            answer = e.what();
        }
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << row << ", probe " << probe << ": " << answer;
        EXPECT_LT(Clock::now() - t0, 2s) << row << ", probe " << probe;
        std::this_thread::sleep_for(400ms);
    }
}

class HostilePeersTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }
};

TEST_F(HostilePeersTest, NodeStaysAnsweringAndFindsHonestPeers) {
    struct Row {
        const char* name;
        void (*attack)(int targetPort, const Going& going);
    };
    const Row rows[] = {
        {"node-list flood naming silent peers", floodWithNodeLists},
        {"six silent peers announcing themselves", silentAnnouncers},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        TestNode target(dir.path());
        target.start();
        const int port = target.serverPort();
        ASSERT_GT(port, 0);

        std::atomic<bool> attacking{true};
        auto attack = std::async(std::launch::async, [&] {
            const auto end = Clock::now() + 8s;
            row.attack(port, [&] { return attacking.load() && Clock::now() < end; });
        });
        auto probes = std::async(std::launch::async, [&] { probeWhile(port, attacking, row.name); });

        // Let the attack build up, then an honest node starts and announces itself.
        std::this_thread::sleep_for(1500ms);
        {
            StartedNode honest;
            const auto t0 = Clock::now();
            EXPECT_TRUE(test::waitFor([&] { return lists(target, honest.node.serverPort()); }, 5s));
            RecordProperty(std::string(row.name) + " honest found ms",
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Clock::now() - t0)
                                                .count()));
            std::this_thread::sleep_for(2s);  // more probes while the attack goes on
        }
        attacking = false;
        attack.get();
        probes.get();

        EXPECT_LE(target.queuedNodeRecords(), MAX_QUEUED_NODE_RECORDS);
        const auto t0 = Clock::now();
        target.stop();
        EXPECT_LT(Clock::now() - t0, 1500ms);
    }
}

}  // namespace
}  // namespace svx
