// The media server's listener against real nodes on loopback: browsing a
// node with three peers down to a track, search, paging, who is shown and
// who is not, streams with exact ranges and HEAD, the SOAP errors, the
// device half's hooks, hostile control points, and what our own peers say
// of their tracks beyond the list (numbers, genres, years, lengths, covers).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "client/RemoteFetch.h"
#include "data/ListParser.h"
#include "data/PasswordStore.h"
#include "data/TrackInfo.h"
#include "platform/Stream.h"
#include "dlna/MediaHttp.h"
#include "platform/Error.h"
#include "platform/TcpStream.h"
#include "support/SoapClient.h"
#include "support/TestKit.h"

namespace svx::test {
namespace {

const std::string CDS = "urn:schemas-upnp-org:service:ContentDirectory:1";
const std::string CMS = "urn:schemas-upnp-org:service:ConnectionManager:1";

// Takes everything after the first blank line, so "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxyz" gives
// "xyz". An answer that never finishes its head gives "", so a cut connection reads as an empty
// body.
std::string body(const std::string& answer) {
    std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}
// With no CRLF at all, find gives npos and substr returns the whole answer. That is how a bare
// status line read by TcpStream::line still compares equal.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A peer of ours that tells what it knows of its tracks, keyed by title:
// its /trackinfo names them by the tokens of the list it published.
class DetailedNode : public TestNode {
public:
    // The map is moved into a const member and only read after this point, by trackInfoBody on the
    // node's threads.
    DetailedNode(const std::string& dir, std::map<std::string, TrackInfo> byTitle)
        : TestNode(dir), byTitle_(std::move(byTitle)) {}
    // Its threads call this class's overrides: they end before it does.
    ~DetailedNode() override {
        stop();
        shutdownThreads();
    }
    // Re-reads and re-parses the list file this node published on every request. Each track whose
    // title is a key of byTitle_ is given that TrackInfo under the track's list token. Tracks with
    // other titles are left out of the body, and two tracks sharing a title both get the same
    // details.
    std::shared_ptr<const std::string> trackInfoBody() override {
        TrackInfoMap info;
        parseTrackListInPieces(readFile(listFilePath()), "", receivedListLimits(),
                               [&](std::shared_ptr<const TrackList> piece) {
                                   for (std::size_t i = 0; i < piece->size(); ++i) {
                                       // Titles are copied into std::string because byTitle_ is
                                       // keyed by std::string. The token is copied the same way
                                       // for the TrackInfoMap key.
                                       auto it = byTitle_.find(std::string((*piece)[i].title));
                                       if (it != byTitle_.end()) info[std::string((*piece)[i].token)] = it->second;
                                   }
                                   // Returns true for every piece, so the parser is never told to
                                   // stop early.
                                   return true;
                               });
        return std::make_shared<const std::string>(encodeTrackInfoBody(info));
    }

private:
    // Keyed by title, not by token: the tests know titles, while tokens exist only once the list
    // is written.
    const std::map<std::string, TrackInfo> byTitle_;
};

// Used as the cover file's name stem under art/, as the key each detailed track names, and in the
// art URL and ETag the last test expects.
const std::string ART_KEY = "0123456789abcdef0123456789abcdef";
// The exact bytes the /art route must return, compared whole in the last test.
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "a small cover";

// node is declared after dir, so it is destroyed first, while its folder still exists. key is what
// the tests put after "N" in object ids and after /media/ and /art/ in URLs.
struct Peer {
    TempDir dir;
    std::unique_ptr<TestNode> node;
    std::string key;
};

class MediaHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        // Byte i is i*7+3 truncated to a char, so byte 0 is 3, byte 1 is 10 and byte 100 is 703
        // mod 256 = 191. Neighbouring bytes always differ by 7, so a range off by one byte shows
        // up in the body comparison.
        song = std::string(50000, '\0');
        for (std::size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 7 + 3);
        // homeDir is declared before home, so the home node is destroyed before its folder.
        home = std::make_unique<TestNode>(homeDir.path());
    }

    // A peer sharing `library` (paths relative to its folder, written with
    // `song`), known to the home node.
    // With `details`, a peer of ours that tells them (and has the cover
    // ART_KEY); without, an older one that answers 404 to /trackinfo.
    Peer& addPeer(const std::string& name, const std::vector<MediaItem>& items, const NodeSettings& settings = {},
                  const std::map<std::string, TrackInfo>& details = {}) {
        auto p = std::make_unique<Peer>();
        // Without details the peer is a plain TestNode; the last test relies on it having no track
        // details and no cover.
        if (details.empty()) {
            p->node = std::make_unique<TestNode>(p->dir.path());
        } else {
            p->node = std::make_unique<DetailedNode>(p->dir.path(), details);
            p->node->artDir = p->dir.path() + "/art";
            // The file name is ART_KEY followed by "-96.jpg"; the "-96" part comes back in the
            // ETag checked later.
            p->dir.write("art/" + ART_KEY + "-96.jpg", JPEG);
        }
        p->node->useSettings(settings);
        for (const MediaItem& i : items)
            p->node->library.push_back({p->dir.write(i.location, song), i.title, i.artist, i.album});
        p->node->start();
        EXPECT_NE(p->node->serverPort(), 0);
        // The record carries what the home node is told of the peer; passwordRequired follows the
        // peer's own settings.
        NodeRecord r;
        r.address = loopbackAddress();
        r.port = p->node->serverPort();
        r.name = name;
        r.trackCount = static_cast<int>(items.size());
        r.passwordRequired = settings.passwordEnabled;
        // The key is computed from the record alone, before the record is posted.
        p->key = r.describeNode();
        const std::size_t before = home->knownNodes().size();
        home->nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, r));
        // Waits until the add has been handled, so a browse right after cannot miss the peer. The
        // count is taken before posting, which keeps this correct when the home already knows
        // other nodes.
        EXPECT_TRUE(waitFor([&] { return home->knownNodes().size() == before + 1; }));
        peers.push_back(std::move(p));
        // The Peer lives behind a unique_ptr, so the returned reference stays valid as later
        // addPeer calls grow the vector.
        return *peers.back();
    }

    void startServer() {
        // Starts the home only once: the super-list test starts it itself and then calls this
        // repeatedly with new settings.
        if (home->serverPort() == 0) home->start();
        MediaServerHooks hooks;
        // Only the description path gets a body; every other path returns nullopt, which the
        // device-half test sees as 404.
        hooks.document = [](std::string_view path) -> std::optional<std::string> {
            if (path == DLNA_DESCRIPTION_PATH) return std::string("<root>description</root>");
            return std::nullopt;
        };
        // The hook runs on the server's side, so it appends under eventsMutex; the test takes the
        // same lock before reading events. The header with a line break is checked later to be
        // dropped from the answer.
        hooks.event = [this](const EventRequest& e) {
            std::lock_guard lock(eventsMutex);
            events.push_back(e);
            return EventAnswer{200, {{"SID", "uuid:test-1"}, {"TIMEOUT", "Second-1800"}, {"Bad\r\nX", "y"}}};
        };
        MediaHttpOptions o;
        // Listens on loopback only, trying ports from firstPort.
        o.addresses = {loopbackAddress()};
        o.firstPort = 19200;
        server = std::make_unique<MediaHttp>(*home, o, hooks);
        ASSERT_TRUE(server->start());
    }

    std::string soap(const std::string& action, const std::vector<std::pair<std::string, std::string>>& args,
                     const std::string& service = CDS) {
        // Only the two service URNs above are used, so any service other than CDS goes to the
        // ConnectionManager control path.
        const std::string path = service == CDS ? "/control/ContentDirectory" : "/control/ConnectionManager";
        return rawHttp(server->port(), soapPost(server->port(), path, service, action, soapBody(service, action, args)));
    }
    // Browse's Result (the DIDL-Lite document), with the counts.
    struct Page {
        std::string status, didl;
        // -1 means the element was absent, as in a fault answer, and so differs from a real count
        // of 0.
        int returned = -1, total = -1;
        std::vector<std::string> ids, titles;
    };
    // A count of 0 asks for everything; the paging test shows the server still caps one answer at
    // 1000.
    Page browse(const std::string& id, const std::string& flag = "BrowseDirectChildren", int start = 0,
                int count = 0, const std::string& sort = "") {
        return pageOf(soap("Browse", {{"ObjectID", id},
                                      {"BrowseFlag", flag},
                                      {"Filter", "*"},
                                      {"StartingIndex", std::to_string(start)},
                                      {"RequestedCount", std::to_string(count)},
                                      {"SortCriteria", sort}}));
    }
    Page search(const std::string& id, const std::string& criteria, int start = 0, int count = 0) {
        return pageOf(soap("Search", {{"ContainerID", id},
                                      {"SearchCriteria", criteria},
                                      {"Filter", "*"},
                                      {"StartingIndex", std::to_string(start)},
                                      {"RequestedCount", std::to_string(count)},
                                      {"SortCriteria", ""}}));
    }
    static Page pageOf(const std::string& answer) {
        Page p;
        p.status = statusLine(answer);
        std::string b = body(answer);
        p.didl = xmlElement(b, "Result");
        std::string n = xmlElement(b, "NumberReturned"), t = xmlElement(b, "TotalMatches");
        // stoi runs only on non-empty text, so a fault answer leaves the -1 defaults.
        if (!n.empty()) p.returned = std::stoi(n);
        if (!t.empty()) p.total = std::stoi(t);
        // ids and titles are read in document order and paired by index in childNamed. This
        // assumes each object carries exactly one id and one dc:title.
        p.ids = xmlAttributes(p.didl, "id");
        p.titles = xmlElements(p.didl, "dc:title");
        return p;
    }
    // The id of the child of `parent` titled `title`, "" when none.
    std::string childNamed(const std::string& parent, const std::string& title) {
        // If parent is "", the browse finds no titles and this returns "" too. A chain of
        // childNamed calls therefore needs only one check at its end.
        Page p = browse(parent);
        for (std::size_t i = 0; i < p.titles.size() && i < p.ids.size(); ++i)
            if (p.titles[i] == title) return p.ids[i];
        return "";
    }
    std::string get(const std::string& url, const std::string& headers = "", const std::string& method = "GET") {
        // http://127.0.0.1:PORT/media/...
        std::size_t path = url.find('/', 7);
        return rawHttp(server->port(), method + " " + url.substr(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    }

    std::string song;
    TempDir homeDir;
    std::unique_ptr<TestNode> home;
    // Peers are destroyed after server (declared later) and before home and homeDir.
    std::vector<std::unique_ptr<Peer>> peers;
    std::mutex eventsMutex;
    std::vector<EventRequest> events;  // guarded by eventsMutex
    std::unique_ptr<MediaHttp> server;  // declared last: it uses the nodes
};

TEST_F(MediaHttpTest, BrowsesANodeWithThreePeersDownToATrackAndPlaysIt) {
    addPeer("Kitchen", {{"a.mp3", "Jóga", "Björk", "Homogenic"}, {"b.mp3", "Hunter", "Björk", "Homogenic"}});
    addPeer("Study", {{"c.flac", "So What", "Miles Davis", "Kind of Blue"}});
    addPeer("Attic", {{"d.ogg", "Kino", "Кино", "Группа крови"}});
    startServer();

    Page root = browse("0");
    EXPECT_EQ(root.status, "HTTP/1.1 200 OK");
    // All nodes, this node (no password, an empty list) and the three peers.
    EXPECT_EQ(root.total, 5) << root.didl;
    // "All nodes" is expected first, ahead of the node containers.
    EXPECT_EQ(root.titles.front(), "All nodes");
    for (const char* name : {"Kitchen", "Study", "Attic"})
        EXPECT_NE(std::find(root.titles.begin(), root.titles.end(), name), root.titles.end()) << name;

    const std::string kitchen = childNamed("0", "Kitchen");
    ASSERT_FALSE(kitchen.empty());
    const std::string artists = childNamed(kitchen, "Artists");
    const std::string bjork = childNamed(artists, "Björk");
    const std::string album = childNamed(bjork, "Homogenic");
    // The dump of the artist's children shows where the Kitchen, Artists, Björk, Homogenic chain
    // broke.
    ASSERT_FALSE(album.empty()) << browse(bjork).didl;
    Page tracks = browse(album);
    ASSERT_EQ(tracks.total, 2);
    EXPECT_NE(tracks.didl.find("<upnp:class>object.item.audioItem.musicTrack</upnp:class>"), std::string::npos);
    EXPECT_NE(tracks.didl.find("<upnp:artist>Björk</upnp:artist>"), std::string::npos);
    EXPECT_NE(tracks.didl.find("<dc:creator>Björk</dc:creator>"), std::string::npos);
    EXPECT_NE(tracks.didl.find("<upnp:album>Homogenic</upnp:album>"), std::string::npos);
    std::vector<std::string> info = xmlAttributes(tracks.didl, "protocolInfo");
    ASSERT_FALSE(info.empty());
    // rfind with position 0 is a starts-with test: the MIME type must follow "http-get:*:"
    // directly.
    EXPECT_EQ(info[0].rfind("http-get:*:audio/mpeg:", 0), 0u) << info[0];
    EXPECT_NE(info[0].find("DLNA.ORG_OP=01"), std::string::npos);

    // The track's own metadata names its parent and plays.
    Page item = browse(tracks.ids[0], "BrowseMetadata");
    EXPECT_EQ(item.total, 1);
    const std::string url = xmlElement(item.didl, "res");
    ASSERT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(server->port()) + "/media/", 0), 0u) << url;
    std::string whole = get(url);
    EXPECT_EQ(statusLine(whole), "HTTP/1.1 200 OK");
    EXPECT_NE(whole.find("Content-Type: audio/mpeg"), std::string::npos);
    // Compares with == rather than EXPECT_EQ, so a failure prints only the size and not 50000
    // bytes.
    EXPECT_TRUE(body(whole) == song) << body(whole).size() << " bytes";

    // "All nodes": Artists, Albums, All tracks over every list.
    Page all = browse("A");
    EXPECT_EQ(all.titles, (std::vector<std::string>{"Artists", "Albums", "All tracks"}));
    // Four tracks: 2 from Kitchen, 1 from Study, 1 from Attic. The three albums are Homogenic,
    // Kind of Blue and Группа крови.
    EXPECT_EQ(browse(childNamed("A", "All tracks")).total, 4);
    EXPECT_EQ(browse(childNamed("A", "Albums")).total, 3);
    // Ascending by title in byte order puts Hunter, Jóga, Kino, So What. Descending gives So What,
    // Kino, Jóga, Hunter; starting at 1 with a count of 2 leaves Kino and Jóga.
    EXPECT_EQ(browse("A/t", "BrowseDirectChildren", 0, 0, "+dc:title").titles,
              (std::vector<std::string>{"Hunter", "Jóga", "Kino", "So What"}));
    EXPECT_EQ(browse("A/t", "BrowseDirectChildren", 1, 2, "-dc:title").titles,
              (std::vector<std::string>{"Kino", "Jóga"}));

    // Expecting 2 means "bjork" matches "Björk" in both Kitchen tracks.
    Page found = search("0", "upnp:class derivedfrom \"object.item.audioItem\" and upnp:artist contains \"bjork\"");
    EXPECT_EQ(found.total, 2) << found.didl;
    // One match each: "so what" equals "So What" across case, and "КРОВИ" is found in "Группа
    // крови".
    EXPECT_EQ(search("0", "dc:title = \"so what\" or upnp:album contains \"КРОВИ\"").total, 2);
    // Search never returns containers, so asking for object.container finds nothing.
    EXPECT_EQ(search("0", "upnp:class derivedfrom \"object.container\"").total, 0);
}

TEST_F(MediaHttpTest, TracksStreamWithExactRangesHeadAndDlnaHeaders) {
    addPeer("Kitchen", {{"a.wav", "Tone", "Someone", "Tones"}});
    startServer();
    // "A/t" is the All tracks container of All nodes, the same one childNamed reaches by title in
    // the first test.
    const std::string url = xmlElement(browse("A/t").didl, "res");
    ASSERT_FALSE(url.empty());

    struct Case {
        std::string range, status, contentRange;
        // first and count give the slice of song the body must equal; a count of 0 skips the body
        // check.
        std::size_t first, count;
    } cases[] = {
        {"bytes=0-1", "HTTP/1.1 206 Partial Content", "bytes 0-1/50000", 0, 2},
        {"bytes=100-199", "HTTP/1.1 206 Partial Content", "bytes 100-199/50000", 100, 100},
        {"bytes=49990-60000", "HTTP/1.1 206 Partial Content", "bytes 49990-49999/50000", 49990, 10},
        {"bytes=1000-", "HTTP/1.1 206 Partial Content", "bytes 1000-49999/50000", 1000, 49000},
        {"bytes=-500", "HTTP/1.1 206 Partial Content", "bytes 49500-49999/50000", 49500, 500},
        {"bytes=-90000", "HTTP/1.1 206 Partial Content", "bytes 0-49999/50000", 0, 50000},
        {"bytes=0-1,5-6", "HTTP/1.1 200 OK", "", 0, 50000},
        {"bytes=60000-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */50000", 0, 0},
        {"bytes=-0", "HTTP/1.1 416 Range Not Satisfiable", "bytes */50000", 0, 0},
    };
    for (const Case& c : cases) {
        std::string answer = get(url, "Range: " + c.range + "\r\n");
        EXPECT_EQ(statusLine(answer), c.status) << c.range;
        // Content-Range is checked only where a case names one; the 200 case does not check that
        // it is absent.
        if (!c.contentRange.empty()) {
            EXPECT_NE(answer.find("Content-Range: " + c.contentRange + "\r\n"), std::string::npos)
                << c.range << answer.substr(0, 300);
        }
        if (c.count > 0) {
            const std::string got = body(answer);
            EXPECT_TRUE(got == song.substr(c.first, c.count)) << c.range << ": " << got.size() << " bytes";
        }
    }

    // HEAD with a range answers like GET (206 with Content-Length 2) but with no body. The DLNA
    // headers come back because they were asked for.
    std::string head = get(url, "Range: bytes=0-1\r\ntransferMode.dlna.org: Streaming\r\ngetcontentFeatures.dlna.org: 1\r\n", "HEAD");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 206 Partial Content");
    EXPECT_NE(head.find("Content-Length: 2\r\n"), std::string::npos);
    EXPECT_NE(head.find("transferMode.dlna.org: Streaming\r\n"), std::string::npos);
    EXPECT_NE(head.find("contentFeatures.dlna.org: DLNA.ORG_OP=01;"), std::string::npos);
    EXPECT_EQ(body(head), "");
    std::string plain = get(url);
    // Without getcontentFeatures.dlna.org in the request, contentFeatures.dlna.org stays out of
    // the answer.
    EXPECT_EQ(plain.find("contentFeatures.dlna.org"), std::string::npos);

    struct Refused {
        std::string path, status;
    } refused[] = {
        {"/media/" + peers[0]->key + "/nosuch.mp3", "HTTP/1.1 404 Not Found"},
        {"/media/" + peers[0]->key + "/a%26fn=b", "HTTP/1.1 404 Not Found"},
        {"/media/10.9.9.9:9005/x.mp3", "HTTP/1.1 404 Not Found"},
        {"/media/" + peers[0]->key, "HTTP/1.1 404 Not Found"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(statusLine(rawHttp(server->port(), "GET " + r.path + " HTTP/1.1\r\n\r\n")), r.status) << r.path;
    // Streams accept GET and HEAD; a POST to the same path gets 405.
    EXPECT_EQ(statusLine(rawHttp(server->port(), "POST " + url.substr(url.find("/media/")) + " HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 405 Method Not Allowed");
}

TEST_F(MediaHttpTest, NoListThatNeedsAPasswordIsShownAndALeavingNodeIsGone) {
    NodeSettings locked;
    locked.passwordEnabled = true;
    locked.password = "sesame";
    Peer& guarded = addPeer("Guarded", {{"g.mp3", "Secret", "Hidden", "Vault"}}, locked);
    Peer& open = addPeer("Open", {{"o.mp3", "Plain", "Shown", "Lobby"}});
    // This node knows the guarded peer's password: the LAN must not get it.
    home->passwords().setPassword(guarded.key, "sesame", false);
    NodeSettings own;
    own.passwordEnabled = true;
    own.password = "mine";
    // With a password on the home node itself, its own list ("self") is hidden as well.
    home->useSettings(own);
    home->library = {{homeDir.write("own.mp3", song), "Own", "Me", "Mine"}};
    startServer();

    Page root = browse("0");
    EXPECT_EQ(root.total, 2) << root.didl;  // All nodes and Open
    EXPECT_EQ(root.titles, (std::vector<std::string>{"All nodes", "Open"}));
    EXPECT_EQ(browse("N" + guarded.key).status, "HTTP/1.1 500 Internal Server Error");
    // Filter and SortCriteria are left out and the answer is still 701, not 402. A hidden node
    // therefore answers like an object that does not exist, with the same code the bad-id cases in
    // the paging test get.
    EXPECT_EQ(xmlElement(body(soap("Browse", {{"ObjectID", "N" + guarded.key},
                                              {"BrowseFlag", "BrowseDirectChildren"},
                                              {"StartingIndex", "0"},
                                              {"RequestedCount", "0"}})),
                         "errorCode"),
              "701");
    // "Nself" is the id of the home node's own container.
    EXPECT_EQ(browse("Nself").status, "HTTP/1.1 500 Internal Server Error");
    Page all = browse("A/t");
    EXPECT_EQ(all.titles, (std::vector<std::string>{"Plain"}));
    // "*" matches every track, yet only Plain counts.
    EXPECT_EQ(search("0", "*").total, 1);
    // Streams of hidden lists are refused as well, with the same 404 as unknown files.
    EXPECT_EQ(statusLine(get("http://x/media/" + guarded.key + "/g.mp3")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(get("http://x/media/self/own.mp3")), "HTTP/1.1 404 Not Found");

    const std::uint32_t before = server->systemUpdateId();
    NodeRecord gone;
    gone.address = loopbackAddress();
    // Address and port alone identify the node to remove; no name or counts are filled in.
    gone.port = open.node->serverPort();
    home->nodeQueue().post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE, gone));
    // Waits for only the guarded peer to remain known before checking what the server shows.
    ASSERT_TRUE(waitFor([&] { return home->knownNodes().size() == 1; }));
    // Removing a node must change the update id, so control points know to browse again.
    EXPECT_NE(server->systemUpdateId(), before);
    // Only All nodes is left: the guarded peer and self are still hidden.
    EXPECT_EQ(browse("0").total, 1);
    EXPECT_EQ(browse("A/t").total, 0);
    // The SOAP action reports the same value the server object holds.
    EXPECT_EQ(xmlElement(body(soap("GetSystemUpdateID", {})), "Id"), std::to_string(server->systemUpdateId()));
}

TEST_F(MediaHttpTest, TheSuperListHonoursSelfAndDuplicateSettings) {
    addPeer("Kitchen", {{"a.mp3", "Same", "Artist", "X"}});
    home->library = {{homeDir.write("own.mp3", song), "Same", "Artist", "Y"},
                     {homeDir.write("own2.mp3", song), "Other", "Artist", "Y"}};
    struct Case {
        bool self, keepDuplicates;
        int tracks;
    } cases[] = {{true, true, 3}, {true, false, 2}, {false, true, 1}};
    // The home is started once, so startServer skips start and each case only changes settings and
    // builds a fresh server.
    home->start();
    for (const Case& c : cases) {
        NodeSettings s;
        s.selfInSuperList = c.self;
        s.ignoreDuplicateRemoteItems = c.keepDuplicates;
        home->useSettings(s);
        startServer();
        EXPECT_EQ(browse("A/t").total, c.tracks) << c.self << c.keepDuplicates;
        // The server is destroyed before the next case's settings are applied.
        server.reset();
    }
}

TEST_F(MediaHttpTest, PagesAreBoundedAndBadArgumentsGetUpnpErrors) {
    std::vector<MediaItem> many;
    for (int i = 0; i < 1500; ++i) many.push_back({"t" + std::to_string(i) + ".mp3", "T" + std::to_string(i), "A", "B"});
    addPeer("Big", many);
    startServer();
    Page first = browse("A/t");
    EXPECT_EQ(first.total, 1500);
    // A count of 0 still returns at most 1000 items, while TotalMatches reports all 1500.
    EXPECT_EQ(first.returned, 1000);  // "all" is served a page at a time
    Page last = browse("A/t", "BrowseDirectChildren", 1400, 0);
    // Starting at 1400 leaves the last 100 of 1500.
    EXPECT_EQ(last.returned, 100);
    // A start beyond the total returns 0 items rather than a fault.
    EXPECT_EQ(browse("A/t", "BrowseDirectChildren", 2000, 10).returned, 0);

    auto errorOf = [&](const std::string& action, const std::vector<std::pair<std::string, std::string>>& args,
                       const std::string& service = CDS) {
        std::string answer = soap(action, args, service);
        // A success has no errorCode, so the string ends in a bare space; hence the "HTTP/1.1 200
        // OK " expectation below.
        return statusLine(answer) + " " + xmlElement(body(answer), "errorCode");
    };
    const std::string fault = "HTTP/1.1 500 Internal Server Error ";
    struct Case {
        std::string action;
        std::vector<std::pair<std::string, std::string>> args;
        std::string expected;
    } cases[] = {
        {"Browse", {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", "0"}}, fault + "402"},
        {"Browse",
         {{"ObjectID", "0"}, {"BrowseFlag", "Sideways"}, {"StartingIndex", "0"}, {"RequestedCount", "0"}},
         fault + "402"},
        {"Browse",
         {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", "-1"}, {"RequestedCount", "0"}},
         fault + "402"},
        {"Browse",
         {{"ObjectID", "A/t/../x"}, {"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", "0"}, {"RequestedCount", "0"}},
         fault + "701"},
        {"Browse",
         {{"ObjectID", "A/i/99999"}, {"BrowseFlag", "BrowseMetadata"}, {"StartingIndex", "0"}, {"RequestedCount", "0"}},
         fault + "701"},
        {"Browse",
         {{"ObjectID", "A/t"}, {"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", "0"}, {"RequestedCount", "0"},
          {"SortCriteria", "+dc:title<"}},
         fault + "709"},
        {"Search",
         {{"ContainerID", "0"}, {"SearchCriteria", "dc:title contains"}, {"StartingIndex", "0"}, {"RequestedCount", "0"}},
         fault + "708"},
        {"Search",
         {{"ContainerID", "Z"}, {"SearchCriteria", "*"}, {"StartingIndex", "0"}, {"RequestedCount", "0"}},
         fault + "710"},
        {"DestroyObject", {{"ObjectID", "A/i/0"}}, fault + "401"},
        {"GetSortCapabilities", {}, "HTTP/1.1 200 OK "},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.action, c.args), c.expected) << c.action;
    // Connection 7 is unknown; the next checks show 0 is the only connection id listed.
    EXPECT_EQ(errorOf("GetCurrentConnectionInfo", {{"ConnectionID", "7"}}, CMS), fault + "706");
    EXPECT_NE(xmlElement(body(soap("GetProtocolInfo", {}, CMS)), "Source").find("http-get:*:audio/mpeg:"),
              std::string::npos);
    EXPECT_EQ(xmlElement(body(soap("GetCurrentConnectionIDs", {}, CMS)), "ConnectionIDs"), "0");
}

TEST_F(MediaHttpTest, HostileNamesComeBackAsTheSameText) {
    // The name and title hold markup and a CDATA end, and the artist and album hold bytes that are
    // not UTF-8. The checks read the parsed text back, so escaping has to round-trip.
    addPeer("<&]]>", {{"a.mp3", "<b>&amp;]]>", "A\xE9 \x01", "\xFF\xFE"}});
    startServer();
    Page root = browse("0");
    EXPECT_NE(std::find(root.titles.begin(), root.titles.end(), "<&]]>"), root.titles.end()) << root.didl;
    Page t = browse("A/t");
    ASSERT_EQ(t.titles.size(), 1u) << t.didl;
    EXPECT_EQ(t.titles[0], "<b>&amp;]]>");
    // Bytes that are not UTF-8 read as Latin-1; a control character XML
    // cannot carry becomes U+FFFD.
    EXPECT_EQ(xmlElement(t.didl, "upnp:artist"), "A\xC3\xA9 \xEF\xBF\xBD");
    // The album goes through the same Latin-1 reading: two bytes become two characters.
    EXPECT_EQ(xmlElement(t.didl, "upnp:album"), "\xC3\xBF\xC3\xBE");
}

TEST_F(MediaHttpTest, RoutesDescriptionsAndEventsToTheDeviceHalf) {
    startServer();
    const std::string port = std::to_string(server->port());
    std::string d = rawHttp(server->port(), "GET /description.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusLine(d), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(d), "<root>description</root>");
    // The document hook returns nullopt for this path, so it is answered 404.
    EXPECT_EQ(statusLine(rawHttp(server->port(), "GET /ContentDirectory.xml HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    std::string s = rawHttp(server->port(), "SUBSCRIBE /event/ContentDirectory HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "CALLBACK: <http://127.0.0.1:1/cb>\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\n\r\n");
    EXPECT_EQ(statusLine(s), "HTTP/1.1 200 OK");
    // The SID comes straight from the hook's EventAnswer.
    EXPECT_NE(s.find("SID: uuid:test-1\r\n"), std::string::npos);
    EXPECT_EQ(s.find("Bad"), std::string::npos);  // a header line with a break is not passed on
    // The SUBSCRIBE answer has already come back, so the hook has run and recorded its request
    // before this lock is taken.
    std::lock_guard lock(eventsMutex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].method, "SUBSCRIBE");
    EXPECT_EQ(events[0].callback, "<http://127.0.0.1:1/cb>");
    EXPECT_EQ(events[0].timeout, "Second-300");
    // peer is the client's address as the server saw it, loopback here.
    EXPECT_EQ(events[0].peer, loopbackAddress());
}

TEST_F(MediaHttpTest, SoapBombsAreBoundedWhileOthersAreAnswered) {
    startServer();
    const int port = server->port();
    // Nested entities ("billion laughs"): refused before any is expanded.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\">";
    // Entity a is 10 characters and each next one names the previous one ten times, so b is 100
    // and j is 10^10 characters.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + std::string(1, static_cast<char>('a' + i - 1)) + ";";
        laughs += "\">";
    }
    // Drops soapBody's XML declaration by its length and puts the DOCTYPE before the envelope.
    // This assumes soapBody begins with exactly that declaration.
    laughs += "]>" + soapBody(CDS, "Browse", {{"ObjectID", "0"}}).substr(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>").size());
    // Eleven characters, "<ObjectID>0", are replaced, so the argument becomes a reference to j.
    laughs.replace(laughs.find("<ObjectID>0"), 11, "<ObjectID>&j;");
    std::string bomb = rawHttp(port, soapPost(port, "/control/ContentDirectory", CDS, "Browse", laughs));
    EXPECT_EQ(statusLine(bomb), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(xmlElement(body(bomb), "errorCode"), "402");
    // A short answer shows that nothing expanded was copied into it.
    EXPECT_LT(bomb.size(), 2000u);

    // Deep nesting.
    std::string deep = soapBody(CDS, "Browse", {{"ObjectID", std::string()}});
    std::string nest;
    for (int i = 0; i < 100; ++i) nest += "<x>";
    for (int i = 0; i < 100; ++i) nest += "</x>";
    // Ten characters, "<ObjectID>", are replaced by themselves plus 100 nested <x> elements in the
    // otherwise empty argument.
    deep.replace(deep.find("<ObjectID>"), 10, "<ObjectID>" + nest);
    EXPECT_EQ(xmlElement(body(rawHttp(port, soapPost(port, "/control/ContentDirectory", CDS, "Browse", deep))),
                         "errorCode"),
              "402");

    // A 10 MiB body is refused at its head: the answer comes while the
    // client is still sending, or the connection is cut.
    {
        TcpStream s(loopbackAddress(), port);
        s.setReadTimeout(5000);
        s.open();
        std::string answer;
        try {
            // 10485760 is 10 × 1024 × 1024; the 160 blocks of 64 KiB below send exactly that many
            // bytes.
            s.write("POST /control/ContentDirectory HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n");
            s.flush();
            const std::string block(64 * 1024, 'a');
            for (int i = 0; i < 160; ++i) {
                s.write(block);
                s.flush();
            }
        } catch (const StreamError&) {
            // Cut while sending: bounded.
        }
        try {
            answer = s.line(4096);
        } catch (const StreamError&) {
        }
        // An empty answer stands for a connection cut while sending or before a status line
        // arrived.
        EXPECT_TRUE(answer.empty() || answer == "HTTP/1.1 413 Payload Too Large") << answer;
    }

    // A slowloris on the control port holds no worker: others are answered
    // meanwhile, and it is cut at the head's deadline.
    std::vector<std::unique_ptr<TcpStream>> slow;
    // Each connection promises 400 bytes, sends six and stalls. They stay open in slow until the
    // test ends.
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<TcpStream>(loopbackAddress(), port);
        s->open();
        s->write("POST /control/ContentDirectory HTTP/1.1\r\nContent-Length: 400\r\n\r\n<s:Env");
        s->flush();
        slow.push_back(std::move(s));
    }
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(statusLine(soap("GetSystemUpdateID", {})), "HTTP/1.1 200 OK");
    // The 20 stalled posts must not delay another control request by 3 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    // No request without a length; none other than SOAP posted.
    EXPECT_EQ(statusLine(rawHttp(port, "POST /control/ContentDirectory HTTP/1.1\r\n\r\n")), "HTTP/1.1 411 Length Required");
}

}  // namespace
}  // namespace svx::test

namespace svx::test {
namespace {

TEST_F(MediaHttpTest, PeersOfOursGiveNumbersGenresYearsLengthsAndCovers) {
    // The expected order and numbers show the first two fields are track and disc. Duration is in
    // milliseconds: 305000 gives 0:05:05.000, 255500 gives 0:04:15.500, and 3723004 gives
    // 1:02:03.004. Alarm Call has none of these and a key that names no cover.
    const std::map<std::string, TrackInfo> details = {
        {"Jóga", TrackInfo{1, 1, 1997, 305000, "Electronic", ART_KEY}},
        {"Hunter", TrackInfo{2, 1, 1997, 255500, "</upnp:genre><x>&", ART_KEY}},
        {"Bachelorette", TrackInfo{1, 2, 1997, 3723004, "", ""}},
        {"Alarm Call", TrackInfo{0, 0, 0, 0, "", "not-a-key/../x"}},
    };
    // Listed out of order: the album plays by disc, then track, a track
    // whose place is unknown first.
    Peer& ours = addPeer("Kitchen",
                         {{"d.mp3", "Bachelorette", "Björk", "Homogenic"},
                          {"e.mp3", "Alarm Call", "Björk", "Homogenic"},
                          {"b.mp3", "Hunter", "Björk", "Homogenic"},
                          {"a.mp3", "Jóga", "Björk", "Homogenic"}},
                         {}, details);
    Peer& older = addPeer("Study", {{"c.flac", "So What", "Miles Davis", "Kind of Blue"}});
    NodeSettings locked;
    locked.passwordEnabled = true;
    locked.password = "sesame";
    // The guarded peer also has details and the cover file, so its 404 below comes from being
    // hidden, not from a missing file.
    Peer& guarded = addPeer("Guarded", {{"g.mp3", "Secret", "Hidden", "Vault"}}, locked, details);
    startServer();

    const std::string kitchen = childNamed("0", "Kitchen");
    const std::string album = childNamed(childNamed(childNamed(kitchen, "Artists"), "Björk"), "Homogenic");
    ASSERT_FALSE(album.empty()) << browse(kitchen).didl;
    Page tracks = browse(album);
    // The unknown place comes first, then disc 1 (Jóga 1, Hunter 2), then disc 2 (Bachelorette 1).
    EXPECT_EQ(tracks.titles, (std::vector<std::string>{"Alarm Call", "Jóga", "Hunter", "Bachelorette"})) << tracks.didl;
    // Three numbers: Alarm Call's 0 yields no element. The year 1997 likewise yields three dates
    // in the next check.
    EXPECT_EQ(xmlElements(tracks.didl, "upnp:originalTrackNumber"), (std::vector<std::string>{"1", "2", "1"}));
    EXPECT_EQ(xmlElements(tracks.didl, "dc:date"), (std::vector<std::string>{"1997-01-01", "1997-01-01", "1997-01-01"}));
    // A hostile genre comes back as the same text, inside its element.
    EXPECT_EQ(xmlElements(tracks.didl, "upnp:genre"), (std::vector<std::string>{"Electronic", "</upnp:genre><x>&"}));
    EXPECT_EQ(xmlAttributes(tracks.didl, "duration"),
              (std::vector<std::string>{"0:05:05.000", "0:04:15.500", "1:02:03.004"}));
    EXPECT_NE(tracks.didl.find("<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">"), std::string::npos) << tracks.didl;
    const std::vector<std::string> art = xmlElements(tracks.didl, "upnp:albumArtURI");
    // Jóga and Hunter name ART_KEY; Bachelorette names no cover and Alarm Call's key is refused.
    ASSERT_EQ(art.size(), 2u) << tracks.didl;  // the others have none, or a key that is none
    const std::string artUrl =
        "http://127.0.0.1:" + std::to_string(server->port()) + "/art/" + ours.key + "/" + ART_KEY;
    EXPECT_EQ(art[0], artUrl);

    // The cover comes from the media server's own listener.
    std::string picture = get(artUrl);
    ASSERT_EQ(statusLine(picture), "HTTP/1.1 200 OK") << picture;
    EXPECT_NE(picture.find("Content-Type: image/jpeg\r\n"), std::string::npos);
    // The ETag is the cover file's name stem, the key with "-96".
    EXPECT_NE(picture.find("ETag: \"" + ART_KEY + "-96\"\r\n"), std::string::npos);
    EXPECT_NE(picture.find("Cache-Control: max-age="), std::string::npos);
    EXPECT_EQ(body(picture), JPEG);
    std::string head = get(artUrl, "", "HEAD");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: " + std::to_string(JPEG.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(body(head), "");
    // A matching If-None-Match gets 304 instead of the picture.
    EXPECT_EQ(statusLine(get(artUrl, "If-None-Match: \"" + ART_KEY + "-96\"\r\n")), "HTTP/1.1 304 Not Modified");

    // The same details in the super list.
    Page all = browse(childNamed(childNamed("A", "Albums"), "Homogenic"));
    EXPECT_EQ(all.titles, (std::vector<std::string>{"Alarm Call", "Jóga", "Hunter", "Bachelorette"}));

    // An older peer browses as before: no numbers, no cover.
    Page old = browse(childNamed(childNamed("0", "Study"), "All tracks"));
    ASSERT_EQ(old.titles, (std::vector<std::string>{"So What"})) << old.didl;
    for (const char* element : {"upnp:originalTrackNumber", "upnp:genre", "dc:date", "upnp:albumArtURI"})
        EXPECT_TRUE(xmlElements(old.didl, element).empty()) << element;
    EXPECT_TRUE(xmlAttributes(old.didl, "duration").empty());

    // Nothing but a cover of a shown node: a bad key, a node not shown
    // (guarded by a password, or unknown), a node with no such cover.
    const std::string base = "http://x/art/";
    // Refused: a shortened key, an escaped "../list", an extra segment, an upper-case key, a node
    // key with no cover, the hidden guarded node, an unknown address, a peer with no art folder,
    // and self. Each is checked with both GET and HEAD.
    for (const std::string& path :
         {ours.key + "/" + ART_KEY.substr(0, 8), ours.key + "/" + "..%2Flist", ours.key + "/" + ART_KEY + "/x",
          ours.key + "/ABCDEF0123456789ABCDEF0123456789", ours.key, guarded.key + "/" + ART_KEY,
          std::string("127.0.0.1:1/") + ART_KEY, older.key + "/" + ART_KEY, "self/" + ART_KEY}) {
        EXPECT_EQ(statusLine(get(base + path)), "HTTP/1.1 404 Not Found") << path;
        EXPECT_EQ(statusLine(get(base + path, "", "HEAD")), "HTTP/1.1 404 Not Found") << path;
    }
    // Content-Length 0 is sent so the only thing at fault is the POST method.
    EXPECT_EQ(statusLine(get(artUrl, "Content-Length: 0\r\n", "POST")), "HTTP/1.1 405 Method Not Allowed");
}

}  // namespace
}  // namespace svx::test
