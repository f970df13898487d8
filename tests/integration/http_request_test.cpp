/*
 * Drives the HTTP client used between nodes against FakePeer, a loopback server whose reply to
 * each request comes from the given lambda and which records what it received. The tests check the
 * exact bytes of a request, how status and body are taken from well-formed, malformed, empty and
 * oversized replies, and the failure on a refused connection. They also cover giving up on silent
 * or trickling peers. The last test runs a TestNode and shows that node.stop() ends an exchange
 * still blocked on such a peer. TearDown restores the default time-outs, because one test changes
 * them through a static setter and the change would otherwise carry into later tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "client/HttpRequest.h"
#include "support/FakePeer.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::FakePeer;
using test::FakeReply;
using Clock = std::chrono::steady_clock;

// These headers always follow the request line, ahead of any header the caller adds.
const std::string DEFAULT_HEAD =
    "Connection: Keep-Alive\r\nUser-Agent: SelvixShare (Mozilla)\r\nAccept: */*\r\n";

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }
    void TearDown() override { HttpRequest::restoreDefaultTimeouts(); }
};

// A GET uses exchange() to send and read the reply. A POST uses sendWithBody() and reads nothing
// back. The peer records requests on its own thread, hence the wait until it holds both.
TEST_F(HttpRequestTest, WritesRequestLineHeadersAndEmptyLine) {
    FakePeer peer([](const std::string&) { return FakeReply::answer("HTTP/1.1 200 OK\r\n\r\nbody"); });
    HttpRequest get(loopbackAddress(), peer.port());
    get.open();
    get.setRequestLine("GET /list HTTP/1.0");
    get.addHeader("Authorization: Basic U1Y6eA==");
    EXPECT_EQ(get.exchange(), "body");
    get.close();

    HttpRequest post(loopbackAddress(), peer.port());
    post.open();
    post.setRequestLine("POST /nodes HTTP/1.0");
    post.sendWithBody("10.0.0.7:9005:");
    post.close();

    ASSERT_TRUE(test::waitFor([&] { return peer.requests().size() == 2; }));
    auto requests = peer.requests();
    EXPECT_EQ(requests[0].head,
              "GET /list HTTP/1.0\r\n" + DEFAULT_HEAD + "Authorization: Basic U1Y6eA==\r\n\r\n");
    EXPECT_EQ(requests[1].head, "POST /nodes HTTP/1.0\r\n" + DEFAULT_HEAD + "\r\n");
    EXPECT_EQ(requests[1].body, "10.0.0.7:9005:");  // nothing after the body
}

TEST_F(HttpRequestTest, ReadsStatusAndBody) {
    struct Case {
        const char* what;
        std::string reply;
        std::size_t limit;
        int status;
        std::string body;
    };
    // A missing status line gives status -1. Bare LF line ends are accepted. A head with no blank
    // line, or one longer than the cap (70,000 bytes here), keeps the status but yields an empty
    // body. A limit of 4 keeps the body's first four bytes.
    const Case cases[] = {
        {"ok without body", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", NO_LIMIT, 200, ""},
        {"not found still gives its body", "HTTP/1.1 404 Not Found\r\n\r\nmissing", NO_LIMIT, 404, "missing"},
        {"body keeps its line ends", "HTTP/1.0 200 OK\r\nA: b\r\nC: d\r\n\r\nx\r\n\r\ny", NO_LIMIT, 200,
         "x\r\n\r\ny"},
        {"bare LF line ends", "HTTP/1.0 200 OK\nA: b\n\nbody", NO_LIMIT, 200, "body"},
        {"no empty line after headers", "HTTP/1.1 200 OK\r\nA: b\r\n", NO_LIMIT, 200, ""},
        {"nothing at all", "", NO_LIMIT, -1, ""},
        {"body cut at the limit", "HTTP/1.1 200 OK\r\n\r\n0123456789", 4, 200, "0123"},
        {"header part over its cap", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'h') + "\r\n\r\nbody",
         NO_LIMIT, 200, ""},
    };
    for (const auto& c : cases) {
        FakePeer peer([&](const std::string&) { return FakeReply::answer(c.reply); });
        HttpRequest request(loopbackAddress(), peer.port());
        request.open();
        request.setRequestLine("GET /details HTTP/1.0");
        EXPECT_EQ(request.exchange(c.limit), c.body) << c.what;
        EXPECT_EQ(request.statusCode(), c.status) << c.what;
        // Only status 200 counts as success, even when a 404 carries a body.
        EXPECT_EQ(request.succeeded(), c.status == 200) << c.what;
    }
}

// Destroying the peer closes its port, so the connect that follows is refused. After the failed
// open, exchange() returns an empty string rather than throwing.
TEST_F(HttpRequestTest, RefusedConnectionThrowsOnOpen) {
    int port;
    {
        FakePeer gone([](const std::string&) { return FakeReply::silent(); });
        port = gone.port();
    }
    HttpRequest request(loopbackAddress(), port);
    EXPECT_THROW(request.open(), StreamError);
    EXPECT_EQ(request.exchange(), "");
}

TEST_F(HttpRequestTest, IdlePeerIsLeftAfterTheIdleTimeOut) {
    // The shortened time-outs let both a silent peer and one that trickles bytes be abandoned well
    // inside the 2 s checked below.
    HttpRequest::setDefaultTimeoutsForTesting(1000, 300);
    for (FakeReply reply : {FakeReply::silent(), FakeReply::trickle()}) {
        FakePeer peer([&](const std::string&) { return reply; });
        HttpRequest request(loopbackAddress(), peer.port());
        request.open();
        request.setRequestLine("GET /details HTTP/1.0");
        auto start = Clock::now();
        EXPECT_EQ(request.exchange(), "");
        EXPECT_LT(Clock::now() - start, 2s);
    }
}

// A request blocked on a silent or trickling peer ends as soon as the node
// stops, with the long default time-outs in place.
TEST_F(HttpRequestTest, NodeStopAbortsRequestsInFlight) {
    struct Case {
        const char* what;
        FakeReply reply;
        bool exchangeOnly;  // exchangeNodes rather than fillServerDetails
    };
    const Case cases[] = {
        {"details, silent peer", FakeReply::silent(), false},
        {"details, trickling peer", FakeReply::trickle(), false},
        {"node-list exchange, silent peer", FakeReply::silent(), true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::TestNode node(dir.path());
        node.start();
        FakePeer peer([&](const std::string&) { return c.reply; });
        NodeRecord record;
        record.address = loopbackAddress();
        record.port = peer.port();
        record.version = "1.0";
        record.origin = ORIGIN_NODE_LIST;

        // exchangeNodes returns nothing, so its branch returns false, giving the future one result
        // type for both calls.
        auto call = std::async(std::launch::async, [&] {
            if (c.exchangeOnly) {
                node.exchangeNodes(record);
                return false;
            }
            return node.fillServerDetails(record);
        });
        // Blocked on the peer, past the request head.
        const std::string blockedOn = c.exchangeOnly ? "GET /nodes HTTP/1.0" : "GET /details HTTP/1.0";
        // Seeing the request line at the peer means the call has sent its request and is waiting
        // on the reply.
        ASSERT_TRUE(test::waitFor([&] {
            auto lines = peer.requestLines();
            return !lines.empty() && lines.back() == blockedOn;
        })) << c.what;
        // After 200 ms more the call must still be pending, so its ending after stop() below comes
        // from the stop and not from a time-out of its own.
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(call.wait_for(0s), std::future_status::timeout) << c.what;

        auto start = Clock::now();
        node.stop();
        // node.stop() must free the blocked call within 1 s, with the long default time-outs in
        // place. fillServerDetails then reports failure.
        ASSERT_EQ(call.wait_for(2s), std::future_status::ready) << c.what;
        EXPECT_LT(Clock::now() - start, 1s) << c.what;
        EXPECT_FALSE(call.get()) << c.what;
    }
}

}  // namespace
}  // namespace svx
