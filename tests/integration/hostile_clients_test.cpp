// Clients that try to stop the server: heads trickled a byte at a time,
// crowds of idle connections, readers that stop mid-body. While each one
// is at it, another client must still get its answer at once, and a stop
// must not wait for them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ServedFile.h"
#include "platform/Stream.h"
#include "platform/Thread.h"
#include "server/HttpServer.h"
#include "server_test_fixture.h"

namespace svx::test {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

#ifdef _WIN32
// Wine moves socket bytes through its server process, slowly: a handful of
// stalled readers is what a plug-in meets.
constexpr int STALLED_READERS = 8;
#else
constexpr int STALLED_READERS = 2 * WORKER_COUNT;
#endif

// Short limits, so a row sees them pass within a second or two.
const IoLimits TEST_LIMITS{1500, 3000, 0};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

std::unique_ptr<TcpStream> connectTo(int port) {
    auto client = std::make_unique<TcpStream>(loopbackAddress(), port);
    client->setReadTimeout(10000);
    client->open();
    return client;
}

void send(TcpStream& client, const std::string& bytes) {
    client.write(bytes);
    client.flush();
}

class HostileClientsTest : public ServerTest {
public:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        body = pattern(16 << 20);
        song = share("long.mp3", body);
        startNode({MediaItem{song, "Long", "", ""}});
        // A track info body far larger than a socket's buffers.
        node->trackInfo = std::make_shared<const std::string>(pattern(4 << 20));
        server = std::make_unique<HttpServer>(*node, TEST_LIMITS);
        server->start();
        port = server->port();
        fetchRequest = "GET /fetch?fn=" + tokenOf(song) + " HTTP/1.0\r\n\r\n";
    }

    // A probe from another client is answered in full, and soon.
    void expectProbeAnswered() {
        auto start = Clock::now();
        std::string answer = rawHttp(port, "GET /details HTTP/1.0\r\n\r\n", std::chrono::seconds(5));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        EXPECT_LT(msSince(start), 2000);
    }

    void expectQuickStop() {
        auto start = Clock::now();
        server.reset();
        EXPECT_LT(msSince(start), 1200);
    }

    std::string body, song, fetchRequest;
    std::unique_ptr<HttpServer> server;
    int port = 0;
};

TEST_F(HostileClientsTest, OtherClientsAreServedWhileOneMisbehaves) {
    struct Row {
        const char* name;
        // Starts the misbehaviour; the returned clients keep it going.
        std::function<std::vector<std::unique_ptr<TcpStream>>(HostileClientsTest&)> begin;
        // Carries it on while the probe runs (may be empty).
        std::function<void(std::vector<std::unique_ptr<TcpStream>>&)> during;
    } rows[] = {
        {"heads trickled a byte at a time by more clients than workers",
         [](HostileClientsTest& t) {
             std::vector<std::unique_ptr<TcpStream>> clients;
             for (int i = 0; i < 2 * WORKER_COUNT; ++i) {
                 clients.push_back(connectTo(t.port));
                 send(*clients.back(), "G");
             }
             return clients;
         },
         [](std::vector<std::unique_ptr<TcpStream>>& clients) {
             for (auto& c : clients) send(*c, "E");
         }},
        {"a thousand idle connections",
         [](HostileClientsTest& t) {
             std::vector<std::unique_ptr<TcpStream>> clients;
             for (int i = 0; i < 1000; ++i) clients.push_back(connectTo(t.port));
             return clients;
         },
         nullptr},
        {"readers that stop reading a long body",
         [](HostileClientsTest& t) {
             std::vector<std::unique_ptr<TcpStream>> clients;
             for (int i = 0; i < STALLED_READERS; ++i) {
                 clients.push_back(connectTo(t.port));
                 send(*clients.back(), t.fetchRequest);
             }
             return clients;
         },
         nullptr},
        {"readers that stop reading a long track info body",
         [](HostileClientsTest& t) {
             std::vector<std::unique_ptr<TcpStream>> clients;
             for (int i = 0; i < STALLED_READERS; ++i) {
                 clients.push_back(connectTo(t.port));
                 send(*clients.back(), "GET /trackinfo HTTP/1.0\r\n\r\n");
             }
             return clients;
         },
         nullptr},
        {"art requests trickled a byte at a time by more clients than workers",
         [](HostileClientsTest& t) {
             std::vector<std::unique_ptr<TcpStream>> clients;
             for (int i = 0; i < 2 * WORKER_COUNT; ++i) {
                 clients.push_back(connectTo(t.port));
                 send(*clients.back(), "GET /art?id=");
             }
             return clients;
         },
         [](std::vector<std::unique_ptr<TcpStream>>& clients) {
             for (auto& c : clients) send(*c, "a");
         }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        server = std::make_unique<HttpServer>(*node, TEST_LIMITS);
        server->start();
        port = server->port();
        auto clients = row.begin(*this);
        sleepMs(300);
        if (row.during) row.during(clients);
        expectProbeAnswered();
        if (row.during) row.during(clients);
        expectProbeAnswered();
        expectQuickStop();
    }
}

TEST_F(HostileClientsTest, TrickledHeadEndsAtItsDeadline) {
    auto client = connectTo(port);
    auto start = Clock::now();
    // A byte every 100 ms would keep a per-byte time-out from ever firing.
    std::string answer;
    while (msSince(start) < 4000) {
        try {
            send(*client, "x");
        } catch (const StreamError&) {
            break;  // closed by the server
        }
        if (client->waitReadable(100)) {
            answer = client->readAll();
            break;
        }
    }
    EXPECT_EQ(answer, SERVER_ERROR);
    EXPECT_GE(msSince(start), TEST_LIMITS.headDeadlineMs - 100);
    EXPECT_LT(msSince(start), TEST_LIMITS.headDeadlineMs + 1000);
    EXPECT_NE(logText().find("Error processing HTTPRequest: Timed out"), std::string::npos) << logText();
}

TEST_F(HostileClientsTest, PausedReaderGetsTheWholeBodyAfterResuming) {
    auto client = connectTo(port);
    send(*client, fetchRequest);
    // Shorter than the no-progress limit, longer than any per-write wait.
    sleepMs(TEST_LIMITS.sendStallMs - 1000);
    expectProbeAnswered();
    std::string answer = client->readAll();
    std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(answer.compare(headEnd + 4, std::string::npos, body) == 0)
        << "got " << answer.size() - headEnd - 4 << " body bytes of " << body.size();
}

TEST_F(HostileClientsTest, ReaderStalledPastTheLimitIsClosed) {
    auto client = connectTo(port);
    send(*client, fetchRequest);
    sleepMs(TEST_LIMITS.sendStallMs + 1000);
    std::string answer;
    EXPECT_THROW(
        {
            answer = client->readAll();
            if (answer.size() < body.size()) throw StreamError("short");
        },
        StreamError);
    EXPECT_LT(answer.size(), body.size());
}

TEST_F(HostileClientsTest, ReadersLeavingMidBodyHarmNoOne) {
    // Each leaves with most of the body unsent: the next send to it fails
    // (a broken pipe, or a reset), which must end that connection alone.
    for (int i = 0; i < 8; ++i) {
        auto client = connectTo(port);
        send(*client, fetchRequest);
        char some[4096];
        client->read(some, sizeof some);
    }
    sleepMs(200);
    expectProbeAnswered();
    auto client = connectTo(port);
    send(*client, fetchRequest);
    std::string answer = client->readAll();
    ASSERT_GT(answer.size(), body.size());
    EXPECT_EQ(answer.compare(answer.size() - body.size(), std::string::npos, body), 0) << "a whole body still";
}

TEST_F(HostileClientsTest, FileShrinkingMidBodyEndsTheConnectionWithoutAnErrorAnswer) {
    auto client = connectTo(port);
    send(*client, fetchRequest);
    sleepMs(300);  // the head and the first part of the body are out
    ASSERT_EQ(::truncate(song.c_str(), 1 << 20), 0);
    std::string answer;
    try {
        answer = client->readAll();
    } catch (const StreamError&) {
        // A reset after the short body is fine too.
    }
    EXPECT_LT(answer.size(), body.size());
    EXPECT_EQ(answer.find("404"), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return logText().find("ended early") != std::string::npos; })) << logText();
}

// Both need answers that stall in the server: under Wine the sockets take a
// whole body at once, so neither runs there.
#ifndef _WIN32
TEST_F(HostileClientsTest, StalledReadersLetGoOfTheirFiles) {
    server = std::make_unique<HttpServer>(*node, IoLimits{1500, 60000, 0, 0, 200});
    server->start();
    port = server->port();
    const std::size_t before = ServedFile::openCount();
    std::vector<std::unique_ptr<TcpStream>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connectTo(port));
        send(*clients.back(), fetchRequest);
    }
    // Each holds a socket only once its answer has stalled. No file is open
    // before the answers begin either, so first wait until every client has
    // bytes of its answer: its file was opened before its head went out.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->waitReadable(0); });
    }));
    EXPECT_TRUE(waitFor([&] { return ServedFile::openCount() == before; })) << ServedFile::openCount();

    // A reader that comes back gets the rest of the same file.
    std::string answer = clients[0]->readAll();
    ASSERT_GT(answer.size(), body.size());
    EXPECT_EQ(answer.compare(answer.size() - body.size(), std::string::npos, body), 0);

    // A file replaced while its reader paused is not continued from the new
    // one: the body ends short, never with bytes of another file.
    std::string other = pattern(body.size());
    std::reverse(other.begin(), other.end());
    replaceFile(song, other);
    answer.clear();
    try {
        answer = clients[1]->readAll();
    } catch (const StreamError&) {
        // A reset after the short body is fine too.
    }
    std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    std::string got = answer.substr(headEnd + 4);
    EXPECT_LT(got.size(), body.size());
    EXPECT_EQ(got, body.substr(0, got.size()));
    EXPECT_TRUE(waitFor([&] { return logText().find("changed while it was sent") != std::string::npos; }))
        << logText();
}

TEST_F(HostileClientsTest, NoDescriptorForAFileIsUnavailableNotNotFound) {
    // 64 descriptors: 16 kept back, 32 connections, 16 files.
    IoLimits limits{1500, 60000, 0, 0, 60000};
    limits.descriptors = 64;
    server = std::make_unique<HttpServer>(*node, limits);
    server->start();
    port = server->port();
    ASSERT_EQ(shareDescriptors(64).files, 16u);
    const std::size_t free = 16 - ServedFile::openCount();
    std::vector<std::unique_ptr<TcpStream>> clients;
    for (std::size_t i = 0; i < free; ++i) {
        clients.push_back(connectTo(port));
        send(*clients.back(), fetchRequest);
    }
    ASSERT_TRUE(waitFor([&] { return ServedFile::openCount() == 16; })) << ServedFile::openCount();
    auto client = connectTo(port);
    send(*client, fetchRequest);
    EXPECT_EQ(client->readAll(), head({"HTTP/1.1 503 Service Unavailable", "Server: selvixshare/0.943",
                                        "Connection: close", "Retry-After: 5"}));
    EXPECT_NE(logText().find("Error in serving list: no descriptor left for a file"), std::string::npos)
        << logText();
    // Details need no file: still served.
    expectProbeAnswered();
}
#endif

}  // namespace
}  // namespace svx::test
