// The media server's logic without a listener: search criteria, SOAP
// requests, the text of DIDL-Lite and SOAP answers, Range headers, and the
// content tree's ids, paging and sorting over small fixture lists.
#include <gtest/gtest.h>

#include "dlna/ContentTree.h"
#include "dlna/Didl.h"
#include "dlna/SearchCriteria.h"
#include "dlna/SoapRequest.h"
#include "dlna/XmlText.h"
#include "browse/PeerStream.h"
#include "search/FoldedText.h"
#include "support/SoapClient.h"

namespace svx {
namespace {

TEST(SearchCriteriaTest, MatchesAsControlPointsAsk) {
    // Each field is folded by `foldForSearch`, the same folding the criteria values get. That is
    // why case and accents do not matter in the matches below.
    const std::string bjork = foldForSearch("Björk"), joga = foldForSearch("Jóga"), homo = foldForSearch("Homogenic");
    // The fields are artist, title, album and class, in the order the cases bear out. `dc:creator`
    // and `upnp:artist` both read the artist, and genre is empty.
    const SearchSubject track{bjork, joga, homo, "object.item.audioItem.musicTrack"};
    struct Case {
        std::string criteria;
        bool matches;
    } cases[] = {
        {"*", true},
        {"upnp:artist contains \"bjork\"", true},
        {"dc:creator contains \"BJÖRK\"", true},
        {"dc:title = \"jóga\"", true},
        {"dc:title = \"jog\"", false},
        {"dc:title != \"x\"", true},
        {"upnp:album startsWith \"homo\"", true},
        {"upnp:album doesNotContain \"homo\"", false},
        {"upnp:class derivedfrom \"object.item.audioItem\"", true},
        {"upnp:class derivedfrom \"object.item.audio\"", false},  // a class, not a prefix of a word
        {"upnp:class = \"object.container.album.musicAlbum\"", false},
        {"upnp:class derivedfrom \"object.item\" and (dc:title contains \"x\" or upnp:artist contains \"jörk\")", true},
        {"dc:title contains \"x\" or dc:title contains \"y\" and dc:title contains \"jo\"", false},
        {"(dc:title contains \"x\" or dc:title contains \"oga\") and upnp:album contains \"gen\"", true},
        {"upnp:genre exists true", false},
        {"upnp:genre exists false", true},
        {"dc:title exists true", true},
        {"upnp:genre = \"Pop\"", false},
        {"dc:title contains \"j\\\"o\"", false},
        {"dc:title   CONTAINS   \"oga\"", true},
        {"dc:title > \"a\" and dc:title <= \"joga\"", true},
    };
    for (const Case& c : cases) {
        std::string why;
        // `parse` returns an empty result on failure and, when given a pointer, writes the reason
        // into `why`.
        auto parsed = SearchCriteria::parse(c.criteria, &why);
        ASSERT_TRUE(parsed) << c.criteria << ": " << why;
        EXPECT_EQ(parsed->matches(track), c.matches) << c.criteria;
    }
}

// Besides malformed input, the parser must refuse inputs that are well-formed but too large. Here
// that is 100 levels of parentheses, a 5000-character literal and 601 terms, so parsing stays
// bounded in depth, length and term count.
TEST(SearchCriteriaTest, RefusesWhatIsNoCriteriaAndStaysBounded) {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "(";
    deep += "dc:title contains \"a\"";
    for (int i = 0; i < 100; ++i) deep += ")";
    std::string longOne = "dc:title contains \"" + std::string(5000, 'a') + "\"";
    std::string manyTerms = "dc:title contains \"a\"";
    for (int i = 0; i < 600; ++i) manyTerms += " or dc:title contains \"a\"";
    for (const std::string& bad :
         {std::string(""), std::string("dc:title"), std::string("dc:title contains"), std::string("dc:title contains x"),
          std::string("dc:title contains \"open"), std::string("dc:title contains \"a\" and"),
          std::string("(dc:title contains \"a\""), std::string("dc:title ~ \"a\""),
          std::string("dc:title contains \"bad \\x escape\""), std::string("upnp:genre exists maybe"), deep, longOne,
          manyTerms}) {
        // The reason pointer is optional.
        EXPECT_FALSE(SearchCriteria::parse(bad)) << bad.substr(0, 60);
    }
}

// `test::soapBody` builds an envelope around one action with the given arguments.
// `parseSoapRequest` returns the service type from the action's namespace, the action name, and
// the argument values unescaped.
TEST(SoapRequestTest, ReadsActionsAndRefusesBombs) {
    const std::string cds = "urn:schemas-upnp-org:service:ContentDirectory:1";
    auto browse = test::soapBody(cds, "Browse", {{"ObjectID", "A/t"}, {"BrowseFlag", "BrowseMetadata"}, {"Filter", "<&>"}});
    std::string why;
    auto r = parseSoapRequest(browse, &why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->serviceType, cds);
    EXPECT_EQ(r->action, "Browse");
    EXPECT_EQ(r->argument("ObjectID"), "A/t");
    EXPECT_EQ(r->argument("Filter"), "<&>");
    // An absent argument is nullopt, which is distinct from an argument present with empty text.
    EXPECT_EQ(r->argument("Nothing"), std::nullopt);

    // This DOCTYPE declares entities but never expands them in the body. It is still refused, so
    // any entity declaration is enough for refusal.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]>" +
                         browse.substr(browse.find("<s:Envelope"));
    std::string nested;
    // Forty nested elements are put inside ObjectID. Refusing this shows the parser caps element
    // depth below envelope, body, action, argument and forty more levels.
    for (int i = 0; i < 40; ++i) nested += "<x>";
    for (int i = 0; i < 40; ++i) nested += "</x>";
    std::string deepBody = browse;
    deepBody.replace(deepBody.find("A/t"), 3, nested);
    // Forty distinct arguments under one action exceed the argument limit.
    std::string manyArgs = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:Browse xmlns:u=\"" + cds + "\">";
    for (int i = 0; i < 40; ++i) manyArgs += "<A" + std::to_string(i) + ">1</A" + std::to_string(i) + ">";
    manyArgs += "</u:Browse></s:Body></s:Envelope>";
    struct Case {
        std::string name, body;
    } refused[] = {
        {"entities", laughs},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                                browse.substr(browse.find("<s:Envelope"))},
        {"nesting", deepBody},
        {"too many arguments", manyArgs},
        {"not XML", "hello"},
        {"cut short", browse.substr(0, browse.size() / 2)},
        {"no envelope", "<Browse/>"},
        {"no action", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>"},
        {"over 64 KiB", test::soapBody(cds, "Browse", {{"ObjectID", std::string(70000, 'a')}})},
    };
    for (const Case& c : refused) EXPECT_FALSE(parseSoapRequest(c.body)) << c.name;
}

TEST(DidlTextTest, EscapesHostileTextAndRepairsEncoding) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
        {"]]>", "]]&gt;"},
        {"Bj\xC3\xB6rk", "Bj\xC3\xB6rk"},
        {"Bj\xF6rk", "Bj\xC3\xB6rk"},             // Latin-1
        {"\xC3", "\xC3\x83"},                    // a sequence cut short
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate is no character
        {"a\x01z\tq", "a\xEF\xBF\xBDz\tq"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;

    // A track's DIDL inside a SOAP answer: escaped twice, and read back once
    // by each XML reader it passes.
    DidlWriter w;
    DidlTrack t;
    t.id = "A/i/0";
    t.parentId = "A/t";
    t.title = "<&]]>";
    t.artist = "a";
    t.album = "b";
    t.url = "http://h:1/media/x/y.mp3";
    t.mimeType = "audio/mpeg";
    TrackInfo info;
    info.track = 3;
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so the duration is written as "1:02:03.004".
    info.durationMs = 3723004;
    info.genre = "Rock & Roll";
    // Only a year is known, so `dc:date` is written as the first of January of that year.
    info.year = 1997;
    // `info` is held by pointer and must outlive the `w.track` call.
    t.info = &info;
    t.artUrl = "http://h:1/art/x/ab?<&>";
    w.track(t);
    const std::string didl = w.finish();
    EXPECT_NE(didl.find("<dc:title>&lt;&amp;]]&gt;</dc:title>"), std::string::npos) << didl;
    EXPECT_NE(didl.find("duration=\"1:02:03.004\""), std::string::npos);
    EXPECT_NE(didl.find("<upnp:originalTrackNumber>3</upnp:originalTrackNumber>"), std::string::npos);
    EXPECT_NE(didl.find("<upnp:genre>Rock &amp; Roll</upnp:genre>"), std::string::npos);
    EXPECT_NE(didl.find("<dc:date>1997-01-01</dc:date>"), std::string::npos);
    EXPECT_NE(didl.find("<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h:1/art/x/ab?&lt;&amp;&gt;</upnp:albumArtURI>"),
              std::string::npos);
    // `soapAnswer` escapes the DIDL again as the text of Result, so no literal DIDL-Lite tag
    // appears in the SOAP text.
    const std::string soap = soapAnswer(CDS_TYPE, "Browse", {{"Result", didl}});
    EXPECT_EQ(soap.find("<DIDL-Lite"), std::string::npos);
    // `xmlElement` unescapes one level. Once gives the DIDL exactly, and twice gives the original
    // title.
    EXPECT_EQ(test::xmlElement(soap, "Result"), didl);
    EXPECT_EQ(test::xmlElement(test::xmlElement(soap, "Result"), "dc:title"), "<&]]>");
}

// `parseByteRange` reads a single range. CLOSED is first through last inclusive, FROM runs from
// first to the end, and SUFFIX is the last `count` bytes. Fields a kind does not use stay 0.
// Reversed, multiple, non-byte, non-numeric, overflowing and empty headers give NONE. The unit
// name is matched without regard to case.
TEST(ByteRangeTest, ReadsOneRangeAndIgnoresTheRest) {
    using K = ByteRange::Kind;
    struct Case {
        std::string header;
        K kind;
        std::uint64_t first, last, count;
    } cases[] = {
        {"bytes=0-1", K::CLOSED, 0, 1, 0},
        {"bytes=100-", K::FROM, 100, 0, 0},
        {"bytes=-500", K::SUFFIX, 0, 0, 500},
        {"Bytes=5-9", K::CLOSED, 5, 9, 0},
        {"bytes=9-5", K::NONE, 0, 0, 0},
        {"bytes=0-1,4-5", K::NONE, 0, 0, 0},
        {"items=0-1", K::NONE, 0, 0, 0},
        {"bytes=a-b", K::NONE, 0, 0, 0},
        {"bytes=99999999999999999999-", K::NONE, 0, 0, 0},
        {"", K::NONE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ByteRange r = parseByteRange(c.header);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        EXPECT_EQ(r.first, c.first) << c.header;
        EXPECT_EQ(r.last, c.last) << c.header;
        EXPECT_EQ(r.count, c.count) << c.header;
    }
}

// Two nodes' lists, the super list of both.
class FixtureSource : public TreeSource {
public:
    FixtureSource() {
        // List `a` holds three tracks whose artist names differ only in case and accents, which
        // lets the grouping across spellings be checked.
        auto a = std::make_shared<TrackList>();
        a->add("1.mp3", "Jóga", "Björk", "Homogenic");
        a->add("2.mp3", "Hunter", "bjork", "Homogenic");
        a->add("3.mp3", "Army of Me", "Björk", "Post");
        auto b = std::make_shared<TrackList>();
        b->add("4.flac", "So What", "Miles Davis", "Kind of Blue");
        b->add("5.flac", "Blue in Green", "Miles Davis", "Kind of Blue");
        lists["1.2.3.4:9005"] = std::make_shared<BrowseList>();
        // The map holds pointers to const lists, but each list was created non-const, so casting
        // the constness away to add an entry is allowed.
        std::const_pointer_cast<BrowseList>(lists["1.2.3.4:9005"])->add({"1.2.3.4:9005", "Kitchen", a});
        lists["5.6.7.8:9005"] = std::make_shared<BrowseList>();
        std::const_pointer_cast<BrowseList>(lists["5.6.7.8:9005"])->add({"5.6.7.8:9005", "Study", b});
        // The super list holds both nodes in order and shares their TrackList objects, so tracks
        // are numbered across both lists in the order they were added.
        auto all = std::make_shared<BrowseList>();
        all->add({"1.2.3.4:9005", "Kitchen", a});
        all->add({"5.6.7.8:9005", "Study", b});
        super = all;
        // Track numbers exist only for list `b`, and run opposite to its add order. An album view
        // ordered by track number therefore differs from add order.
        info["4.flac"].track = 2;
        info["5.flac"].track = 1;
    }
    std::vector<Node> nodes() override {
        // Only the first node has a playlist, "pl1", titled "Mix".
        return {{"1.2.3.4:9005", "Kitchen", {{"pl1", "Mix"}}}, {"5.6.7.8:9005", "Study", {}}};
    }
    std::shared_ptr<const BrowseList> superList() override { return super; }
    std::shared_ptr<const BrowseList> nodeList(const std::string& key, const std::string& playlist) override {
        // A playlist id of "pl1" returns the second node's list whatever the key is, so the
        // playlist has two tracks. Any other playlist id gives nullptr.
        if (!playlist.empty()) return playlist == "pl1" ? lists["5.6.7.8:9005"] : nullptr;
        auto it = lists.find(key);
        return it == lists.end() ? nullptr : it->second;
    }
    // The node key is ignored. Info is looked up by file token alone, and files without an entry
    // give nullptr.
    const TrackInfo* trackInfo(const std::string&, std::string_view token) override {
        auto it = info.find(std::string(token));
        return it == info.end() ? nullptr : &it->second;
    }
    std::map<std::string, std::shared_ptr<const BrowseList>> lists;
    std::shared_ptr<const BrowseList> super;
    TrackInfoMap info;
};

// Collects every `dc:title` in DIDL order, from containers and items alike.
std::vector<std::string> titles(const TreeAnswer& a) { return test::xmlElements(a.didl, "dc:title"); }
std::vector<std::string> ids(const TreeAnswer& a) {
    std::vector<std::string> out = test::xmlAttributes(a.didl, "id");
    return out;
}

TEST(ContentTreeTest, ContainersGroupArtistsAndAlbumsAcrossCaseAndAccents) {
    FixtureSource source;
    ContentTree tree(source);
    const std::string base = "http://h:9/media/";
    // Ids used below: "0" is the root, "A" is all nodes, "N" followed by a key is one node, then
    // "/ar", "/al" and "/t" for artists, albums and tracks, "/i/n" for the n-th track, and "/p/id"
    // for a playlist.
    EXPECT_EQ(titles(tree.browse("0", false, 0, 0, "", base)), (std::vector<std::string>{"All nodes", "Kitchen", "Study"}));
    EXPECT_EQ(titles(tree.browse("A", false, 0, 0, "", base)), (std::vector<std::string>{"Artists", "Albums", "All tracks"}));
    // A node's container lists its playlists after its own containers and has no Albums container,
    // which is why ".../al" under a node is missing below.
    EXPECT_EQ(titles(tree.browse("N1.2.3.4:9005", false, 0, 0, "", base)),
              (std::vector<std::string>{"Artists", "All tracks", "Mix"}));
    // "Björk" and "bjork" are one artist; her albums, then an album's tracks.
    EXPECT_EQ(titles(tree.browse("A/ar", false, 0, 0, "", base)), (std::vector<std::string>{"Björk", "Miles Davis"}));
    EXPECT_EQ(titles(tree.browse("A/ar/0", false, 0, 0, "", base)), (std::vector<std::string>{"Homogenic", "Post"}));
    TreeAnswer album = tree.browse("A/ar/0/0", false, 0, 0, "", base);
    // No track numbers are known for this album, so its tracks come out ordered by title.
    EXPECT_EQ(titles(album), (std::vector<std::string>{"Hunter", "Jóga"}));
    // Items browsed through an album carry that album's id as parentID.
    EXPECT_EQ(test::xmlAttributes(album.didl, "parentID"), (std::vector<std::string>{"A/ar/0/0", "A/ar/0/0"}));
    // Known track numbers order an album.
    EXPECT_EQ(titles(tree.browse("A/al/1", false, 0, 0, "", base)),
              (std::vector<std::string>{"Blue in Green", "So What"}));
    EXPECT_EQ(titles(tree.browse("A/al/1", false, 0, 0, "-dc:title", base)),
              (std::vector<std::string>{"So What", "Blue in Green"}));
    // A track's metadata and its res.
    TreeAnswer item = tree.browse("A/i/3", true, 0, 0, "", base);
    EXPECT_EQ(item.total, 1u);
    EXPECT_EQ(test::xmlElement(item.didl, "res"), "http://h:9/media/5.6.7.8:9005/4.flac");
    // The protocolInfo is built from the mime type, with DLNA.ORG_OP=01 announcing byte-range
    // seeking.
    EXPECT_NE(item.didl.find("protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_OP=01;"), std::string::npos);
    EXPECT_NE(item.didl.find("<upnp:originalTrackNumber>2</upnp:originalTrackNumber>"), std::string::npos);
    // A playlist.
    EXPECT_EQ(tree.browse("N1.2.3.4:9005/p/pl1", false, 0, 0, "", base).total, 2u);
    EXPECT_EQ(ids(tree.browse("N1.2.3.4:9005/p/pl1", false, 0, 1, "", base)),
              (std::vector<std::string>{"N1.2.3.4:9005/p/pl1/i/0"}));

    // Malformed, out-of-range, negative and zero-padded indexes, unknown nodes, path segments such
    // as "..", and extra segments all give 701 rather than a partial answer.
    for (const char* missing : {"", "1", "A/x", "A/ar/9", "A/ar/0/9", "A/al/x", "A/i/99", "A/i/-1", "A/i/01",
                                "N9.9.9.9:1", "N1.2.3.4:9005/al", "N1.2.3.4:9005/p/other", "N1.2.3.4:9005/p/../x",
                                "A/t/extra", "Nx/../../etc"}) {
        EXPECT_EQ(tree.browse(missing, false, 0, 0, "", base).error, 701) << missing;
    }
}

// A count of 0 means every remaining track. `total` is always 5, whatever the page, and `returned`
// equals the page size, which is zero when `start` is past the end.
TEST(ContentTreeTest, PagesAndSortsAllTracks) {
    FixtureSource source;
    ContentTree tree(source);
    const std::string base = "http://h:9/media/";
    struct Case {
        std::size_t start, count;
        std::string sort;
        std::vector<std::string> titles;
    } cases[] = {
        {0, 0, "", {"Jóga", "Hunter", "Army of Me", "So What", "Blue in Green"}},
        {1, 2, "", {"Hunter", "Army of Me"}},
        {4, 10, "", {"Blue in Green"}},
        {5, 10, "", {}},
        {99, 1, "", {}},
        {0, 0, "+dc:title", {"Army of Me", "Blue in Green", "Hunter", "Jóga", "So What"}},
        {0, 2, "-dc:title", {"So What", "Jóga"}},
        {0, 5, "+upnp:album", {"Hunter", "Jóga", "Blue in Green", "So What", "Army of Me"}},
        {0, 1, "-dc:creator", {"So What"}},
        {0, 2, "+upnp:originalTrackNumber,+dc:title", {"Army of Me", "Blue in Green"}},
    };
    for (const Case& c : cases) {
        TreeAnswer a = tree.browse("A/t", false, c.start, c.count, c.sort, base);
        EXPECT_EQ(a.total, 5u);
        EXPECT_EQ(a.returned, c.titles.size());
        EXPECT_EQ(titles(a), c.titles) << c.start << " " << c.count << " " << c.sort;
    }
    // A sort string with a stray quote is refused with 709 instead of being ignored.
    EXPECT_EQ(tree.browse("A/t", false, 0, 0, "+dc:title\"", base).error, 709);
}

// The container given as scope limits which tracks are searched. Only items are matched, so a
// container class matches nothing.
TEST(ContentTreeTest, SearchesTheScopeItIsGiven) {
    FixtureSource source;
    ContentTree tree(source);
    const std::string base = "http://h:9/media/";
    struct Case {
        std::string container, criteria;
        std::size_t total;
    } cases[] = {
        {"0", "upnp:artist contains \"bjork\"", 3},
        {"A/ar", "upnp:artist contains \"bjork\"", 3},
        {"N5.6.7.8:9005", "upnp:artist contains \"bjork\"", 0},
        {"N5.6.7.8:9005", "dc:title contains \"blue\" or upnp:album contains \"BLUE\"", 2},
        {"N1.2.3.4:9005/p/pl1", "*", 2},
        {"0", "upnp:class = \"object.container.person.musicArtist\"", 0},
    };
    for (const Case& c : cases) {
        TreeAnswer a = tree.search(c.container, c.criteria, 0, 0, "", base);
        EXPECT_EQ(a.error, 0) << c.criteria << a.errorText;
        EXPECT_EQ(a.total, c.total) << c.container << " " << c.criteria;
    }
    // `total` counts all three matches before paging. Sorted by title, start 1 with count 1
    // returns the second one.
    TreeAnswer page = tree.search("0", "upnp:artist contains \"o\"", 1, 1, "+dc:title", base);
    EXPECT_EQ(page.total, 3u);
    EXPECT_EQ(titles(page), (std::vector<std::string>{"Hunter"}));
    // Criteria that do not parse give 708. An unknown container, or an item used as scope, gives
    // 710.
    EXPECT_EQ(tree.search("0", "dc:title", 0, 0, "", base).error, 708);
    EXPECT_EQ(tree.search("N9.9.9.9:1", "*", 0, 0, "", base).error, 710);
    EXPECT_EQ(tree.search("A/i/0", "*", 0, 0, "", base).error, 710);
}

}  // namespace
}  // namespace svx
