// The server's life: port search, idle clients, and a stop that does not
// wait for clients.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/TcpListener.h"
#include "server/HttpServer.h"
#include "server_test_fixture.h"

namespace svx::test {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(ServerTest, TakenPortMovesTheServerUp) {
    TcpListener other;
    ASSERT_TRUE(other.bindAll(9005));
    startNode();
    EXPECT_EQ(node->selfRecord().port, 9006);
    EXPECT_EQ(http("GET /xyz HTTP/1.0\r\n\r\n"), NOT_FOUND);
}

TEST_F(ServerTest, PortSearchEndsAtTheLastPort) {
    std::vector<std::unique_ptr<TcpListener>> taken;
    for (int port = 65533; port <= 65535; ++port) {
        taken.push_back(std::make_unique<TcpListener>());
        ASSERT_TRUE(taken.back()->bindAll(port));
    }
    TcpListener listener;
    EXPECT_EQ(bindFirstFreePort(listener, 65533), 0);
    EXPECT_EQ(bindFirstFreePort(listener, 65532), 65532);
}

TEST_F(ServerTest, SilentClientIsDroppedAfterTheIdleTimeout) {
    node = std::make_unique<TestNode>(dir.path());
    HttpServer server(*node, IoLimits{300});
    server.start();
    TcpStream client(loopbackAddress(), server.port());
    client.setReadTimeout(5000);
    client.open();
    auto start = Clock::now();
    EXPECT_EQ(client.readAll(), "");
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(logText().find("HTTPRequest"), std::string::npos) << logText();
}

TEST_F(ServerTest, StopDoesNotWaitForClients) {
    // A file the stalled reader below cannot swallow into socket buffers.
    std::string big = dir.file("big.mp3");
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 256 << 20), 0);
    ::close(fd);
    startNode({MediaItem{big, "", "", ""}});

    auto stalled = std::make_unique<TcpStream>(loopbackAddress(), node->serverPort());
    stalled->open();
    stalled->write("GET /fetch?fn=" + tokenOf(big) + " HTTP/1.0\r\n\r\n");
    stalled->flush();
    sleepMs(100);  // its worker is now blocked writing to it
    std::vector<std::unique_ptr<TcpStream>> clients;
    for (int i = 0; i < 40; ++i) {  // more than the other workers: some wait in the queue
        clients.push_back(std::make_unique<TcpStream>(loopbackAddress(), node->serverPort()));
        clients.back()->open();
    }
    sleepMs(200);  // the workers are now waiting on the silent ones

    auto start = Clock::now();
    node->stop();
    EXPECT_LT(msSince(start), 1500);
}

}  // namespace
}  // namespace svx::test
