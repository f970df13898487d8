// Request framing and dispatch: which handler a request reaches, and the
// fixed answers for what no handler takes.
#include <string>

#include "server_test_fixture.h"

namespace svx::test {
namespace {

// Starts a node that shares one file and builds the exact /list answer, the octet-stream head
// followed by the bytes of the node's list file, so LIST cases can compare whole answers.
class DispatchTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // When the base SetUp has skipped the test, no node is started.
        if (IsSkipped()) return;
        startNode({MediaItem{share("a.mp3", "abc"), "A", "", ""}});
        listAnswer = head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close",
                           "Content-Type: application/octet-stream"}) +
                     readFile(node->listFilePath());
    }
    std::string listAnswer;
};

struct DispatchCase {
    const char* what;
    std::string request;
    // LIST cases expect listAnswer and ignore `answer`; LITERAL cases expect `answer` byte for
    // byte.
    enum { LIST, LITERAL } kind;
    std::string answer;  // for LITERAL
    std::string logged;  // a log line the request must leave, or ""
};

TEST_F(DispatchTest, RequestsReachTheirHandlerOrTheFixedAnswer) {
    const std::string longTarget = "/" + std::string(4091, 'x');  // "GET " + it = 4096 bytes
    // In the limit cases, "GET " plus longTarget is exactly 4096 bytes and one 'y' more makes
    // 4097; the header line "X: " plus 4094 'v' is also 4097, so one limit holds for request and
    // header lines alike.
    const DispatchCase cases[] = {
        {"path compared lower-cased", "GET /LIST HTTP/1.0\r\n\r\n", DispatchCase::LIST, "", ""},
        {"method lower-cased", "Get /list HTTP/1.0\r\n\r\n", DispatchCase::LIST, "", ""},
        {"prefix match", "GET /listing HTTP/1.1\r\n\r\n", DispatchCase::LIST, "", ""},
        {"prefix with query", "GET /list?x=1 HTTP/1.0\r\n\r\n", DispatchCase::LIST, "", ""},
        {"no protocol version", "GET /lists\r\n\r\n", DispatchCase::LIST, "", ""},
        {"LF line ends", "GET /list HTTP/1.0\nHost: x\n\n", DispatchCase::LIST, "", ""},
        {"/playlists reaches the playlist handler", "GET /playlists HTTP/1.0\r\n\r\n", DispatchCase::LITERAL,
         NOT_FOUND, ""},
        {"root", "GET / HTTP/1.0\r\n\r\n", DispatchCase::LITERAL, NOT_FOUND, ""},
        {"unknown path", "GET /xyz HTTP/1.0\r\n\r\n", DispatchCase::LITERAL, NOT_FOUND, ""},
        {"other method", "HEAD /list HTTP/1.0\r\n\r\n", DispatchCase::LITERAL, NOT_IMPLEMENTED, ""},
        {"post elsewhere", "POST /list HTTP/1.0\r\n\r\n", DispatchCase::LITERAL, NOT_FOUND, ""},
        {"duplicate parameter", "GET /fetch?fn=a&FN=b HTTP/1.0\r\n\r\n", DispatchCase::LITERAL, SERVER_ERROR,
         "Error - Error processing HTTPRequest: Duplicate items not allowed in this string list\n"},
        {"4096-byte request line", "GET " + longTarget + "\r\n\r\n", DispatchCase::LITERAL, NOT_FOUND, ""},
        {"4097-byte request line", "GET " + longTarget + "y\r\n\r\n", DispatchCase::LITERAL, SERVER_ERROR,
         "Error - Error processing HTTPRequest: Token too long\n"},
        {"4097-byte header line", "GET /list HTTP/1.0\r\nX: " + std::string(4094, 'v') + "\r\n\r\n",
         DispatchCase::LITERAL, SERVER_ERROR, "Error - Error processing HTTPRequest: Token too long\n"},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected = c.kind == DispatchCase::LIST ? listAnswer : c.answer;
        EXPECT_EQ(http(c.request), expected);
        // The log is checked only where a line is named, and only for containing it, since earlier
        // cases leave lines of their own.
        if (!c.logged.empty()) {
            EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        }
    }
}

TEST_F(DispatchTest, EndlessHeadersAreRefused) {
    std::string request = "GET /list HTTP/1.0\r\n";
    // Each of the 1000 lines is short, so the refusal comes from the number of header lines and
    // not from the length limit.
    for (int i = 0; i < 1000; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(http(request + "\r\n"), SERVER_ERROR);
}

TEST_F(DispatchTest, ClientLeavingWithoutAWordGetsNothingAndLogsNothing) {
    {
        // The client connects and leaves the scope, closing the connection without sending a byte.
        TcpStream client(loopbackAddress(), node->serverPort());
        client.open();
    }
    // The next request still gets its answer, so the silent connection holds up no other client.
    EXPECT_EQ(http("GET /xyz HTTP/1.0\r\n\r\n"), NOT_FOUND);
    sleepMs(100);  // the silent one is handled by another worker
    // The empty connection must leave no request-error line at all.
    EXPECT_EQ(logText().find("HTTPRequest"), std::string::npos) << logText();
}

}  // namespace
}  // namespace svx::test
