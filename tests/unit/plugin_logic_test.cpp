// The plug-in's logic that needs no window: the node directory, the tree
// items of servers, the server menu, the player's records, and the delivery
// of fetched tracks to the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ui/DisplayList.h"
#include "ui/FetchDelivery.h"
#include "ui/HostItems.h"
#include "ui/HostRowList.h"
#include "ui/StatusLine.h"
#include "ui/NodeDirectory.h"
#include "ui/ServerMenu.h"
#include "ui/RowOrder.h"
#include "ui/SortKeys.h"
#include "data/TrackKeySet.h"
#include "ui/TreeItemMap.h"

namespace svx {
namespace {

// Each case gives a player path and the node directory expected for it. The directory is the
// folder in front of the first occurrence of the exact executable name, matched case-sensitively
// and byte for byte, followed by PLUGINS. When the name is absent, "C:\\" is used.
TEST(NodeDirectory, FollowsThePlayersFolder) {
    struct Case {
        const char* exe;
        const char* dir;
    } cases[] = {
        {"C:\\Program Files\\Player\\winamp.exe", "C:\\Program Files\\Player\\PLUGINS"},
        {"D:\\winamp.exe", "D:\\PLUGINS"},
        {"C:\\a\\winamp.exe\\b\\winamp.exe", "C:\\a\\PLUGINS"},  // first occurrence
        {"C:\\Player\\WINAMP.EXE", "C:\\"},                      // case-sensitive
        {"C:\\Player\\player.exe", "C:\\"},
        {"", "C:\\"},
        {"C:\\M\xfcsik\\winamp.exe", "C:\\M\xfcsik\\PLUGINS"},  // bytes stay bytes
    };
    for (const auto& c : cases) EXPECT_EQ(nodeDirectoryFor(c.exe), c.dir) << c.exe;
}

// Builds a server record from an address, a port and a name. The default name serves tests that
// only care about the address and port.
NodeRecord server(IpAddress address, int port, std::string name = "peer") {
    NodeRecord r;
    r.address = address;
    r.port = port;
    r.name = std::move(name);
    return r;
}

TEST(TreeItemMap, RemovesTheFirstItemOfTheSameAddressAndPort) {
    TreeItemMap map;
    // Items 11 and 13 share address 1 and port 9005. remove takes 11, the first one added, and
    // returns its item id.
    map.add(server(1, 9005, "a"), 11);
    map.add(server(1, 9006, "b"), 12);
    map.add(server(1, 9005, "a again"), 13);

    // Only address and port count, not the name or anything else.
    EXPECT_EQ(map.remove(server(1, 9005, "renamed")), 11);
    // Item 13 stays and keeps its own record.
    EXPECT_EQ(map.recordOf(13)->name, "a again");
    // Address 2 was never added, so remove gives nullopt and the map keeps its 2 entries.
    EXPECT_EQ(map.remove(server(2, 9005)), std::nullopt);  // never given an item
    EXPECT_EQ(map.size(), 2u);
    EXPECT_FALSE(map.contains(11));
}

TEST(TreeItemMap, AnItemIsKnownWhileThePlayerAddsIt) {
    TreeItemMap map;
    int filledIn = 0;
    // beginAdd keeps a pointer to where the player writes the new item id, so the map recognises
    // the item before finishAdd is called.
    auto ticket = map.beginAdd(server(1, 9005, "a"), &filledIn);
    EXPECT_FALSE(map.contains(0));  // no id yet
    filledIn = 21;                  // the player adds the item and may click it at once
    EXPECT_TRUE(map.contains(21));
    EXPECT_EQ(map.recordOf(21)->name, "a");
    // finishAdd returns true while the server is still wanted, and the item id read through the
    // pointer stays in its entry.
    EXPECT_TRUE(map.finishAdd(ticket));
    EXPECT_EQ(map.remove(server(1, 9005)), 21);
}

TEST(TreeItemMap, AServerLeavingDuringItsAddIsNotKept) {
    TreeItemMap map;
    int filledIn = 0;
    auto ticket = map.beginAdd(server(1, 9005), &filledIn);
    // Removing the server between beginAdd and finishAdd finds no finished item to return, and it
    // drops the pending entry, so item 22 is never known.
    EXPECT_EQ(map.remove(server(1, 9005)), std::nullopt);
    filledIn = 22;
    EXPECT_FALSE(map.contains(22));
    // The false result tells the adder to delete the item it made.
    EXPECT_FALSE(map.finishAdd(ticket));  // the adder deletes the item
    EXPECT_EQ(map.size(), 0u);
}

TEST(TreeItemMap, OursIsTheRootAndEveryServerItem) {
    TreeItemMap map;
    map.add(server(1, 9005), 7);
    // isOurItem takes an item, the root item id (3 here) and the map. The root and every mapped
    // server item count as ours; any other item does not.
    EXPECT_TRUE(isOurItem(3, 3, map));
    EXPECT_TRUE(isOurItem(7, 3, map));
    EXPECT_FALSE(isOurItem(8, 3, map));
    EXPECT_EQ(map.recordOf(8), std::nullopt);
}

TEST(ServerMenu, OffersDetailsBanAndOneEntryPerPlaylist) {
    NodeRecord peer = server(1, 9005);
    // A peer without playlists gets Details, Ban, a separator, and a submenu that holds only All
    // Music.
    auto bare = serverMenuEntries(peer);
    ASSERT_EQ(bare.size(), 4u);
    EXPECT_EQ(bare[0].text, "&Details");
    EXPECT_EQ(bare[0].command, CMD_DETAILS);
    EXPECT_EQ(bare[1].text, "&Ban");
    EXPECT_EQ(bare[1].command, CMD_BAN);
    EXPECT_TRUE(bare[2].isSeparator());
    EXPECT_EQ(bare[3].text, "&Playlists/Views");
    ASSERT_EQ(bare[3].submenu.size(), 1u);
    EXPECT_EQ(bare[3].submenu[0].text, "&All Music");
    EXPECT_EQ(bare[3].submenu[0].command, CMD_ALL_MUSIC);

    peer.playlists = {{"AbCd", "Road trip"}, {"EfGh", "Quiet"}};
    // Each playlist adds a submenu entry after All Music. It is named by the playlist and its
    // command counts up from 201 in list order.
    auto views = serverMenuEntries(peer)[3].submenu;
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[1].text, "Road trip");
    EXPECT_EQ(views[1].command, 201);
    EXPECT_EQ(views[2].text, "Quiet");
    EXPECT_EQ(views[2].command, 202);
}

TEST(ServerMenu, ChoicesOfTheCommands) {
    NodeRecord peer = server(1, 9005);
    peer.playlists = {{"AbCd", "Road trip"}, {"EfGh", "Quiet"}};
    struct Case {
        int command;
        ServerChoice::Kind kind;
        bool select;
        const char* playlist;
    } cases[] = {
        {CMD_DETAILS, ServerChoice::SHOW_DETAILS, false, ""},
        {CMD_BAN, ServerChoice::NOTHING, false, ""},
        {0, ServerChoice::NOTHING, false, ""},  // the menu was dismissed
        {CMD_ALL_MUSIC, ServerChoice::FETCH_ALL, true, ""},
        {201, ServerChoice::FETCH_PLAYLIST, true, "AbCd"},
        {202, ServerChoice::FETCH_PLAYLIST, true, "EfGh"},
        {203, ServerChoice::NOTHING, true, ""},  // past the playlists
        {CMD_LAST_PLAYLIST, ServerChoice::NOTHING, true, ""},
        // Past the playlist range: another command's, never a view's.
        {CMD_LAST_PLAYLIST + 1, ServerChoice::NOTHING, false, ""},
        {CMD_ABOUT, ServerChoice::NOTHING, false, ""},
        {0x10000 + CMD_DETAILS, ServerChoice::NOTHING, false, ""},
    };
    // Commands 201 and 202 carry the ids of the first and second playlists. 203 is in the playlist
    // range but past the two playlists, so it chooses nothing yet still selects the item first. A
    // dismissed menu, command 0, chooses nothing.
    for (const auto& c : cases) {
        ServerChoice choice = serverMenuChoice(c.command, peer);
        EXPECT_EQ(choice.kind, c.kind) << c.command;
        EXPECT_EQ(choice.selectItemFirst, c.select) << c.command;
        EXPECT_EQ(choice.playlistId, c.playlist) << c.command;
    }
}

// A peer listing 100,000 playlists gets 200 entries, every command inside
// the playlist range, the last one still choosing its playlist.
TEST(ServerMenu, APeersPlaylistsAreCappedInsideTheirCommandRange) {
    NodeRecord peer = server(1, 9005);
    // With 100,000 playlists, only MAX_MENU_PLAYLISTS entries follow All Music.
    for (int i = 0; i < 100000; ++i) peer.playlists.push_back({"id" + std::to_string(i), "list " + std::to_string(i)});
    // A 5000-byte name and an empty name check two things: entry texts are cut to MAX_MENU_NAME,
    // and an empty name never turns into a separator.
    peer.playlists[1].name = std::string(5000, 'x');
    peer.playlists[2].name = "";
    auto views = serverMenuEntries(peer)[3].submenu;
    ASSERT_EQ(views.size(), 1u + MAX_MENU_PLAYLISTS);
    for (std::size_t i = 1; i < views.size(); ++i) {
        EXPECT_GE(views[i].command, CMD_FIRST_PLAYLIST);
        EXPECT_LE(views[i].command, CMD_LAST_PLAYLIST);
        EXPECT_LE(views[i].text.size(), MAX_MENU_NAME);
        EXPECT_FALSE(views[i].isSeparator());
    }
    // The playlist range ends below the about command, so no playlist entry can stand for it.
    EXPECT_LT(CMD_LAST_PLAYLIST, CMD_ABOUT);
    ServerChoice last = serverMenuChoice(views.back().command, peer);
    EXPECT_EQ(last.kind, ServerChoice::FETCH_PLAYLIST);
    // The last entry belongs to the 200th playlist, index 199, so its id is "id199".
    EXPECT_EQ(last.playlistId, "id199");
}

TEST(ServerMenu, AboutHasThreeLines) {
    std::string text = aboutText();
    // The text must begin with the protocol line, the plug-in line and the start of the author
    // line, and contain exactly two line breaks.
    EXPECT_EQ(text.rfind("SelvixShare Protocol v0.943\nWinamp Pugin v0.67\nAuthor: ", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// Two records as the player hands them: the second lacks most texts.
struct PlayerRecords {
    // The texts are arrays inside the struct, so the records' pointers stay valid as long as the
    // struct lives.
    char file1[16] = "C:\\a.mp3", title1[8] = "Song", album1[8] = "Disc", artist1[8] = "Band", genre1[8] = "Jazz";
    char file2[16] = "C:\\b.ogg";
    host::HostItemRecord records[2] = {
        {file1, title1, album1, artist1, nullptr, genre1, 1999, 3, 245, nullptr},
        {file2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr},
    };
    host::HostItemList list{records, 2, 2};
};

TEST(HostItems, TheLibraryBecomesTracksWithEmptyTextsForAbsentOnes) {
    PlayerRecords p;
    // mediaItemsFromHost turns null texts into empty strings, as the title of item 1 shows.
    ItemList items = mediaItemsFromHost(p.list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].location, "C:\\a.mp3");
    EXPECT_EQ(items[0].title, "Song");
    EXPECT_EQ(items[0].artist, "Band");
    EXPECT_EQ(items[0].album, "Disc");
    EXPECT_EQ(items[1].location, "C:\\b.ogg");
    EXPECT_EQ(items[1].title, "");

    // A null item pointer with a count of 3 yields no items, and a count of -1 yields no rows even
    // though records exist.
    host::HostItemList empty{nullptr, 3, 0};  // a count without items reads as none
    EXPECT_TRUE(mediaItemsFromHost(empty).empty());
    host::HostItemList negative{p.records, -1, 2};
    EXPECT_TRUE(viewRecordsFromHost(negative).empty());
}

TEST(HostItems, RowsKeepAbsentTextsAbsentAndGoBackUnchanged) {
    PlayerRecords p;
    // viewRecordsFromHost keeps a null text as an absent optional rather than an empty string, and
    // it copies year, track and length.
    auto rows = viewRecordsFromHost(p.list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].genre, "Jazz");
    EXPECT_EQ(rows[0].year, 1999);
    EXPECT_EQ(rows[0].track, 3);
    EXPECT_EQ(rows[0].length, 245);
    EXPECT_FALSE(rows[1].title.has_value());

    // OwnedHostItemList turns the rows back into a host list. Absent texts go back as null
    // pointers, and present ones read equal to the originals.
    OwnedHostItemList back(rows);
    host::HostItemList* list = back.get();
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->items[0].fileName, "C:\\a.mp3");
    EXPECT_STREQ(list->items[0].genre, "Jazz");
    EXPECT_EQ(list->items[0].comment, nullptr);
    EXPECT_EQ(list->items[0].length, 245);
    EXPECT_EQ(list->items[1].title, nullptr);
    EXPECT_TRUE(OwnedHostItemList({}).empty());
}

TEST(DisplayList, ShowsEveryRowUntilFilteredAndNothingAfterClear) {
    DisplayList rows;
    ViewRecord a, b;
    a.title = "a";
    b.title = "b";
    rows.append(a);
    // append takes either one record or a vector of records.
    rows.append(std::vector<ViewRecord>{b});
    EXPECT_FALSE(rows.hasFilteredList());
    EXPECT_EQ(rows.shownRows().size(), 2u);
    // Filtering on "b" by title keeps one of the two rows.
    EXPECT_EQ(rows.refilter(SearchFilter("b"), KEY_TITLE, false).rows, 1u);
    EXPECT_EQ(rows.shownRows()[0].title, "b");
    // Rows that arrive later keep the shown rows valid.
    for (int i = 0; i < 1000; ++i) rows.append(a);
    EXPECT_EQ(rows.cellTextAt(0, KEY_TITLE), "b");
    EXPECT_EQ(rows.cellTextAt(1, KEY_TITLE), "");
    // An empty search shows every row again, sorted by title in descending order, so "b" still
    // comes before "a".
    auto found = rows.refilter(SearchFilter(""), KEY_TITLE, true);
    EXPECT_TRUE(found.everyRow);
    EXPECT_EQ(rows.cellTextAt(0, KEY_TITLE), "b");
    // shownRowsAt skips positions 5000 and -1, which lie outside the shown rows, and returns only
    // the row at position 0.
    EXPECT_EQ(rows.shownRowsAt({0, 5000, -1}).size(), 1u);
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
    EXPECT_TRUE(rows.shownRows().empty());
}

TEST(DisplayList, ReceivedRowsSortAndFilterAsTheirOwnRecordsWould) {
    // Lists whose prefixes start sortably, with "the ", with punctuation,
    // shorter than a word, or not at all; and the player's own records.
    const char* prefixes[] = {"http://10.0.0.1:9005/fetch?fn=", "The ", "(x", "ab", ""};
    const char* tokens[] = {"b.mp3", "A.mp3", "the c", " z", "", "aa"};
    const char* artists[] = {"The Beatles", "beatles", "", "Abba", "(ABBA)"};
    DisplayList rows;
    std::vector<ViewRecord> records;
    // n runs over 30 tracks (5 prefixes times 6 tokens). Artists repeat every 5 tracks, titles
    // every 7, and odd n gets the album "Album".
    int n = 0;
    for (const char* prefix : prefixes) {
        auto list = std::make_shared<TrackList>(prefix);
        for (const char* token : tokens) {
            std::string title = "t" + std::to_string(n % 7);
            list->add(token, title, artists[n % 5], n % 2 ? "Album" : "");
            // records mirrors each received row as a ViewRecord with the prefix plus the token as
            // its file name and no genre.
            records.push_back(ViewRecord{artists[n % 5], title, n % 2 ? "Album" : "", std::nullopt,
                                         std::string(prefix) + token});
            ++n;
        }
        // Rows are appended by list and index, so they share the list's texts.
        for (std::size_t i = 0; i < list->size(); ++i) rows.append(list, i);
    }
    ViewRecord own;
    own.title = "own";
    own.fileName = "http://10.0.0.1:9005/fetch?fn=b";
    own.track = 3;
    rows.append(own);
    records.push_back(own);

    // For every key and direction, the shown rows must follow compareRows order. They must also
    // contain each record as often as records does, duplicates included.
    for (int key : {KEY_ARTIST, KEY_TITLE, KEY_ALBUM, KEY_FILE_NAME, KEY_TRACK})
        for (bool descending : {false, true}) {
            rows.refilter(SearchFilter(""), key, descending);
            auto shown = rows.shownRows();
            ASSERT_EQ(shown.size(), records.size());
            for (std::size_t i = 1; i < shown.size(); ++i)
                EXPECT_LE(compareRows(shown[i - 1], shown[i], key, descending), 0) << key << " at " << i;
            for (const ViewRecord& r : records)
                EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                        [&](const ViewRecord& s) {
                                            // The shown row must also match artist and album and
                                            // have no genre, since no row in the view carries one.
                                            return s.fileName == r.fileName && s.title == r.title &&
                                                   s.artist == r.artist && s.album == r.album && !s.genre;
                                        }),
                          std::count_if(records.begin(), records.end(),
                                        [&](const ViewRecord& s) { return s.fileName == r.fileName && s.title == r.title; }));
        }
    // Rows of one list only: their play addresses share the prefix.
    DisplayList oneList;
    auto list = std::make_shared<TrackList>(prefixes[0]);
    for (const char* token : tokens) list->add(token, "t", "a", "b");
    // A second "A.mp3" gives two rows with the same file name, and sorting by file name must keep
    // them in order both ways.
    list->add("A.mp3", "t", "a", "b");
    for (std::size_t i = 0; i < list->size(); ++i) oneList.append(list, i);
    for (bool descending : {false, true}) {
        oneList.refilter(SearchFilter(""), KEY_FILE_NAME, descending);
        auto shown = oneList.shownRows();
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_LE(compareRows(shown[i - 1], shown[i], KEY_FILE_NAME, descending), 0) << *shown[i].fileName;
    }

    // The search reads the received texts, never the play address.
    EXPECT_EQ(rows.refilter(SearchFilter("beatles"), NO_KEY, false).rows,
              static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const ViewRecord& r) {
                  // The expected count is taken from the records that have an artist and that
                  // SearchFilter itself matches. Equal counts show that the refilter searches the
                  // same fields.
                  return r.artist && SearchFilter("beatles").matches(r);
              })));
    // With no key, rows keep the order they were appended in. The first one is token "b.mp3" under
    // the address prefix.
    EXPECT_EQ(rows.cellTextAt(0, KEY_FILE_NAME), "http://10.0.0.1:9005/fetch?fn=b.mp3");
    // The exact-mode artist search for "BEATLES" from position 0 returns the first shown row.
    EXPECT_EQ(rows.find(KEY_ARTIST, 0, "BEATLES", FindMode::EXACT, false), 0);
    // "mp3" appears only in the play addresses, so the search matches nothing.
    EXPECT_EQ(rows.refilter(SearchFilter("mp3"), NO_KEY, false).rows, 0u);
}

TEST(DisplayList, RefilterAfterAppendsShowsWhatAFreshRefilterWould) {
    // A fetch appends in steps and redisplays after each; the search and the
    // sort may change between steps, and typing on narrows the search. The
    // fetch worker may have sorted the new rows in before the refilter.
    // Sorting more rows than a view sorts at once waits for prepareOrder.
    // A search may also be found ahead of the refilter, while typing pauses.
    enum Mode { ALONE, PREPARED, ORDERED_ELSEWHERE, SEARCHED_AHEAD };
    const char* names[] = {"refiltered alone", "prepared by the worker", "ordered elsewhere", "searched ahead"};
    for (Mode mode : {ALONE, PREPARED, ORDERED_ELSEWHERE, SEARCHED_AHEAD}) {
        SCOPED_TRACE(names[mode]);
        // Every mode except ALONE calls prepareAppended after each batch of appends, as the fetch
        // worker would.
        const bool prepared = mode != ALONE;
        int waited = 0;
        auto list = std::make_shared<TrackList>("P");
        const char* artists[] = {"The Who", "abba", "", "ABBA", "(Zappa)", "who"};
        // 3000 tracks: six artists repeat in turn, titles repeat every 37 tracks, and three of
        // every four tracks have the album "LP".
        for (int i = 0; i < 3000; ++i)
            list->add("t" + std::to_string(i), "Song " + std::to_string(i % 37), artists[i % 6], i % 4 ? "LP" : "");
        // The view grows from 10 rows to 3000. The search narrows from "a" to "ab" to "abba",
        // widens back to "ab", then the key and direction change, the key is dropped, and a
        // two-word search ends the run.
        struct Step {
            std::size_t rowsBefore;
            const char* search;
            int key;
            bool descending;
        } steps[] = {
            {10, "", KEY_ARTIST, false},    {2000, "", KEY_ARTIST, false},  {2100, "", KEY_ARTIST, false},
            {2110, "a", KEY_ARTIST, false}, {2110, "ab", KEY_ARTIST, false}, {2110, "abba", KEY_ARTIST, false},
            {2110, "ab", KEY_ARTIST, false}, {2110, "abba", KEY_ARTIST, false},
            {2500, "abba", KEY_ARTIST, false}, {2600, "abba", KEY_TITLE, true}, {2600, "abba s", KEY_TITLE, true},
            {2601, "", NO_KEY, false},      {2700, "", NO_KEY, false},      {3000, "who song", KEY_ALBUM, true},
        };
        // ORDERED_ELSEWHERE sorts at most 500 rows inline, so its larger steps must wait for
        // prepareOrder. The other modes use the default INLINE_ORDER_ROWS.
        DisplayList rows(mode == ORDERED_ELSEWHERE ? 500 : INLINE_ORDER_ROWS);
        std::size_t appended = 0;
        for (const Step& step : steps) {
            for (; appended < step.rowsBefore; ++appended) rows.append(list, appended);
            if (prepared) rows.prepareAppended();
            if (mode == SEARCHED_AHEAD) {
                rows.wantSearch(SearchFilter("song"), step.key, step.descending);  // typed before
                // Asking for "song" first and then for the step's own search checks that only the
                // latest wanted search is prepared. The stop check passed to prepareSearch never
                // stops.
                rows.wantSearch(SearchFilter(step.search), step.key, step.descending);
                rows.prepareSearch([] { return false; });
            }
            auto found = rows.refilter(SearchFilter(step.search), step.key, step.descending);
            // While the order is pending, the refilter leaves the shown rows as they were.
            // prepareOrder then builds the order, and a second refilter must find it ready.
            if (found.orderPending) {
                ++waited;
                EXPECT_EQ(found.rows, rows.shownCount()) << "the rows stay as shown meanwhile";
                EXPECT_TRUE(rows.prepareOrder([] { return false; })) << step.rowsBefore;
                found = rows.refilter(SearchFilter(step.search), step.key, step.descending);
                EXPECT_FALSE(found.orderPending);
            }
            auto shown = rows.shownRows();

            // The reference is a new list given the same rows at once and refiltered once. The
            // incremental view must match it in row count, in the everyRow flag and in row order.
            DisplayList fresh;
            for (std::size_t i = 0; i < appended; ++i) fresh.append(list, i);
            auto expected = fresh.refilter(SearchFilter(step.search), step.key, step.descending);
            auto freshShown = fresh.shownRows();
            ASSERT_EQ(found.rows, expected.rows) << step.rowsBefore;
            EXPECT_EQ(found.everyRow, expected.everyRow) << step.rowsBefore;
            ASSERT_EQ(shown.size(), freshShown.size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                // Rows are compared only under the step's key, because rows with equal keys may
                // come in any order. With no key, the file names must match too, since append
                // order is then the whole order.
                EXPECT_EQ(compareRows(shown[i], freshShown[i], step.key, step.descending), 0) << step.rowsBefore << " " << i;
                if (step.key == NO_KEY) {
                    EXPECT_EQ(shown[i].fileName, freshShown[i].fileName);
                }
            }
        }
        // Only the 500-row limit makes a step wait; with the default limit all 3000 rows sort
        // inline.
        EXPECT_EQ(waited > 0, mode == ORDERED_ELSEWHERE);
        // A header click in between, then more rows: they join in the new order.
        if (!rows.sort(KEY_TITLE, false)) {
            EXPECT_EQ(mode, ORDERED_ELSEWHERE);
            EXPECT_TRUE(rows.prepareOrder([] { return false; }));
        }
        rows.append(list, 0);
        // A row appended after the header click joins the title order without leaving an order
        // pending.
        EXPECT_FALSE(rows.refilter(SearchFilter("who song"), KEY_TITLE, false).orderPending);
        auto shown = rows.shownRows();
        for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LE(compareRows(shown[i - 1], shown[i], KEY_TITLE, false), 0);
    }
}

// An order made off the window thread lands only while it is still the one
// wanted, for the rows the view still has; a sort its caller stops is dropped.
TEST(DisplayList, AnOrderMadeElsewhereLandsOnlyWhileItIsWanted) {
    auto list = std::make_shared<TrackList>("P");
    for (int i = 0; i < 20000; ++i)
        list->add("t" + std::to_string(i), "Title " + std::to_string((i * 7919) % 20000), "Artist " + std::to_string(i % 13), "");
    const auto never = [] { return false; };
    auto isSorted = [](const DisplayList& rows, int key) {
        auto shown = rows.shownRows();
        for (std::size_t i = 1; i < shown.size(); ++i)
            if (compareRows(shown[i - 1], shown[i], key, false) > 0) return false;
        return true;
    };
    auto fill = [&](DisplayList& rows, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) rows.append(list, i);
        // fill appends the first n rows and refilters with no key, which leaves the view without
        // an order.
        rows.refilter(SearchFilter(""), NO_KEY, false);
    };

    // An inline limit of 100 makes sorting 1000 rows wait for prepareOrder.
    DisplayList rows(100);
    // Before any sort is asked for, prepareOrder has nothing to do and returns false.
    EXPECT_FALSE(rows.prepareOrder(never)) << "nothing wanted";
    fill(rows, 1000);

    // A clear voids it.
    EXPECT_FALSE(rows.sort(KEY_TITLE, false));
    rows.clear();
    // The clear after the sort request leaves nothing for prepareOrder to build.
    EXPECT_FALSE(rows.prepareOrder(never));

    // The last click wins; rows that arrive meanwhile join the order.
    fill(rows, 1000);
    EXPECT_FALSE(rows.sort(KEY_TITLE, false));
    EXPECT_FALSE(rows.sort(KEY_ARTIST, false));
    for (std::size_t i = 1000; i < 1050; ++i) rows.append(list, i);
    // Of the two clicks only the artist order is built. It includes the 50 rows appended before
    // prepareOrder, 1050 rows in all.
    EXPECT_TRUE(rows.prepareOrder(never));
    // A second call has nothing new to build and returns false.
    EXPECT_FALSE(rows.prepareOrder(never)) << "told once";
    auto found = rows.refilter(SearchFilter(""), KEY_ARTIST, false);
    EXPECT_FALSE(found.orderPending);
    EXPECT_EQ(found.rows, 1050u);
    EXPECT_TRUE(isSorted(rows, KEY_ARTIST));
    // A search in that order picks from it at once, even past the limit.
    found = rows.refilter(SearchFilter("artist"), KEY_ARTIST, false);
    EXPECT_FALSE(found.orderPending);
    EXPECT_EQ(found.rows, 1050u);
    EXPECT_FALSE(rows.sort(KEY_ARTIST, true));
    // Switching to descending has to wait, but clicking back to ascending reuses the kept order
    // and returns true at once.
    EXPECT_TRUE(rows.sort(KEY_ARTIST, false)) << "the order kept serves a click back at once";
    EXPECT_TRUE(isSorted(rows, KEY_ARTIST));

    // A sort that is stopped, or whose rows are taken away while it runs, lands nothing.
    DisplayList big(100);
    fill(big, 20000);
    EXPECT_FALSE(big.sort(KEY_TITLE, false));
    // A stop check that returns true at once makes prepareOrder give up and land nothing.
    EXPECT_FALSE(big.prepareOrder([] { return true; }));
    bool cleared = false;
    // This stop check clears the view on its first call. prepareOrder then returns false, and the
    // view stays empty.
    EXPECT_FALSE(big.prepareOrder([&] {
        if (!cleared) big.clear();
        cleared = true;
        return false;
    }));
    EXPECT_EQ(big.shownCount(), 0u);
    fill(big, 20000);
    EXPECT_FALSE(big.sort(KEY_TITLE, false));
    // After refilling, prepareOrder runs unstopped and lands, and all 20,000 rows show in title
    // order.
    EXPECT_TRUE(big.prepareOrder(never));
    EXPECT_EQ(big.refilter(SearchFilter(""), KEY_TITLE, false).rows, 20000u);
    EXPECT_TRUE(isSorted(big, KEY_TITLE));
}

// Rows found ahead for a search are used only for that search, that order
// and those rows.
TEST(DisplayList, ASearchFoundAheadServesOnlyTheRefilterItWasFoundFor) {
    auto list = std::make_shared<TrackList>("P");
    // 300 tracks: every third one, starting at 0, has the artist "who", which makes 100 tracks;
    // the other 200 have "abba".
    for (int i = 0; i < 300; ++i) list->add("t" + std::to_string(i), "Song " + std::to_string(i), i % 3 ? "abba" : "who", "");
    const auto never = [] { return false; };
    DisplayList rows;
    for (std::size_t i = 0; i < 200; ++i) rows.append(list, i);
    EXPECT_FALSE(rows.prepareSearch(never)) << "nothing wanted";
    rows.wantSearch(SearchFilter("who"), KEY_TITLE, false);
    // wantSearch alone is not enough, because prepareSearch picks from the title order, and only
    // the refilter on the next line sets that order up.
    EXPECT_FALSE(rows.prepareSearch(never)) << "no order to pick from yet";
    rows.refilter(SearchFilter(""), KEY_TITLE, false);
    EXPECT_TRUE(rows.prepareSearch(never));

    // Rows arriving after it was found are not missed.
    for (std::size_t i = 200; i < 300; ++i) rows.append(list, i);
    // Rows 200 to 299 arrived after the search was found, yet all 100 "who" rows (i = 0, 3, ...,
    // 297) are counted.
    EXPECT_EQ(rows.refilter(SearchFilter("who"), KEY_TITLE, false).rows, 100u);
    // Found for other text, or stopped: the refilter finds its own.
    rows.wantSearch(SearchFilter("abba"), KEY_TITLE, false);
    EXPECT_TRUE(rows.prepareSearch(never));
    // The prepared "abba" search does not apply to the quoted phrase "song 1". The refilter finds
    // its own 111 rows: Song 1, Song 10 to 19, and Song 100 to 199.
    EXPECT_EQ(rows.refilter(SearchFilter("\"song 1\""), KEY_TITLE, false).rows, 111u);
    rows.wantSearch(SearchFilter("abba"), KEY_TITLE, false);
    EXPECT_FALSE(rows.prepareSearch([] { return true; }));
    // The stopped prepareSearch prepared nothing, so the refilter itself finds the 200 "abba"
    // rows.
    EXPECT_EQ(rows.refilter(SearchFilter("abba"), KEY_TITLE, false).rows, 200u);
    // A clear voids it.
    rows.wantSearch(SearchFilter("who"), KEY_TITLE, false);
    EXPECT_TRUE(rows.prepareSearch(never));
    rows.clear();
    // The clear drops the prepared search, and with no rows left the refilter finds none.
    EXPECT_EQ(rows.refilter(SearchFilter("who"), KEY_TITLE, false).rows, 0u);
}

TEST(DisplayList, WorkPreparedForAClearedViewIsDropped) {
    auto list = std::make_shared<TrackList>("P");
    for (int i = 0; i < 100; ++i) list->add("t" + std::to_string(i), std::to_string(i), "a", "b");
    DisplayList rows;
    // append also takes a list together with a vector of indices into it.
    rows.append(list, std::vector<std::uint32_t>{0, 1, 2});
    rows.refilter(SearchFilter(""), KEY_TITLE, false);
    rows.clear();
    rows.append(list, std::vector<std::uint32_t>{5, 6});
    // No refilter has happened since the clear, so prepareAppended adds nothing to the shown rows.
    rows.prepareAppended();  // no refilter since the clear: nothing to extend
    EXPECT_EQ(rows.shownCount(), 0u);
    auto found = rows.refilter(SearchFilter(""), KEY_TITLE, false);
    // The refilter shows rows 5 and 6.
    EXPECT_EQ(found.rows, 2u);
    rows.append(list, std::vector<std::uint32_t>{7});
    rows.prepareAppended();
    // Once a refilter has run since the clear, prepareAppended extends the shown rows itself, so
    // row 7 shows before the next refilter.
    EXPECT_EQ(rows.shownCount(), 3u);  // shown before the window thread's refilter
    EXPECT_EQ(rows.refilter(SearchFilter(""), KEY_TITLE, false).rows, 3u);
}

TEST(TrackKeySet, FindsTracksAcrossListsAndGrowth) {
    auto first = std::make_shared<TrackList>("P");
    // All 3000 tracks share one artist and have distinct titles. Index 3000 repeats "Title 0" with
    // the artist in upper case.
    for (int i = 0; i < 3000; ++i) first->add("k", "Title " + std::to_string(i), "Artist", "");
    first->add("k", "Title 0", "ARTIST", "");  // a duplicate within the list
    auto second = std::make_shared<TrackList>("Q");
    second->add("k", "TITLE 2999", "artist", "");   // one of the first list
    second->add("k", "Title 3000", "Artist", "");   // new
    second->add("k", "itle 3000", "Artist T", "");  // same letters, other split

    TrackKeySet seen;
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_TRUE(seen.insert(first, i)) << i;
    // Index 3000 differs from index 0 only in case, so it counts as already seen.
    EXPECT_FALSE(seen.insert(first, 3000));
    // "TITLE 2999" by "artist" matches the first list's last track. "Title 3000" is new. "itle
    // 3000" by "Artist T" has the same letters split differently, so it is also new, and a second
    // insert of it returns false.
    EXPECT_FALSE(seen.insert(second, 0));
    EXPECT_TRUE(seen.insert(second, 1));
    EXPECT_TRUE(seen.insert(second, 2));
    EXPECT_FALSE(seen.insert(second, 2));
    // 3000 tracks from the first list plus 2 new ones from the second make 3002.
    EXPECT_EQ(seen.size(), 3002u);
    seen.clear();
    // After the clear, the track that was a duplicate is new again.
    EXPECT_TRUE(seen.insert(second, 0));
}

// Records what the worker asks of the view.
class RecordingView : public ViewChannel {
public:
    // open decides what viewOpen reports; the other members count or record each call the delivery
    // makes.
    bool open = true;
    int clears = 0;
    int redisplays = 0;
    std::vector<std::string> statuses;
    bool viewOpen() override { return open; }
    void clearView() override { ++clears; }
    void redisplay() override { ++redisplays; }
    void setStatus(const std::string& text) override { statuses.push_back(text); }
};

// One track delivered in a list of its own, as from a node with one track.
void deliver(FetchDelivery& delivery, const std::string& artist, const std::string& title, bool keepDuplicates) {
    // Every delivered track has the same prefix and token, so only the artist and the title tell
    // the tracks apart.
    auto list = std::make_shared<TrackList>("http://10.0.0.1:9005/fetch?fn=");
    list->add("x.mp3", title, artist, "Album");
    delivery.itemFetched(list, 0, keepDuplicates);
}

TEST(FetchDelivery, DropsDuplicatesOfOneFetchRegardlessOfCase) {
    RecordingView view;
    DisplayList rows;
    FetchDelivery delivery(rows, view);
    // started returns true for this fresh delivery.
    ASSERT_TRUE(delivery.started());
    deliver(delivery, "Band", "Song", false);
    // "BAND" / "song" repeats "Band" / "Song" apart from case and is dropped. "Ban" / "dSong" is
    // kept, which makes 3 rows.
    deliver(delivery, "BAND", "song", false);
    deliver(delivery, "Band", "Other", false);
    deliver(delivery, "Ban", "dSong", false);  // same letters, other split
    EXPECT_EQ(rows.size(), 3u);
    auto shown = rows.shownRows();
    EXPECT_EQ(shown[0].fileName, "http://10.0.0.1:9005/fetch?fn=x.mp3");
    EXPECT_EQ(shown[0].album, "Album");
    // Received rows carry no genre.
    EXPECT_FALSE(shown[0].genre.has_value());

    // Kept when duplicates are wanted, and the set starts afresh per fetch.
    deliver(delivery, "band", "SONG", true);
    EXPECT_EQ(rows.size(), 4u);
    delivery.finished();
    rows.clear();
    // After finished and a new started, the set of seen tracks is empty again, so "Band" / "Song"
    // is accepted.
    delivery.started();
    deliver(delivery, "Band", "Song", false);
    EXPECT_EQ(rows.size(), 1u);
}

// A piece of `n` tracks with titles from `first`, as a received list.
std::shared_ptr<const TrackList> pieceOf(int first, int n) {
    auto list = std::make_shared<TrackList>("http://10.0.0.1:9005/fetch?fn=");
    // File names run "t<first>" onward and titles are the plain numbers, so consecutive pieces
    // never repeat a track.
    for (int i = first; i < first + n; ++i) list->add("t" + std::to_string(i), std::to_string(i), "a", "b");
    return list;
}

TEST(FetchDelivery, RedisplaysOnAClockNotPerRow) {
    RecordingView view;
    DisplayList rows;
    auto now = std::chrono::steady_clock::time_point{};
    // The third argument supplies the time, so the test moves the clock by assigning to now.
    FetchDelivery delivery(rows, view, [&] { return now; });
    delivery.started();
    // started clears the view once and sets the fetching status.
    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(view.statuses, std::vector<std::string>{"Fetching Tracklist..."});
    EXPECT_TRUE(rows.fetching());
    // (ms since the start, rows in the piece, redisplays expected after it)
    const int steps[][3] = {{0, 2000, 1}, {10, 50000, 1}, {200, 50000, 1}, {260, 50000, 2}, {300, 1, 2}, {520, 1, 3}};
    int first = 0;
    for (const auto& step : steps) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(step[0]);
        delivery.tracksFetched(pieceOf(first, step[1]), false);
        first += step[1];
        EXPECT_EQ(view.redisplays, step[2]) << "after " << step[0] << " ms";
    }
    // Every delivered row is kept: 2000 + 3 × 50000 + 1 + 1 = 152002.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(first));
    delivery.finished();
    // finished makes one last redisplay, 4 in all, and ends the fetching state.
    EXPECT_EQ(view.redisplays, 4);
    EXPECT_FALSE(rows.fetching());
}

TEST(FetchDelivery, SaysWhyAListIsShortOrMissing) {
    using Kind = ListFetchOutcome::Kind;
    // outcome builds a ListFetchOutcome and fills with defaults the fields a case leaves out.
    auto outcome = [](Kind kind, std::size_t kept = 0, std::size_t seen = 0, bool bodyCut = false, int status = -1,
                      bool damaged = false) {
        ListFetchOutcome o;
        o.kind = kind;
        o.kept = kept;
        o.seen = seen;
        o.bodyCut = bodyCut;
        o.status = status;
        o.damaged = damaged;
        return o;
    };
    struct Case {
        std::vector<ListFetchOutcome> lists;
        std::string reason;  // of fetchFailed, when not empty
        std::string note;
    } cases[] = {
        {{outcome(Kind::WHOLE, 5, 5)}, "", ""},
        {{outcome(Kind::STOPPED)}, "", ""},
        {{outcome(Kind::UNREACHABLE)}, "", "Could not reach Shelf"},
        {{outcome(Kind::REFUSED, 0, 0, false, 401)}, "", "Shelf did not accept the password"},
        {{outcome(Kind::HTTP_ERROR, 0, 0, false, 500)}, "", "Shelf refused the list (HTTP 500)"},
        {{outcome(Kind::NO_ANSWER)}, "", "Shelf did not answer"},
        {{outcome(Kind::CUT, 1500000, 2000000)}, "", "Showing 1500000 of 2000000 tracks"},
        {{outcome(Kind::CUT, 900000, 900000, true)},
         "",
         "Showing 900000 of 900000+ tracks: the list of Shelf is too large to fetch whole"},
        {{outcome(Kind::CUT, 7, 7, false, 200, true)}, "", "Shelf sent a damaged list: showing 7 tracks"},
        {{}, "Not enough memory to show this list", "Not enough memory to show this list"},
        {{outcome(Kind::UNREACHABLE), outcome(Kind::NO_ANSWER), outcome(Kind::WHOLE), outcome(Kind::UNREACHABLE),
          outcome(Kind::UNREACHABLE)},
         "",
         "Could not reach Shelf; Shelf did not answer; Could not reach Shelf; and 1 more"},
    };
    // WHOLE and STOPPED leave no note. A cut body adds "+" to the seen count, and a damaged list
    // gets its own text. A failure reason becomes the note. With five outcomes, the WHOLE one adds
    // nothing, three notes are listed, and the fourth is counted as "and 1 more".
    for (const Case& c : cases) {
        RecordingView view;
        DisplayList rows;
        FetchDelivery delivery(rows, view);
        delivery.started();
        // Each list's outcome is reported under the server name "Shelf". failed then runs when a
        // reason is given, and the note is checked after finished.
        for (const ListFetchOutcome& o : c.lists) delivery.listEnded("Shelf", o);
        if (!c.reason.empty()) delivery.failed(c.reason);
        delivery.finished();
        EXPECT_EQ(rows.note(), c.note);
        EXPECT_FALSE(rows.fetching());
    }
}

TEST(StatusLine, TheFetchKeepsItsStatusThroughARefilterAndTheNoteFollowsTheCount) {
    struct Case {
        std::size_t shown;
        bool everyRow, fetching;
        std::size_t received;
        std::string note, text;
    } cases[] = {
        // A restored search refiltering before the first row must not say "0 items".
        {0, true, true, 0, "", "Fetching Tracklist..."},
        {5000, true, true, 5000, "", "5000 Items [Still Fetching]"},
        {12, false, true, 5000, "", "Found: 12 items [0:00:00] [Still Fetching]"},
        {3, true, false, 3, "", "3 items [0:00:00]"},
        {0, true, false, 0, "Could not reach Shelf", "Could not reach Shelf"},
        {3, true, false, 3, "Showing 3 of 9 tracks", "3 items [0:00:00] - Showing 3 of 9 tracks"},
    };
    // The second argument is 0 in every case, and the elapsed time shows as 0:00:00. While
    // fetching with nothing received, the text stays "Fetching Tracklist..." instead of counting 0
    // items. A filtered view says "Found:", and a note is added after " - ", or replaces the text
    // when nothing is shown.
    for (const Case& c : cases)
        EXPECT_EQ(viewStatusText(c.shown, 0, c.everyRow, c.fetching, c.received, c.note), c.text);
}

TEST(DisplayList, HostRowsPointIntoTheRowsAndOutliveAClear) {
    DisplayList rows;
    ViewRecord own;
    own.artist = "Own Artist";
    own.title = "Own Title";
    own.fileName = "C:\\music\\own.mp3";
    own.year = 1999;
    own.track = 4;
    own.length = 200;
    rows.append(own);
    auto piece = std::make_shared<TrackList>("http://10.0.0.1:9005/fetch?fn=");
    piece->add("tok1.mp3", "Received Title", "Received Artist", "Received Album");
    rows.append(piece, std::vector<std::uint32_t>{0});
    // One own record and one received row are shown in append order.
    rows.refilter();

    HostRowList all = rows.hostRows();
    ASSERT_EQ(all.size(), 2u);
    host::HostItemList* list = all.get();
    ASSERT_EQ(list->count, 2);
    const host::HostItemRecord& received = list->items[1];
    // No copy: the texts are the list's own bytes.
    EXPECT_EQ(received.fileName, (*piece)[0].location.data());
    EXPECT_EQ(received.title, (*piece)[0].title.data());
    EXPECT_EQ(received.genre, nullptr);

    // The view moves on while the player still reads the records.
    rows.clear();
    piece.reset();
    for (int i = 0; i < 100; ++i) rows.append(ViewRecord{});
    EXPECT_STREQ(received.fileName, "http://10.0.0.1:9005/fetch?fn=tok1.mp3");
    EXPECT_STREQ(received.artist, "Received Artist");
    EXPECT_STREQ(received.album, "Received Album");
    const host::HostItemRecord& mine = list->items[0];
    EXPECT_STREQ(mine.artist, "Own Artist");
    EXPECT_STREQ(mine.fileName, "C:\\music\\own.mp3");
    // The own row had no album, so its album pointer is null, while year, track and length come
    // through unchanged.
    EXPECT_EQ(mine.album, nullptr);
    EXPECT_EQ(mine.year, 1999);
    EXPECT_EQ(mine.track, 4);
    EXPECT_EQ(mine.length, 200);
}

TEST(DisplayList, HostRowsOfSelectedPositionsSkipThoseOutsideTheList) {
    DisplayList rows;
    auto piece = std::make_shared<TrackList>("P");
    for (int i = 0; i < 3; ++i) piece->add("t" + std::to_string(i), std::to_string(i), "a", "b");
    rows.append(piece, std::vector<std::uint32_t>{0, 1, 2});
    rows.refilter();
    // Of positions 2, 5000, -1 and 0, the two outside the list are skipped and the rest keep the
    // order given: row 2, then row 0.
    HostRowList some = rows.hostRowsAt({2, 5000, -1, 0});
    ASSERT_EQ(some.size(), 2u);
    // The file name is the prefix "P" plus the token, so row 2 reads "Pt2".
    EXPECT_STREQ(some.get()->items[0].fileName, "Pt2");
    EXPECT_STREQ(some.get()->items[1].fileName, "Pt0");
}

TEST(FetchDelivery, AClosedViewIsNeitherClearedNorRedisplayed) {
    RecordingView view;
    // With the view closed, the delivery still fills the rows, but it never clears or redisplays
    // the view.
    view.open = false;
    DisplayList rows;
    FetchDelivery delivery(rows, view);
    delivery.started();
    for (int i = 0; i < 2000; ++i) deliver(delivery, "a", std::to_string(i), false);
    delivery.finished();
    EXPECT_EQ(view.clears, 0);
    EXPECT_EQ(view.redisplays, 0);
    // All 2000 titles are distinct, so none is dropped as a duplicate.
    EXPECT_EQ(rows.size(), 2000u);
}

}  // namespace
}  // namespace svx
