// The web listener with peers of ours and older ones: the track details a
// peer gives merged into the rows and albums, its covers passed through with
// the browser's caching, and only cover keys ever reaching it. The peers
// are scripted on loopback.
#include <gtest/gtest.h>

#include "data/Base64.h"
#include "data/Compression.h"
#include "data/ListWriter.h"
#include "data/PasswordStore.h"
#include "data/TrackInfo.h"
#include "support/FakePeer.h"
#include "support/TestKit.h"
#include "web/WebHost.h"
#include "web/WebServer.h"

namespace svx::test {
namespace {

// A host with one folder, zero counts and no media server; rescan requests are ignored.
class StubHost : public WebHost {
public:
    LocalState localState() override { return LocalState{{"/music"}, 0, 0, false, "", ""}; }
    void requestRescan() override {}
};

// An answer with no blank line after its head counts as having an empty body.
std::string body(const std::string& answer) {
    std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// COVER is the 32-character key that the details give t1 and t2. JUNK_COVER and HUGE_COVER are
// keys the script answers with a non-JPEG and an oversized reply.
const std::string COVER = "0123456789abcdef0123456789abcdef";
const std::string JUNK_COVER = "ffffffffffffffff";
const std::string HUGE_COVER = "eeeeeeeeeeeeeeee";
// The first four bytes are the JPEG start marker, so this reply passes as a JPEG.
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "a small picture";

// This builds the compressed form that peers send for lists; the progress callback is ignored.
std::string packed(std::string text) {
    MemoryInStream in(std::move(text));
    MemoryOutStream out;
    compressStream(in, out, [](const std::string&) {});
    return out.take();
}

// t2 comes before t1, so the list order (Jóga, Hunter) is the reverse of their track numbers (2,
// 1). The tests use this to tell details-driven order from list order.
std::string listBody() {
    MemoryOutStream text;
    // Listed out of order, as a scan may list them.
    writeListEntry(text, "t2.mp3", "Jóga", "Björk", "Homogenic");
    writeListEntry(text, "t1.mp3", "Hunter", "Björk", "Homogenic");
    writeListEntry(text, "t3.mp3", "So What", "Miles Davis", "Kind of Blue");
    return packed(text.take());
}

// A playlist of one track of a node sharing 103, whose details name the
// other 100 first.
std::string playlistBody() {
    MemoryOutStream text;
    writeListEntry(text, "t3.mp3", "So What", "Miles Davis", "Kind of Blue");
    return packed(text.take());
}
// This is a raw details text of 101 lines with t3 last, so its details sit after 100 filler
// entries that name no track in the playlist.
std::string manyDetailsBody() {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "f" + std::to_string(i) + ".mp3\t1\t1\t2000\t1000\t\tFiller\n";
    text += "t3.mp3\t1\t1\t1959\t545000\t\tJazz\n";
    return packed(text);
}

// Homogenic's two lengths add up to 255000 + 305000 = 560000 ms, the album length the tests
// expect. t3 has an empty cover key.
std::string detailsBody() {
    TrackInfoMap info;
    info["t1.mp3"] = TrackInfo{1, 1, 1997, 255000, "Electronic", COVER};
    info["t2.mp3"] = TrackInfo{2, 1, 1997, 305000, "Electronic", COVER};
    info["t3.mp3"] = TrackInfo{1, 1, 1959, 545000, "Jazz", ""};
    return encodeTrackInfoBody(info);
}

// A peer of ours, an older one (404 to what it does not know), or one that
// sends what is no details body.
enum class PeerKind { Ours, Older, Garbled, ManyDetails };

// The lambda captures by value because the fake peer calls it after script returns. The checks run
// in order. Every kind answers /list and the playlist. ManyDetails is handled before the Older
// check. Older answers 404 to everything else. Garbled only spoils /trackinfo, so its covers still
// come back.
FakePeer::Script script(PeerKind kind) {
    const std::string list = listBody(), details = detailsBody();
    return [=](const std::string& line) {
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
        const std::string notFound = "HTTP/1.1 404 Not Found\r\n\r\n";
        if (line.starts_with("GET /list")) return FakeReply::answer(ok + list);
        if (line.starts_with("GET /playlist?id=mix")) return FakeReply::answer(ok + playlistBody());
        if (kind == PeerKind::ManyDetails && line.starts_with("GET /trackinfo"))
            return FakeReply::answer(ok + manyDetailsBody());
        if (kind == PeerKind::Older) return FakeReply::answer(notFound);
        if (line.starts_with("GET /trackinfo"))
            return FakeReply::answer(ok + (kind == PeerKind::Garbled ? std::string("not zlib at all") : details));
        if (line.starts_with("GET /art?id=" + COVER + "&size="))
            return FakeReply::answer("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(JPEG.size()) + "\r\n\r\n" + JPEG);
        if (line.starts_with("GET /art?id=" + HUGE_COVER))
            return FakeReply::answer(ok + std::string("\xFF\xD8\xFF", 3) + std::string(3u << 20, 'x'));
        if (line.starts_with("GET /art?id=" + JUNK_COVER))
            return FakeReply::answer(ok + "<svg onload=alert(1)>");
        return FakeReply::answer(notFound);
    };
}

class WebPeerDetailsTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    // By default the peer claims 3 tracks, matching listBody. Any password is stored under the
    // node's key before the node is added, so the first requests already carry it.
    void start(PeerKind kind, const std::string& password = "", int shares = 3) {
        fake = std::make_unique<FakePeer>(script(kind));
        home = std::make_unique<TestNode>(homeDir.path());
        home->start();
        NodeRecord r;
        r.address = loopbackAddress();
        r.port = fake->port();
        r.name = "Peer";
        r.trackCount = shares;
        r.passwordRequired = !password.empty();
        key = r.describeNode();
        if (!password.empty()) home->passwords().setPassword(key, password, false);
        home->nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r));
        // Waiting until home knows exactly one node ensures the web API can resolve `key` before
        // the listener starts.
        ASSERT_TRUE(waitFor([&] { return home->knownNodes().size() == 1; }));
        WebOptions o;
        o.firstPort = 19180;
        o.workers = 4;
        web = std::make_unique<WebServer>(*home, host, o);
        ASSERT_TRUE(web->start());
        // The Host header names the listener's actual port; requests carrying another site's name
        // are refused.
        hostLine = "Host: 127.0.0.1:" + std::to_string(web->port()) + "\r\n";
    }

    std::string get(const std::string& target, const std::string& headers = "") {
        return rawHttp(web->port(), "GET " + target + " HTTP/1.1\r\n" + hostLine + headers + "\r\n");
    }
    // Each bool from starts_with adds 0 or 1, so this counts the peer's request lines that begin
    // with `prefix`.
    std::size_t peerRequests(const std::string& prefix) {
        std::size_t n = 0;
        for (const std::string& l : fake->requestLines()) n += l.starts_with(prefix);
        return n;
    }

    TempDir homeDir;
    std::unique_ptr<FakePeer> fake;
    std::unique_ptr<TestNode> home;
    StubHost host;
    std::unique_ptr<WebServer> web;
    // key is describeNode() of the added record; the API takes it as node= and the stream paths as
    // their node part.
    std::string key, hostLine;
};

TEST_F(WebPeerDetailsTest, APeersDetailsReachTheRowsAndItsAlbumsPlayInTrackOrder) {
    start(PeerKind::Ours);
    // Rows: ..., token, track, disc, year, genre, length, cover.
    std::string list = body(get("/api/list?node=" + key + "&sort=length"));
    // The trailing fields of the row come from t1's details: track 1, disc 1, 1997, Electronic,
    // 255000 ms, COVER.
    EXPECT_NE(list.find(R"(["Björk","Hunter","Homogenic","Peer",")" + key +
                        R"(","t1.mp3",1,1,1997,"Electronic",255000,")" + COVER + "\"]"),
              std::string::npos)
        << list;
    // By length: Hunter, Jóga, So What.
    EXPECT_LT(list.find("Hunter"), list.find("Jóga"));
    EXPECT_LT(list.find("Jóga"), list.find("So What"));

    std::string albums = body(get("/api/albums?node=" + key));
    EXPECT_NE(albums.find("\"total\":2"), std::string::npos) << albums;
    // The album row counts 2 tracks with 560000 ms in all, takes COVER from its tracks and 1997 as
    // its year.
    EXPECT_NE(albums.find(R"(["Homogenic","Björk","Peer",")" + key + "\",\"" + COVER + "\",2,560000,0,1997,"),
              std::string::npos)
        << albums;
    // "Album" on a track: its album, in track order, with its whole length.
    std::string album = body(get("/api/album?node=" + key + "&token=t2.mp3"));
    EXPECT_NE(album.find("\"durationMs\":560000"), std::string::npos) << album;
    // Hunter (track 1) comes before Jóga (track 2) even though the list names Jóga first.
    EXPECT_LT(album.find("Hunter"), album.find("Jóga")) << album;
    EXPECT_EQ(album.find("So What"), std::string::npos);
    // An unknown token or album id gives 404, not an empty album.
    EXPECT_EQ(statusLine(get("/api/album?node=" + key + "&token=none.mp3")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(get("/api/album?node=" + key + "&id=nothing")), "HTTP/1.1 404 Not Found");
}

TEST_F(WebPeerDetailsTest, APlaylistKeepsTheDetailsOfItsTracksWhereverTheNodeListsThem) {
    // The node claims 103 tracks, the 100 fillers plus three, matching manyDetailsBody's count.
    start(PeerKind::ManyDetails, "", 103);
    std::string mix = body(get("/api/list?node=" + key + "&playlist=mix"));
    // t3's details are found even though they come 101st in the details body.
    EXPECT_NE(mix.find(R"("t3.mp3",1,1,1959,"Jazz",545000,""])"), std::string::npos) << mix;
}

TEST_F(WebPeerDetailsTest, CoversPassThroughToBeKeptByTheBrowserAndOnlyCoverKeysReachThePeer) {
    start(PeerKind::Ours);
    const std::string target = "/api/art?node=" + key + "&id=" + COVER + "&size=96";
    std::string art = get(target);
    EXPECT_EQ(statusLine(art), "HTTP/1.1 200 OK");
    EXPECT_NE(art.find("Content-Type: image/jpeg"), std::string::npos);
    // The ETag is built from the cover key and size, so a different size is a different browser
    // entry.
    EXPECT_NE(art.find("ETag: \"" + COVER + "-96\""), std::string::npos) << art;
    EXPECT_NE(art.find("max-age="), std::string::npos);
    EXPECT_EQ(art.find("no-store"), std::string::npos);
    EXPECT_EQ(body(art), JPEG);
    // The trailing space in the prefix keeps size=96 from also counting a longer size value.
    EXPECT_EQ(peerRequests("GET /art?id=" + COVER + "&size=96 "), 1u);
    // The browser's copy is the one: no second request to the peer.
    std::string again = get(target, "If-None-Match: \"" + COVER + "-96\"\r\n");
    // A matching If-None-Match is answered 304 without asking the peer, so the count of /art
    // requests stays at one.
    EXPECT_EQ(statusLine(again), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(body(again), "");
    EXPECT_EQ(peerRequests("GET /art"), 1u);

    struct Case {
        std::string query, status;
    } cases[] = {
        {"id=" + COVER + "&size=512", "HTTP/1.1 200 OK"},
        {"id=0123456789abcdee&size=96", "HTTP/1.1 404 Not Found"},  // the peer has none
        {"id=" + JUNK_COVER + "&size=96", "HTTP/1.1 502 Bad Gateway"},  // not a JPEG: never handed on
        {"id=" + HUGE_COVER + "&size=96", "HTTP/1.1 504 Gateway Timeout"},  // beyond any thumbnail: not read on
        {"id=../../etc/passwd&size=96", "HTTP/1.1 400 Bad Request"},
        {"id=0123456789ABCDEF&size=96", "HTTP/1.1 400 Bad Request"},
        {"id=0123456789abcde&size=96", "HTTP/1.1 400 Bad Request"},  // too short
        {"id=" + COVER + "%26size=96%0D%0AX:&size=96", "HTTP/1.1 400 Bad Request"},
        {"id=" + COVER + "&size=100", "HTTP/1.1 400 Bad Request"},
        {"id=" + COVER, "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusLine(get("/api/art?node=" + key + "&" + c.query)), c.status) << c.query;
    // A node this one does not know gives 404 without touching the fake peer.
    EXPECT_EQ(statusLine(get("/api/art?node=10.9.9.9:9005&id=" + COVER + "&size=96")), "HTTP/1.1 404 Not Found");
    // Every /art line the peer saw is one of the five forwarded forms, sent as HTTP/1.0. No
    // malformed id, injected text or disallowed size got through.
    for (const std::string& line : fake->requestLines()) {
        if (!line.starts_with("GET /art")) continue;
        EXPECT_TRUE(line == "GET /art?id=" + COVER + "&size=96 HTTP/1.0" ||
                    line == "GET /art?id=" + COVER + "&size=512 HTTP/1.0" ||
                    line == "GET /art?id=0123456789abcdee&size=96 HTTP/1.0" ||
                    line == "GET /art?id=" + JUNK_COVER + "&size=96 HTTP/1.0" ||
                    line == "GET /art?id=" + HUGE_COVER + "&size=96 HTTP/1.0")
            << line;
    }
}

TEST_F(WebPeerDetailsTest, APeerWithAPasswordIsAskedForItsDetailsAndCoversWithIt) {
    start(PeerKind::Ours, "sesame");
    EXPECT_NE(body(get("/api/list?node=" + key)).find("255000"), std::string::npos);
    EXPECT_EQ(statusLine(get("/api/art?node=" + key + "&id=" + COVER + "&size=96")), "HTTP/1.1 200 OK");
    // The credentials use the user name SV with the node's stored password.
    const std::string auth = "Authorization: Basic " + base64Encode("SV:sesame");
    for (const FakeRequest& r : fake->requests()) {
        if (r.line.starts_with("GET /trackinfo") || r.line.starts_with("GET /art")) {
            EXPECT_NE(r.head.find(auth), std::string::npos) << r.head;
        }
    }
    // Details were fetched once, although the list and a cover were both requested.
    EXPECT_EQ(peerRequests("GET /trackinfo"), 1u);
}

TEST_F(WebPeerDetailsTest, AnOlderPeerOrGarbledDetailsStillBrowseAsBefore) {
    // Each kind gets a fresh peer, node and listener. The resets at the end drop the listener
    // first, because it uses the node.
    for (PeerKind kind : {PeerKind::Older, PeerKind::Garbled}) {
        start(kind);
        std::string list = body(get("/api/list?node=" + key));
        EXPECT_NE(list.find("\"matched\":3"), std::string::npos) << list;
        // With no usable details, each detail field falls back to 0 or "".
        EXPECT_NE(list.find(R"("t1.mp3",0,0,0,"",0,""])"), std::string::npos) << list;
        // Its albums still open, in the order it lists them.
        std::string album = body(get("/api/album?node=" + key + "&token=t1.mp3"));
        // Without track numbers the album keeps list order, so Jóga (listed first) precedes
        // Hunter.
        EXPECT_LT(album.find("Jóga"), album.find("Hunter")) << album;
        // An older peer answers 404 to /art as well. A garbled details body still leaves the
        // peer's covers reachable.
        EXPECT_EQ(statusLine(get("/api/art?node=" + key + "&id=" + COVER + "&size=96")),
                  kind == PeerKind::Older ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK");
        web.reset();
        home.reset();
        fake.reset();
    }
}

}  // namespace
}  // namespace svx::test
