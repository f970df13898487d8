// The web listener against real nodes on loopback: the page's files, the
// rules for hostile or foreign requests, browsing a peer through the API,
// streams with Range, a password-protected peer, and the web password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/Compression.h"
#include "data/ListWriter.h"
#include "data/Base64.h"
#include "support/FakePeer.h"
#include "support/TestKit.h"
#include "web/WebHost.h"
#include "web/WebServer.h"

namespace svx::test {
namespace {

// A host whose state the API reports back. It counts rescan requests so the tests can check which
// requests trigger one.
class StubHost : public WebHost {
public:
    LocalState localState() override {
        LocalState s;
        s.folders = {"/music"};
        s.tracks = 3;
        s.lastScan = 1700000000;
        // The quotes in the name exercise the JSON escaping checked by
        // ThisNodeShowsTheMediaServer.
        s.mediaServerName = "Selvix Vorov (\"Den\")";
        s.mediaServerState = "on at http://127.0.0.1:9200/description.xml";
        return s;
    }
    void requestRescan() override { ++rescans; }
    // The count is atomic because request handlers bump it while the test thread reads it.
    std::atomic<int> rescans{0};
};

std::string body(const std::string& answer) {
    std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Threads of this process by the name they gave themselves.
int threadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) ++n;
    }
    return n;
}

// The first row's token of a list answer: the sixth text of the first row
// (artist, title, album, node name, node key, token, then its details).
std::string firstToken(const std::string& json) {
    // The search starts after `"rows":[[`, which is 9 characters long.
    std::size_t at = json.find("\"rows\":[[");
    if (at == std::string::npos) return "";
    at += 9;
    // Each pass finds a text's opening quote, then its closing quote, and moves past it. This
    // assumes none of the first five texts contains an escaped quote.
    for (int text = 0; text < 5; ++text) at = json.find('"', json.find('"', at) + 1) + 1;
    std::size_t start = json.find('"', at) + 1;
    return json.substr(start, json.find('"', start) - start);
}

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    // A peer sharing three tracks, `settings` its own; this node knows it.
    void startPeer(const NodeSettings& settings = {}) {
        peer = std::make_unique<TestNode>(peerDir.path());
        peer->useSettings(settings);
        // A 50,000-byte pattern (byte i is i*7+3) shows any wrong offset in the range checks,
        // which all-zero bytes would hide.
        song = std::string(50000, '\0');
        for (std::size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 7 + 3);
        peer->library = {MediaItem{peerDir.write("m/a.wav", song), "Группа крови", "Кино", "Группа крови"},
                         MediaItem{peerDir.write("m/b.mp3", "bb"), "Jóga", "Björk", "Homogenic"},
                         MediaItem{peerDir.write("m/c.mp3", "cc"), "So What", "Miles Davis", "Kind of Blue"}};
        peer->start();
        ASSERT_NE(peer->serverPort(), 0);
        home = std::make_unique<TestNode>(homeDir.path());
        home->start();
        NodeRecord r;
        r.address = loopbackAddress();
        r.port = peer->serverPort();
        r.name = "Peer";
        r.trackCount = 3;
        // The record only says whether the peer asks for a password; the password itself is never
        // stored here.
        r.passwordRequired = settings.passwordEnabled;
        key = r.describeNode();
        home->nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r));
        ASSERT_TRUE(waitFor([&] { return home->knownNodes().size() == 1; }));
    }

    void startWeb(std::string password = "") {
        WebOptions o;
        o.firstPort = 19080;
        o.password = std::move(password);
        o.workers = 4;
        web = std::make_unique<WebServer>(*home, host, o);
        ASSERT_TRUE(web->start());
        hostLine = "Host: 127.0.0.1:" + std::to_string(web->port()) + "\r\n";
    }

    std::string get(const std::string& target, const std::string& headers = "") {
        return rawHttp(web->port(), "GET " + target + " HTTP/1.1\r\n" + hostLine + headers + "\r\n");
    }
    // POSTs carry X-Selvix-Page by default. Without that header the listener refuses them with
    // 403, as the rescan case shows.
    std::string post(const std::string& target, const std::string& headers = "X-Selvix-Page: 1\r\n") {
        return rawHttp(web->port(), "POST " + target + " HTTP/1.1\r\n" + hostLine + headers + "\r\n");
    }

    TempDir peerDir, homeDir;
    std::unique_ptr<TestNode> peer, home;
    StubHost host;
    std::unique_ptr<WebServer> web;  // declared last: it uses the nodes
    std::string song, key, hostLine;
};

TEST_F(WebServerTest, ServesOnlyThePagesFilesAndRefusesForeignRequests) {
    home = std::make_unique<TestNode>(homeDir.path());
    startWeb();
    std::string page = get("/");
    EXPECT_EQ(statusLine(page), "HTTP/1.1 200 OK");
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(body(page).find("<!doctype html>"), std::string::npos);
    // The request offers gzip and deflate; deflate is expected in the answer, with a smaller body
    // than the plain one.
    std::string packed = get("/app.js", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_NE(packed.find("Content-Encoding: deflate"), std::string::npos);
    EXPECT_LT(body(packed).size(), body(get("/app.js")).size());

    struct Case {
        std::string request, status;
    } cases[] = {
        {"GET /../../etc/passwd HTTP/1.1\r\n" + hostLine, "HTTP/1.1 404 Not Found"},
        {"GET /%2e%2e/CMakeLists.txt HTTP/1.1\r\n" + hostLine, "HTTP/1.1 404 Not Found"},
        {"GET /api/nothing HTTP/1.1\r\n" + hostLine, "HTTP/1.1 404 Not Found"},
        // Another site's name for this address (DNS rebinding), or none.
        {"GET /api/nodes HTTP/1.1\r\nHost: evil.example:" + std::to_string(web->port()) + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        // No Host at all: no browser (they always send one), a plain player.
        {"GET /api/nodes HTTP/1.0\r\n", "HTTP/1.1 200 OK"},
        // A form of another site cannot add the page's header.
        {"POST /api/rescan HTTP/1.1\r\n" + hostLine, "HTTP/1.1 403 Forbidden"},
        {"DELETE / HTTP/1.1\r\n" + hostLine, "HTTP/1.1 405 Method Not Allowed"},
    };
    // Each case gets the blank line that ends its head.
    for (const Case& c : cases) EXPECT_EQ(statusLine(rawHttp(web->port(), c.request + "\r\n")), c.status) << c.request;
    // The refused POST did not reach the host.
    EXPECT_EQ(host.rescans.load(), 0);
    EXPECT_EQ(statusLine(post("/api/rescan")), "HTTP/1.1 200 OK");
    EXPECT_EQ(host.rescans.load(), 1);
    // A head over the limits gets no answer, and the listener goes on.
    EXPECT_EQ(rawHttp(web->port(), "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(statusLine(get("/")), "HTTP/1.1 200 OK");
}

// A node whose page nobody opens keeps no workers for it; the first request
// starts them, and a listener that never had any stops as cleanly.
TEST_F(WebServerTest, WorkersStartWithTheFirstRequest) {
    home = std::make_unique<TestNode>(homeDir.path());
    startWeb();
    // No workers run before any request arrives.
    EXPECT_EQ(threadsNamed("WebWorker"), 0);
    EXPECT_EQ(statusLine(get("/")), "HTTP/1.1 200 OK");
    // Each names itself once it runs.
    EXPECT_TRUE(waitFor([] { return threadsNamed("WebWorker") == 4; }));
    EXPECT_EQ(statusLine(get("/api/nodes")), "HTTP/1.1 200 OK");
    EXPECT_EQ(threadsNamed("WebWorker"), 4);
    // Dropping the listener leaves no worker threads behind.
    web.reset();
    EXPECT_EQ(threadsNamed("WebWorker"), 0);

    // A listener that never served a request is started and dropped, which must work without ever
    // having had workers.
    startWeb();
    web.reset();
}

TEST_F(WebServerTest, ThisNodeShowsTheMediaServer) {
    home = std::make_unique<TestNode>(homeDir.path());
    startWeb();
    // The name's quotes come back as \" inside the JSON text.
    EXPECT_NE(body(get("/api/self")).find("\"mediaServer\":{\"name\":\"Selvix Vorov (\\\"Den\\\")\","
                                          "\"state\":\"on at http://127.0.0.1:9200/description.xml\"}"),
              std::string::npos);
}

TEST_F(WebServerTest, BrowsesAPeerAndStreamsItsTracksWithRange) {
    startPeer();
    startWeb();
    std::string nodes = body(get("/api/nodes"));
    EXPECT_NE(nodes.find("\"key\":\"" + key + "\""), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("\"online\":true"), std::string::npos);

    // The lowercase query matches the capitalised artist, so search ignores case in Cyrillic too.
    std::string list = body(get("/api/list?node=" + key + "&q=%D0%BA%D0%B8%D0%BD%D0%BE"));  // "кино"
    EXPECT_NE(list.find("\"matched\":1"), std::string::npos) << list;
    EXPECT_NE(list.find("Группа крови"), std::string::npos);
    EXPECT_EQ(list.find("fetch?fn="), std::string::npos);  // no play address, so no credentials
    const std::string token = firstToken(list);
    ASSERT_FALSE(token.empty()) << list;
    // "bjork" matches "Björk", so search also ignores the diaeresis.
    EXPECT_NE(body(get("/api/list?node=" + key + "&q=bjork")).find("\"matched\":1"), std::string::npos);
    // In descending title order with one row, the Cyrillic title is first, ahead of the Latin
    // ones.
    EXPECT_NE(body(get("/api/list?node=" + key + "&sort=title&dir=desc&limit=1")).find("Группа крови"),
              std::string::npos);

    std::string whole = get("/stream/" + key + "/" + token);
    EXPECT_EQ(statusLine(whole), "HTTP/1.1 200 OK");
    EXPECT_NE(whole.find("Content-Type: audio/wav"), std::string::npos);
    EXPECT_EQ(body(whole), song);
    std::string part = get("/stream/" + key + "/" + token, "Range: bytes=1000-\r\n");
    EXPECT_EQ(statusLine(part), "HTTP/1.1 206 Partial Content");
    // An open range from 1000 runs to the last byte, 49999, of the 50,000.
    EXPECT_NE(part.find("Content-Range: bytes 1000-49999/50000"), std::string::npos) << part.substr(0, 400);
    EXPECT_EQ(body(part), song.substr(1000));
    // A range that starts at 60000, past the 50,000 bytes, cannot be satisfied.
    EXPECT_EQ(statusLine(get("/stream/" + key + "/" + token, "Range: bytes=60000-\r\n")),
              "HTTP/1.1 416 Range Not Satisfiable");
    // Closed and suffix ranges get exactly their bytes (a phone asks 0-1 first).
    struct RangeCase {
        std::string range, contentRange;
        std::size_t first, count;
    } ranges[] = {
        {"bytes=0-1", "bytes 0-1/50000", 0, 2},
        {"bytes=300-309", "bytes 300-309/50000", 300, 10},
        {"bytes=-500", "bytes 49500-49999/50000", 49500, 500},
    };
    for (const RangeCase& c : ranges) {
        std::string answer = get("/stream/" + key + "/" + token, "Range: " + c.range + "\r\n");
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 206 Partial Content") << c.range;
        EXPECT_NE(answer.find("Content-Range: " + c.contentRange + "\r\n"), std::string::npos) << c.range;
        EXPECT_TRUE(body(answer) == song.substr(c.first, c.count)) << c.range << ": " << body(answer).size();
    }
    // HEAD, as televisions ask first: the head of a GET, no body.
    std::string head = rawHttp(web->port(), "HEAD /stream/" + key + "/" + token + " HTTP/1.1\r\n" + hostLine + "\r\n");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: 50000\r\n"), std::string::npos);
    EXPECT_EQ(body(head), "");
    // The download name comes back as a UTF-8 percent-encoded filename* in the answer head.
    std::string named = get("/stream/" + key + "/" + token + "?download=%D0%9A%D0%B8%D0%BD%D0%BE%20-%20x.wav");
    EXPECT_NE(named.find("filename*=UTF-8''%D0%9A%D0%B8%D0%BD%D0%BE%20-%20x.wav"), std::string::npos);

    // A shared playlist of the peer, as one more list.
    peer->addSharedPlaylist({peer->library[2]}, "Mix");
    ASSERT_EQ(peer->sharedPlaylists().size(), 1u);
    std::string mix = body(get("/api/list?node=" + key + "&playlist=" + peer->sharedPlaylists()[0].id));
    EXPECT_NE(mix.find("\"matched\":1"), std::string::npos) << mix;
    EXPECT_NE(mix.find("So What"), std::string::npos) << mix;

    struct Case {
        std::string target, status;
    } refused[] = {
        {"/stream/" + key + "/nosuchtoken.mp3", "HTTP/1.1 404 Not Found"},
        {"/stream/" + key + "/a%26fn=b", "HTTP/1.1 404 Not Found"},
        {"/stream/10.9.9.9:9005/" + token, "HTTP/1.1 404 Not Found"},  // not a node this one knows
        {"/stream/" + key, "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : refused) EXPECT_EQ(statusLine(get(c.target)), c.status) << c.target;
}

TEST_F(WebServerTest, APeersPasswordIsAskedForKeptByTheNodeAndNeverShown) {
    NodeSettings s;
    s.passwordEnabled = true;
    s.password = "sesame";
    startPeer(s);
    startWeb();
    // Before a password is given, the list answer only reports that one is needed.
    EXPECT_NE(body(get("/api/list?node=" + key)).find("\"status\":\"password\""), std::string::npos);
    EXPECT_EQ(body(post("/api/password?node=" + key, "X-Selvix-Page: 1\r\nX-Password: wrong\r\n")),
              "{\"accepted\":false}");
    EXPECT_EQ(body(post("/api/password?node=" + key, "X-Selvix-Page: 1\r\nX-Password: sesame\r\n")),
              "{\"accepted\":true}");
    std::string list = get("/api/list?node=" + key);
    const std::string token = firstToken(body(list));
    ASSERT_FALSE(token.empty()) << list;
    std::string stream = get("/stream/" + key + "/" + token, "Range: bytes=10-\r\n");
    EXPECT_EQ(statusLine(stream), "HTTP/1.1 206 Partial Content");
    // Neither the password nor its Basic form appears in any answer, including the all-nodes list.
    for (const std::string& answer : {list, stream, get("/api/nodes"), get("/api/list?node=all")}) {
        EXPECT_EQ(answer.find("sesame"), std::string::npos);
        EXPECT_EQ(answer.find(base64Encode("SV:sesame")), std::string::npos);
    }
}

TEST_F(WebServerTest, APeersHugeTextsAndHostileAnswersStayBounded) {
    // A peer whose tags are 60 KiB of "é" (two bytes each), whose fetch
    // answers put credentials-like headers and a bogus length in its head.
    MemoryOutStream text;
    std::string huge;
    // 30000 copies of a two-byte character make a 60,000-byte tag.
    for (int i = 0; i < 30000; ++i) huge += "\xC3\xA9";
    for (int i = 0; i < 300; ++i) writeListEntry(text, "t" + std::to_string(i) + ".mp3", huge, huge, huge);
    MemoryInStream in(text.take());
    MemoryOutStream packed;
    // compressStream returns 0 on success.
    ASSERT_EQ(compressStream(in, packed, [](const std::string&) {}), 0);
    const std::string listBody = packed.take();
    test::FakePeer fake([&](const std::string& line) {
        // Every request but /list gets a reply whose head carries cookie, auth and bogus length
        // headers.
        if (line.starts_with("GET /list")) return test::FakeReply::answer("HTTP/1.1 200 OK\r\n\r\n" + listBody);
        return test::FakeReply::answer("HTTP/1.1 200 OK\r\nSet-Cookie: pw=sesame\r\nContent-Length: 12abc\r\n"
                                       "WWW-Authenticate: Basic\r\n\r\nbytes");
    });
    home = std::make_unique<TestNode>(homeDir.path());
    home->start();
    NodeRecord r;
    r.address = loopbackAddress();
    r.port = fake.port();
    r.name = "Hostile";
    key = r.describeNode();
    home->nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r));
    ASSERT_TRUE(waitFor([&] { return home->knownNodes().size() == 1; }));
    startWeb();

    // The huge limit asks for all rows; the answer is capped as checked below.
    std::string window = body(get("/api/list?node=" + key + "&limit=100000"));
    EXPECT_NE(window.find("\"matched\":300"), std::string::npos) << window.substr(0, 200);
    // 500 rows at most, each text cut at 1024 bytes on a character boundary.
    EXPECT_LT(window.size(), 500u * 4 * 1100);
    // A C3 byte right before a closing quote would be a two-byte character cut in half.
    EXPECT_EQ(window.find("\xC3\""), std::string::npos);
    std::string queue = body(get("/api/tracks?node=" + key));
    // The queue answer stays under 16 MiB plus slack for a few texts.
    EXPECT_LT(queue.size(), (16u << 20) + 8 * 1100);

    std::string stream = get("/stream/" + key + "/t1.mp3");
    EXPECT_EQ(statusLine(stream), "HTTP/1.1 200 OK");
    EXPECT_EQ(stream.find("Set-Cookie"), std::string::npos);
    EXPECT_EQ(stream.find("WWW-Authenticate"), std::string::npos);
    // The peer's Set-Cookie, WWW-Authenticate and malformed Content-Length headers are not passed
    // on, yet its body still is.
    EXPECT_EQ(stream.find("12abc"), std::string::npos);
    EXPECT_EQ(body(stream), "bytes");
}

TEST_F(WebServerTest, AWebPasswordGuardsEveryRequest) {
    home = std::make_unique<TestNode>(homeDir.path());
    startWeb("open sesame");
    std::string refused = get("/");
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(refused.find("WWW-Authenticate: Basic"), std::string::npos);
    EXPECT_EQ(statusLine(get("/", "Authorization: Basic " + base64Encode("x:wrong") + "\r\n")),
              "HTTP/1.1 401 Unauthorized");
    // Any user name is accepted as long as the password matches.
    EXPECT_EQ(statusLine(get("/", "Authorization: Basic " + base64Encode("any:open sesame") + "\r\n")),
              "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace svx::test
