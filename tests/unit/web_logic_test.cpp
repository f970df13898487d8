// The web page's logic without sockets: the rows it browses (search, sort,
// windows, duplicates), the cache of fetched lists, the nodes it shows, and
// the texts it reads and writes.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Stream.h"
#include "browse/BrowseList.h"
#include "web/Json.h"
#include "browse/ListCache.h"
#include "web/NodeBook.h"
#include "web/StreamProxy.h"
#include "web/WebRequest.h"

namespace svx {
namespace {

struct T {
    const char* artist;
    const char* title;
    const char* album;
};

std::shared_ptr<const TrackList> tracks(std::initializer_list<T> rows) {
    auto list = std::make_shared<TrackList>("http://SV:secret@10.0.0.2:9005/fetch?fn=");
    int n = 0;
    for (const T& r : rows) list->add("tok" + std::to_string(n++) + ".mp3", r.title, r.artist, r.album);
    return list;
}

std::vector<std::string> titles(const BrowseList& list, const BrowseList::Window& w) {
    std::vector<std::string> out;
    for (const auto& row : w.rows) out.emplace_back(list.track(row).title);
    return out;
}

std::unique_ptr<BrowseList> makeLibrary() {
    auto list = std::make_unique<BrowseList>();
    list->add({"10.0.0.2:9005", "Nadia's node",
              tracks({{"Кино", "Группа крови", "Группа крови"},
                      {"Björk", "Jóga", "Homogenic"},
                      {"Miles Davis", "Blue in Green", "Kind of Blue"},
                      {"Miles Davis", "So What", "Kind of Blue"},
                      {"\xC9lodie", "Caf\xE9", "Latin-1 tags"}})});
    return list;
}

TEST(WebBrowseList, SearchFoldsCaseAndAccentsAndKeepsPhrasesAndFields) {
    auto owned = makeLibrary();
    const BrowseList& list = *owned;
    struct Case {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"", {"Группа крови", "Jóga", "Blue in Green", "So What", "Caf\xE9"}},
        {"кино", {"Группа крови"}},
        {"КИНО крови", {"Группа крови"}},
        {"bjork", {"Jóga"}},
        {"JÓGA", {"Jóga"}},
        {"joga", {"Jóga"}},
        {"miles blue", {"Blue in Green", "So What"}},
        {"\"blue in\"", {"Blue in Green"}},
        {"\"in green\" so", {}},
        {"elodie cafe", {"Caf\xE9"}},      // Latin-1 bytes read as Latin-1
        {"nadia", {"Группа крови", "Jóga", "Blue in Green", "So What", "Caf\xE9"}},  // the node column
        {"davis\nkind", {}},               // no term spans two fields
        {"green kind", {"Blue in Green"}},
    };
    for (const Case& c : cases) {
        auto w = list.query(c.search, BrowseColumn::NONE, false, 0, 100);
        EXPECT_EQ(titles(list, w), c.found) << c.search;
        EXPECT_EQ(w.matched, c.found.size()) << c.search;
        EXPECT_EQ(w.total, 5u);
    }
}

TEST(WebBrowseList, TypingOnNarrowsTheLastMatchesToTheSameRowsAFreshSearchFinds) {
    auto typed = makeLibrary();
    const char* steps[] = {"m", "mi", "miles", "miles b", "miles blue", "blue", "\"blue", "\"blue in", "g", ""};
    for (BrowseColumn column : {BrowseColumn::NONE, BrowseColumn::TITLE}) {
        for (const char* q : steps) {
            auto fresh = makeLibrary();
            EXPECT_EQ(titles(*typed, typed->query(q, column, true, 0, 100)),
                      titles(*fresh, fresh->query(q, column, true, 0, 100)))
                << q;
        }
    }
}

TEST(WebBrowseList, SortsByEachColumnBothWaysWithTheNextColumnsBreakingTies) {
    auto owned = makeLibrary();
    const BrowseList& list = *owned;
    auto sorted = [&](BrowseColumn c, bool desc) { return titles(list, list.query("", c, desc, 0, 100)); };
    EXPECT_EQ(sorted(BrowseColumn::TITLE, false),
              (std::vector<std::string>{"Blue in Green", "Caf\xE9", "Jóga", "So What", "Группа крови"}));
    // Miles Davis twice: the album ties, then the title decides.
    EXPECT_EQ(sorted(BrowseColumn::ARTIST, false),
              (std::vector<std::string>{"Jóga", "Caf\xE9", "Blue in Green", "So What", "Группа крови"}));
    EXPECT_EQ(sorted(BrowseColumn::ARTIST, true),
              (std::vector<std::string>{"Группа крови", "So What", "Blue in Green", "Caf\xE9", "Jóga"}));
    // One node: the node column ties everywhere, artist then decides.
    EXPECT_EQ(sorted(BrowseColumn::NODE, false), sorted(BrowseColumn::ARTIST, false));
    // A search keeps the sort.
    EXPECT_EQ(titles(list, list.query("miles", BrowseColumn::TITLE, true, 0, 100)),
              (std::vector<std::string>{"So What", "Blue in Green"}));
}

TEST(WebBrowseList, WindowsCutTheMatchesWithoutLosingTheCount) {
    BrowseList list;
    auto big = std::make_shared<TrackList>("");
    for (int i = 0; i < 1000; ++i) big->add("t" + std::to_string(i), "Song " + std::to_string(1000 + i), "A", "B");
    list.add({"k", "n", big});
    struct Case {
        std::size_t offset, limit, rows;
        const char* first;
    } cases[] = {{0, 10, 10, "Song 1000"}, {995, 10, 5, "Song 1995"}, {1000, 10, 0, ""}, {5000, 10, 0, ""},
                 {0, 0, 0, ""}};
    for (const Case& c : cases) {
        auto w = list.query("song", BrowseColumn::NONE, false, c.offset, c.limit);
        EXPECT_EQ(w.matched, 1000u);
        ASSERT_EQ(w.rows.size(), c.rows) << c.offset;
        if (c.rows) {
            EXPECT_EQ(list.track(w.rows[0]).title, c.first);
        }
    }
    EXPECT_EQ(list.queryAll("\"song 19\"", BrowseColumn::NONE, false).size(), 100u);
}

TEST(WebBrowseList, SuperListNamesEachNodeAndDropsDuplicatesOnlyWhenAsked) {
    auto a = tracks({{"Björk", "Jóga", "Homogenic"}, {"Air", "Alpha", "X"}});
    auto b = tracks({{"björk", "jóga", "Other album"}, {"Air", "Beta", "Y"}});
    BrowseList keep;
    keep.add({"a:1", "Anna", a}, false);
    keep.add({"b:1", "Boris", b}, false);
    EXPECT_EQ(keep.size(), 4u);
    auto w = keep.query("boris", BrowseColumn::NONE, false, 0, 10);
    ASSERT_EQ(w.rows.size(), 2u);
    EXPECT_EQ(keep.source(w.rows[0].source).nodeKey, "b:1");

    BrowseList once;
    once.add({"a:1", "Anna", a}, true);
    once.add({"b:1", "Boris", b}, true);
    EXPECT_EQ(once.size(), 3u);  // the second Jóga is left out
}

TEST(WebListCache, KeepsListsWithinItsBytesAndLoadsOnceUntilAskedFresh) {
    auto listOf = [](int n) {
        auto l = std::make_shared<BrowseList>();
        auto t = std::make_shared<TrackList>("");
        for (int i = 0; i < n; ++i) t->add("t", "title", "artist", "album");
        l->add({"k", "n", t});
        return l;
    };
    const std::size_t one = listOf(100)->bytesHeld();
    ListCache cache(one * 2 + one / 2, std::chrono::hours(1));
    int loads = 0;
    auto loader = [&] {
        ++loads;
        return ListResult{ListResult::Status::READY, listOf(100), ""};
    };
    cache.get("a", loader);
    cache.get("a", loader);
    EXPECT_EQ(loads, 1);
    cache.get("b", loader);
    cache.get("a", loader);  // a is now the most recent
    cache.get("c", loader);  // b goes
    EXPECT_EQ(loads, 3);
    EXPECT_LE(cache.bytesHeld(), one * 2 + one / 2);
    cache.get("a", loader);
    EXPECT_EQ(loads, 3);
    cache.get("b", loader);
    EXPECT_EQ(loads, 4);
    cache.get("b", loader, true);
    EXPECT_EQ(loads, 5);

    // Failures and password refusals are never kept.
    int refusals = 0;
    auto refuse = [&] {
        ++refusals;
        return ListResult{ListResult::Status::PASSWORD, nullptr, "asks"};
    };
    EXPECT_EQ(cache.get("p", refuse).status, ListResult::Status::PASSWORD);
    cache.get("p", refuse);
    EXPECT_EQ(refusals, 2);
    // A list larger than the whole budget is handed out, not kept.
    EXPECT_EQ(cache.get("big", [&] { return ListResult{ListResult::Status::READY, listOf(1000), ""}; }).status,
              ListResult::Status::READY);
    EXPECT_LE(cache.bytesHeld(), one * 2 + one / 2);
}

TEST(WebListCache, ASecondAskerWaitsForTheFetchInFlight) {
    ListCache cache(1 << 20, std::chrono::hours(1));
    std::atomic<int> loads{0};
    auto slow = [&] {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ListResult{ListResult::Status::READY, std::make_shared<BrowseList>(), ""};
    };
    std::thread other([&] { cache.get("x", slow); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cache.get("x", slow, true);
    other.join();
    EXPECT_EQ(loads.load(), 1);
}

TEST(WebNodeBook, NodesThatLeaveStayOfflineForAWhileThenGo) {
    NodeBook book;
    NodeRecord a, b;
    a.address = 0x0200000A;
    a.port = 9005;
    a.name = "a";
    b.address = 0x0300000A;
    b.port = 9005;
    b.name = "b";
    auto t0 = NodeBook::Clock::now();
    auto e = book.update({a, b}, t0);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].online && e[1].online);
    e = book.update({b}, t0 + std::chrono::seconds(1));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[0].online);
    EXPECT_TRUE(e[1].online);
    NodeRecord found;
    EXPECT_TRUE(book.find("10.0.0.2:9005", found));
    EXPECT_EQ(found.name, "a");
    e = book.update({b, a}, t0 + std::chrono::seconds(2));
    EXPECT_TRUE(e[0].online);  // back, in its old place
    EXPECT_EQ(book.changes(), 4u);
    e = book.update({}, t0 + std::chrono::seconds(3));
    e = book.update({}, t0 + std::chrono::seconds(3) + NodeBook::KEEP_OFFLINE + std::chrono::seconds(1));
    EXPECT_TRUE(e.empty());
    EXPECT_FALSE(book.find("10.0.0.2:9005", found));
}

TEST(WebTexts, JsonStringsAreValidUtf8AndCannotEndAScript) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"Кино", "\"Кино\""},
        {"Caf\xE9", "\"Café\""},  // Latin-1 byte
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script><!--", "\"\\u003c/script>\\u003c!--\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"tab\tnl\n", "\"tab\\tnl\\n\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.out);
    JsonWriter j;
    j.beginObject().key("a").value(1).key("b").beginArray().value("x").value(true).null().endArray().endObject();
    EXPECT_EQ(j.text(), "{\"a\":1,\"b\":[\"x\",true,null]}");
}

TEST(WebTexts, RequestsAreReadWithDecodedPathAndQuery) {
    MemoryInStream in(
        "GET /stream/10.0.0.2%3A9005/abc.mp3?q=%D0%BA%D0%B8%D0%BD%D0%BE+x&sort=title&sort=album&bad=%zz&flag HTTP/1.1\r\n"
        "Host: 127.0.0.1:9080\r\nRange: bytes=5-\r\n\r\n");
    WebRequest r = readWebRequest(in);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/stream/10.0.0.2:9005/abc.mp3");
    EXPECT_EQ(r.param("q"), "кино x");
    EXPECT_EQ(r.param("sort"), "album");
    EXPECT_EQ(r.param("bad"), "%zz");
    EXPECT_EQ(r.param("flag", "absent"), "");
    EXPECT_EQ(r.param("none", "absent"), "absent");
    EXPECT_EQ(r.headers.get("range"), "bytes=5-");

    MemoryInStream tooLong("GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_THROW(readWebRequest(tooLong), StreamError);
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 300; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    MemoryInStream many(manyHeaders + "\r\n");
    EXPECT_THROW(readWebRequest(many), StreamError);
}

TEST(WebTexts, OnlyPlainTokensReachAPeerAndTypesFollowTheExtension) {
    for (const char* ok : {"abc12de.mp3", "A-b_c.d~e", "x"}) EXPECT_TRUE(isPlainToken(ok)) << ok;
    for (const char* bad : {"", "a b", "a&fn=b", "a\r\nX: y", "../x", "a?b", "a%20b", "caf\xC3\xA9"})
        EXPECT_FALSE(isPlainToken(bad)) << bad;
    EXPECT_FALSE(isPlainToken(std::string(256, 'a')));
    EXPECT_EQ(audioTypeFor("a.MP3"), "audio/mpeg");
    EXPECT_EQ(audioTypeFor("a.opus"), "audio/ogg");
    EXPECT_EQ(audioTypeFor("a.wav"), "audio/wav");
    EXPECT_EQ(audioTypeFor("a.flac"), "audio/flac");
    EXPECT_EQ(audioTypeFor("noext"), "");
}

}  // namespace
}  // namespace svx
