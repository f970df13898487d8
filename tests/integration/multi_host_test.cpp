// Several selvix-node processes, each in its own network namespace on a
// bridged network built by netns-hosts.sh: multicast discovery between
// neighbours, leaving and silent nodes, and a host beyond multicast reach
// joined through a manual server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;
using NodeSet = std::set<std::string>;

std::string tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
}

std::string addressOf(int host) {
    return host <= 3 ? "10.99.0." + std::to_string(host) : "10.99.1." + std::to_string(host);
}
std::string entry(int host) { return addressOf(host) + ":9005"; }

// The bridged network of netns-hosts.sh: removed when this object goes, and
// by the script itself should this process die first.
class HostNetwork {
public:
    HostNetwork(int onBr0, int onBr1)
        : script_(std::filesystem::path(__FILE__).parent_path() / "netns-hosts.sh"),
          world_({tool("bash"), script_, std::to_string(onBr0), std::to_string(onBr1)}) {
        ready_ = world_.waitForLine("READY", 20s).has_value();
    }
    ~HostNetwork() {
        world_.signal(SIGTERM);
        world_.wait(10s);
    }
    bool ready() const { return ready_; }

    // argv that runs `command` inside host namespace `ns`.
    std::vector<std::string> in(const std::string& ns, const std::vector<std::string>& command) const {
        std::string pid = std::to_string(world_.pid());
        std::vector<std::string> argv = {tool("nsenter"),
                                         "--net=/proc/" + pid + "/ns/net",
                                         "--mount=/proc/" + pid + "/ns/mnt",
                                         tool("ip"),
                                         "netns",
                                         "exec",
                                         ns};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    // The node list the node on `host` hands out, read from the router,
    // which is no node and so sees every entry.
    NodeSet listedBy(int host) const { return listedAt(entry(host)); }
    NodeSet listedAt(const std::string& node) const {
        auto r = test::runProgram(
            in("rt", {"curl", "-s", "-m", "2", "-w", "\\n", "http://" + node + "/nodes"}), 5s);
        NodeSet nodes;
        // curl ends the body with a line end (-w), since only whole lines are collected.
        std::string& body = r.out;
        for (std::size_t pos = 0; pos < body.size();) {
            std::size_t a = body.find(':', pos);
            std::size_t p = body.find(':', a + 1);
            if (a == std::string::npos || p == std::string::npos) break;
            nodes.insert(body.substr(pos, p - pos));
            pos = p + 1;
        }
        return nodes;
    }

private:
    std::string script_;
    mutable ChildProcess world_;
    bool ready_ = false;
};

// One selvix-node on host h<N>, with its own folders and clock-skew file.
class HostNode {
public:
    HostNode(const HostNetwork& net, int host, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> cmd = {
            "setpriv",     "--pdeathsig", "KILL",       test::nodeBinary(),  "--share",
            share_.path(), "--node-dir",  home_.path(), "--clock-skew-file", home_.file("skew")};
        cmd.insert(cmd.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(net.in("h" + std::to_string(host), cmd));
        listening_ = process_->waitForLine("Listening on port 9005", 10s).has_value();
    }
    bool listening() const { return listening_; }
    ChildProcess& process() { return *process_; }
    // From now on the node's clock runs `seconds` ahead.
    void skewClock(int seconds) { std::ofstream(home_.file("skew")) << seconds << "\n"; }

private:
    TempDir share_, home_;
    std::unique_ptr<ChildProcess> process_;
    bool listening_ = false;
};

class MultiHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        if (geteuid() != 0) GTEST_SKIP() << "needs root inside the namespace";
    }

    // Waits until every host in `expected` lists what it maps to; the
    // seconds it took, or nullopt after `timeout`.
    std::optional<double> converge(const HostNetwork& net, const std::map<int, NodeSet>& expected,
                                   std::chrono::seconds timeout) {
        auto start = std::chrono::steady_clock::now();
        bool done = test::waitFor(
            [&] {
                for (const auto& [host, nodes] : expected)
                    if (net.listedBy(host) != nodes) return false;
                return true;
            },
            timeout);
        if (!done) {
            for (const auto& [host, nodes] : expected) {
                std::string got;
                for (const auto& n : net.listedBy(host)) got += n + " ";
                ADD_FAILURE() << "h" << host << " lists: " << got;
            }
            return std::nullopt;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_F(MultiHostTest, NeighboursFindEachOtherAndForgetLeavingAndSilentNodes) {
    HostNetwork net(3, 0);
    ASSERT_TRUE(net.ready());
    HostNode h1(net, 1), h2(net, 2), h3(net, 3);
    ASSERT_TRUE(h1.listening() && h2.listening() && h3.listening());

    // Presence goes out every 5 s; allow some slack for slow builds.
    auto took =
        converge(net, {{1, {entry(2), entry(3)}}, {2, {entry(1), entry(3)}}, {3, {entry(1), entry(2)}}}, 10s);
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 8.0);
    std::printf("three hosts found each other in %.1f s\n", *took);

    // A node that stops says so, and is gone from the others at once.
    h2.process().signal(SIGTERM);
    ASSERT_TRUE(h2.process().wait(5s).has_value());
    took = converge(net, {{1, {entry(3)}}, {3, {entry(1)}}}, 2s);
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 1.0);
    // Reported by the name and track count it had when it joined; with no
    // friendlyname a node goes by the machine's host name.
    char hostName[256] = {};
    gethostname(hostName, sizeof hostName - 1);
    auto left = h1.process().waitForLine("Peer left: ", 2s);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, std::string("Peer left: ") + hostName + " (10.99.0.2:9005), 0 tracks");

    // A node that dies says nothing; it stays until it has been silent for
    // two minutes, which h1's clock, put forward, makes now. The sweep runs
    // every 20 s.
    // h1 may have learned h3 first from h2's node list, and such a record is
    // never swept; h3's next presence datagram (every 5 s) makes it a
    // broadcast record, which is.
    std::this_thread::sleep_for(6s);
    h3.process().signal(SIGKILL);
    h3.process().wait(5s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(net.listedBy(1), NodeSet{entry(3)});
    h1.skewClock(300);
    ASSERT_TRUE(converge(net, {{1, {}}}, 45s));
}

TEST_F(MultiHostTest, HostBeyondMulticastJoinsThroughAManualServer) {
    HostNetwork net(3, 1);
    ASSERT_TRUE(net.ready());
    HostNode h4(net, 4);
    HostNode h1(net, 1, {"--server", addressOf(4)});
    HostNode h2(net, 2), h3(net, 3);
    ASSERT_TRUE(h1.listening() && h2.listening() && h3.listening() && h4.listening());

    // h1 checks its manual server h4 at start. h2 and h3 find h1 by
    // multicast and read h4 in its node list.
    auto took = converge(net,
                         {{1, {entry(2), entry(3), entry(4)}},
                          {2, {entry(1), entry(3), entry(4)}},
                          {3, {entry(1), entry(2), entry(4)}}},
                         15s);
    ASSERT_TRUE(took);
    std::printf("four hosts, one beyond multicast, converged in %.1f s\n", *took);
    // h4 hears no datagram from the other bridge: it learns each peer from
    // the list that peer posts when it queries h4.
    EXPECT_TRUE(converge(net, {{4, {entry(1), entry(2), entry(3)}}}, 15s));
}

TEST_F(MultiHostTest, TwoNodesBeyondMulticastListEachOtherThroughOneManualServer) {
    // h1 on one segment, h2 on the other: no datagram passes between them,
    // and both listen on 9005. Only h1 is told of h2.
    HostNetwork net(1, 1);
    ASSERT_TRUE(net.ready());
    const std::string first = "10.99.0.1:9005", second = "10.99.1.2:9005";
    HostNode h2(net, 2);
    ASSERT_TRUE(h2.listening());
    HostNode h1(net, 1, {"--server", "10.99.1.2"});
    ASSERT_TRUE(h1.listening());

    // h1 learns h2 from its details; h2 learns h1 from h1's POST /nodes,
    // which names the poster at port 9005. Read from the router, a third address.
    EXPECT_TRUE(test::waitFor([&] { return net.listedAt(first) == NodeSet{second}; }, 15s))
        << "h1 lists " << net.listedAt(first).size() << " nodes";
    EXPECT_TRUE(test::waitFor([&] { return net.listedAt(second) == NodeSet{first}; }, 15s))
        << "h2 lists " << net.listedAt(second).size() << " nodes";
    auto line = h2.process().waitForLine("Peer joined: ", 5s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("(10.99.0.1:9005), 0 tracks"), std::string::npos) << *line;

    // Ctrl-C says Stopping; the peers it forgets on the way out did not leave.
    h2.process().signal(SIGINT);
    std::string rest;
    while (auto out = h2.process().readLine(5s)) rest += *out + "\n";
    EXPECT_NE(rest.find("Stopping"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Peer left"), std::string::npos) << rest;
}

}  // namespace
}  // namespace svx
