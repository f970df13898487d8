// The library endpoints: /details, /list, /playlist, and both directions of
// /nodes.
#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/FieldCodec.h"
#include "platform/JobQueue.h"
#include "platform/TcpListener.h"
#include "data/Base64.h"
#include "server/HttpServer.h"
#include "server/ServedNode.h"
#include "server_test_fixture.h"

namespace svx::test {
namespace {

// The head that /details and /list answers begin with; it has no Content-Length, so the body runs
// until the connection closes.
const std::string OCTET_HEAD = head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close",
                                     "Content-Type: application/octet-stream"});

// Builds a node record from a host text through resolveHost, so tests can list peers as dotted
// addresses.
NodeRecord at(const char* address, int port) {
    NodeRecord r;
    r.address = resolveHost(address);
    r.port = port;
    return r;
}

// What the endpoints see of a node, and nothing else: no discovery, no
// queues, no files but the ones a test names.
class FakeServedNode : public ServedNode {
public:
    // Tests replace `current` between requests, and the server reads the settings through this
    // call on each request, so /details changes without restarting the server.
    std::shared_ptr<const NodeSettings> settings() override { return current; }
    const std::string& hostName() const override { return host; }
    int firstServerPort() const override { return DEFAULT_SERVER_PORT; }
    const std::string& listFilePath() const override { return listFile; }
    // No token resolves, so every fetch through this fake fails its file lookup.
    bool resolveFileToken(std::string&, std::string&) override { return false; }
    std::vector<SharedPlaylist> sharedPlaylists() const override { return {}; }
    std::string loadPlaylistContent(const std::string&) override { return ""; }
    std::string buildKnownNodesList(IpAddress) const override { return ""; }
    void queueReceivedNodes(IpAddress, std::vector<NodeRecord>) override {}
    void logError(const std::string&) override {}

    // Default settings until a test puts its own in place.
    std::shared_ptr<const NodeSettings> current = std::make_shared<NodeSettings>();
    std::string host = "fakehost";
    // A list path that doesn't exist, so /list through this fake finds no file.
    std::string listFile = "/nonexistent/musiccache";
};

// Runs HttpServer directly against the fake node, so /details depends only on the settings a case
// sets.
class ServedNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        server = std::make_unique<HttpServer>(served);
        // Port 0 means the server could not bind, and the test stops before start() is called.
        ASSERT_NE(server->port(), 0);
        server->start();
    }
    std::string http(const std::string& request) { return rawHttp(server->port(), request); }

    FakeServedNode served;
    std::unique_ptr<HttpServer> server;
};

TEST_F(ServedNodeTest, DetailsDescribeTheNode) {
    const std::string longName(300, '#');
    // The expected name is what percentEncode gives with the details buffer size; the assert keeps
    // that expected text to at most 254 bytes.
    const std::string longEncoded = percentEncode(longName, DETAILS_ENCODE_BUFFER);
    ASSERT_LE(longEncoded.size(), 254u);
    struct Case {
        const char* what;
        std::string name;
        bool password;
        const char* contact;
        // The fields read name, track count, password flag, contact and playlist count:
        // "Studio:12:1:me%40x:0:" is name Studio, 12 tracks, password on, contact me@x with '@'
        // encoded, and no playlists; an empty or withheld contact is sent as %20.
        std::string body;  // after the version token
    } cases[] = {
        {"plain", "Studio", false, "", "Studio:12:0:%20:0:"},
        {"contact withheld without password", "Studio", false, "me@x", "Studio:12:0:%20:0:"},
        {"contact shown with password", "Studio", true, "me@x", "Studio:12:1:me%40x:0:"},
        {"password but no contact", "Studio", true, "", "Studio:12:1:%20:0:"},
        {"separators encoded", "a:b/c", false, "", "a%3Ab%2Fc:12:0:%20:0:"},
        {"long name cut to the details buffer", longName, false, "", longEncoded + ":12:0:%20:0:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeSettings settings;
        settings.friendlyname = c.name;
        settings.trackcount = 12;
        settings.passwordEnabled = c.password;
        settings.contact = c.contact;
        // Each case puts in a new settings object, and the next request sees it.
        served.current = std::make_shared<NodeSettings>(settings);
        EXPECT_EQ(http("GET /details HTTP/1.0\r\n\r\n"), OCTET_HEAD + "0.943:" + c.body);
    }
}

// Without a friendly name, /details sends the encoded host name in its place.
TEST_F(ServerTest, DetailsWithoutFriendlyNameCarryTheHostName) {
    startNode();
    EXPECT_EQ(http("GET /details HTTP/1.0\r\n\r\n"),
              OCTET_HEAD + "0.943:" + percentEncode(node->hostName(), DETAILS_ENCODE_BUFFER) + ":0:0:%20:0:");
}

TEST_F(ServerTest, DetailsAndFetchOfSharedPlaylists) {
    node = std::make_unique<TestNode>(dir.path());
    const std::string longName(60, 'n');  // Base64 with a line break
    node->addSharedPlaylist({MediaItem{"/x/a.mp3", "A", "", ""}}, "Ro:ck");
    node->addSharedPlaylist({MediaItem{"/x/b.mp3", "B", "", ""}}, longName);
    node->start();
    auto playlists = node->sharedPlaylists();
    ASSERT_EQ(playlists.size(), 2u);
    // The first playlist's id, used for the /playlist requests below.
    const std::string& id = playlists[0].id;

    // After the count of 2, each playlist gives its Base64 name and then its id; "Ro:ck" is sent
    // in Base64, so its colon can't split the fields.
    EXPECT_EQ(http("GET /details HTTP/1.0\r\n\r\n"),
              OCTET_HEAD + "0.943:" + percentEncode(node->hostName(), DETAILS_ENCODE_BUFFER) +
                  ":0:0:%20:2:" + base64Encode("Ro:ck") + ":" + id + ":" + base64Encode(longName) + ":" +
                  playlists[1].id + ":");

    const std::string served = head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close",
                                     "Content-Type: text/html"}) +
                               node->loadPlaylistContent(id);
    // Flips the case of every letter in the id: the parameter name matches in any case ("ID="),
    // but the id itself must match exactly or the answer is NOT_FOUND.
    std::string otherCase = id;
    for (char& c : otherCase)
        c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    EXPECT_EQ(http("GET /playlist?id=" + id + " HTTP/1.0\r\n\r\n"), served);
    EXPECT_EQ(http("GET /playlist?ID=" + id + " HTTP/1.0\r\n\r\n"), served);
    EXPECT_EQ(http("GET /playlist?id=" + otherCase + " HTTP/1.0\r\n\r\n"), NOT_FOUND);
    // A request without an id parameter is NOT_FOUND as well.
    EXPECT_EQ(http("GET /playlist HTTP/1.0\r\n\r\n"), NOT_FOUND);
}

TEST_F(ServerTest, ListWithItsFileGoneIsCutShortAndLogged) {
    startNode({MediaItem{share("a.mp3", "x"), "A", "", ""}});
    // The list file is removed after the node has written it, so serving /list fails to open it:
    // the answer is the head alone and the failure is logged.
    ASSERT_EQ(std::remove(node->listFilePath().c_str()), 0);
    EXPECT_EQ(http("GET /list HTTP/1.0\r\n\r\n"), OCTET_HEAD);
    EXPECT_NE(logText().find("Error - Error in serving list: Couldn't open file"), std::string::npos)
        << logText();
}

TEST_F(ServerTest, NodeListLeavesOutTheClientsAddress) {
    startNode();
    for (const NodeRecord& r : {at("10.0.0.2", 9005), at("127.0.0.1", 9006), at("10.0.0.3", 9007)})
        node->addNode(r);
    EXPECT_EQ(http("GET /nodes HTTP/1.0\r\n\r\n"),
              head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close", "Content-Length: 28",
                    "Content-Type: application/octet-stream"}) +
                  "10.0.0.2:9005:10.0.0.3:9007:");

    node->clearNodes();
    // With only the client's own address known, the body is empty and Content-Length is 0.
    node->addNode(at("127.0.0.1", 9006));
    EXPECT_EQ(http("GET /nodes HTTP/1.0\r\n\r\n"),
              head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close", "Content-Length: 0",
                    "Content-Type: application/octet-stream"}));
}

class NodeListPostTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        // The poster is taken to serve at the usual port: the node must be
        // elsewhere, or the poster would be the node itself and left out.
        usualPort.bindAll(MANUAL_SERVER_PORT);
        startNode();
        // Keep the refresh thread busy so that what the server posts stays
        // in the queue for the test to take.
        node->refreshQueue().post(std::make_unique<HeldMessage>(held));
        // Waits until the refresh thread has taken the held message; from then on the thread is
        // blocked in its destructor, and what the server posts stays queued.
        ASSERT_TRUE(waitFor([&] { return node->refreshQueue().empty(); }));
    }
    // Releasing the hold lets the held message's destructor return, so the refresh thread is not
    // blocked for the rest of the ten seconds.
    void TearDown() override { held->release = true; }

    // A message of no meaning whose destruction, once the refresh thread has
    // taken it, waits until released (ten seconds at most).
    struct Hold {
        std::atomic<bool> release{false};
    };
    struct HeldMessage : Message {
        // The id -1 matches no real message, and received() skips anything that isn't
        // MSG_NODES_RECEIVED.
        explicit HeldMessage(std::shared_ptr<Hold> hold) : Message(-1), hold(std::move(hold)) {}
        ~HeldMessage() override {
            // 1000 waits of 10 ms each give the ten-second limit.
            for (int i = 0; i < 1000 && !hold->release.load(); ++i) sleepMs(10);
        }
        std::shared_ptr<Hold> hold;
    };
    std::shared_ptr<Hold> held = std::make_shared<Hold>();

    // Posts `body` as a peer's exchange does: sends it, closes the sending
    // side, and reads whatever comes back.
    std::string post(const std::string& body) {
        TcpStream client(loopbackAddress(), node->serverPort());
        client.setReadTimeout(10000);
        client.open();
        try {
            client.write("POST /nodes HTTP/1.0\r\n\r\n" + body);
            // Closing the sending side marks the end of the body, since the request carries no
            // Content-Length.
            client.finishSending();
            return client.readAll();
        } catch (const StreamError&) {
            return "(refused)";  // the server stopped reading an oversized body
        }
    }

    // The lists that landed on the refresh queue.
    std::vector<std::vector<NodeRecord>> received() {
        std::vector<std::vector<NodeRecord>> lists;
        // Takes messages until none arrives within 50 ms, so all lists the server posted are
        // collected.
        while (auto message = node->refreshQueue().take(std::chrono::milliseconds(50))) {
            if (message->id != MSG_NODES_RECEIVED) continue;
            lists.push_back(dynamic_cast<PayloadMessage<ReceivedNodes>&>(*message).payload.records);
        }
        return lists;
    }

    TcpListener usualPort;
};

TEST_F(NodeListPostTest, ListIsQueuedWithThePosterAndNeverAnswered) {
    EXPECT_EQ(post("10.0.0.5:9005:nosuchhost.invalid:9005:"), "");
    auto lists = received();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].describeNode(), "10.0.0.5:9005");
    // Records from a posted list carry the node-list origin.
    EXPECT_EQ(lists[0][0].origin, ORIGIN_NODE_LIST);
    EXPECT_EQ(lists[0][1].describeNode(), "127.0.0.1:9005");
}

TEST_F(NodeListPostTest, EmptyListStillQueuesThePoster) {
    // An empty body still queues a list holding only the poster.
    EXPECT_EQ(post(""), "");
    auto lists = received();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].describeNode(), "127.0.0.1:9005");
}

TEST_F(NodeListPostTest, BadListsQueueNothing) {
    std::string manyEntries;
    // The loop runs from 0 to 10000 inclusive, giving 10001 entries, one past the limit.
    for (int i = 0; i <= 10000; ++i) manyEntries += "10.0.0.9:9005:";
    struct Case {
        const char* what;
        std::string body;
        std::string logged;
    } cases[] = {
        {"token over 4096 bytes",
         std::string(4097, '1') + ":9005:", "Error in known nodes fetch: Token too long"},
        {"over 10000 entries", manyEntries, "Error in known nodes fetch: node list over 10000 entries"},
        {"over 1 MiB", std::string(1024 * 1024 + 1, '1'), "Error in known nodes fetch: node list over 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = post(c.body);
        // The server may answer nothing or stop reading first, which post() reports as
        // "(refused)"; either way nothing is sent back.
        EXPECT_TRUE(answer.empty() || answer == "(refused)") << answer;
        if (!c.logged.empty()) {
            // The log line is waited for, not read once.
            EXPECT_TRUE(waitFor([&] { return logText().find(c.logged) != std::string::npos; })) << logText();
        }
        // None of the bad lists puts anything on the refresh queue.
        EXPECT_TRUE(received().empty());
    }
}

}  // namespace
}  // namespace svx::test
