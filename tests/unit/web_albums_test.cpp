// The page's albums without sockets: tracks grouped into albums by node,
// name and cover, played in disc and track order, their lengths summed, the
// search over them; and the length column's sort.
#include <gtest/gtest.h>

#include "browse/AlbumIndex.h"
#include "browse/BrowseList.h"

namespace svx {
namespace {

// Defaults of zero and "" mean "not known". The source helper writes no detail entry for a track
// whose fields all stay at their defaults.
struct Track {
    const char* artist;
    const char* title;
    const char* album;
    std::uint16_t disc = 0, track = 0;
    std::uint32_t ms = 0;
    const char* art = "";
    std::uint16_t year = 0;
};

// Sixteen lowercase hex characters, the shortest length isArtKey accepts.
const char* const COVER_A = "aaaaaaaaaaaaaaaa";
const char* const COVER_B = "bbbbbbbbbbbbbbbb";

// A node's list and its details; a track with nothing known gets no entry,
// as from a peer that does not know it.
BrowseList::Source source(const std::string& key, std::initializer_list<Track> rows, bool withInfo = true) {
    auto list = std::make_shared<TrackList>("");
    auto info = std::make_shared<TrackInfoMap>();
    int n = 0;
    for (const Track& t : rows) {
        // The token is the key's first character plus the track's index. The same key and order
        // give the same tokens, which the album-id check relies on.
        const std::string token = key.substr(0, 1) + std::to_string(n++) + ".mp3";
        list->add(token, t.title, t.artist, t.album);
        // A track gets a detail entry only if some field is nonzero or it has a cover.
        if (t.disc || t.track || t.ms || *t.art || t.year) {
            TrackInfo i;
            i.disc = t.disc;
            i.track = t.track;
            i.durationMs = t.ms;
            i.artKey = t.art;
            i.year = t.year;
            (*info)[token] = i;
        }
    }
    // With withInfo false, the source carries no detail map at all, not an empty one.
    return {key, key + " node", list, withInfo ? info : nullptr};
}

std::vector<std::string> albumTitles(const BrowseList& list, const AlbumIndex& albums, std::size_t album) {
    std::vector<std::string> out;
    const AlbumIndex::Album& a = albums.album(album);
    // Each album entry is an index that list.row turns into the track's row.
    for (std::uint32_t k = 0; k < a.count; ++k) out.emplace_back(list.track(list.row(albums.rows(a)[k])).title);
    return out;
}

// Every album as "name: titles in order".
std::vector<std::string> describe(const BrowseList& list, std::string_view search = "") {
    auto albums = list.albums();
    std::vector<std::string> out;
    // matching(search) returns the indices of the albums the search keeps, in the albums' order.
    for (std::uint32_t index : *albums->matching(search)) {
        const AlbumIndex::Album& a = albums->album(index);
        std::string line = std::string(list.track(list.row(albums->rows(a)[0])).album) + ":";
        for (const std::string& t : albumTitles(list, *albums, index)) line += " " + t;
        out.push_back(line);
    }
    return out;
}

TEST(WebAlbums, TracksPlayInDiscAndTrackOrderWithUnnumberedOnesLastInListOrder) {
    BrowseList list;
    list.add(source("n:1", {{"Band", "Unnumbered B", "Live"},
                            {"Band", "Two-2", "Live", 2, 2},
                            {"Band", "One-3", "Live", 1, 3},
                            {"Band", "Unnumbered A", "Live"},
                            {"Band", "Two-1", "Live", 2, 1},
                            {"Band", "One-1", "Live", 0, 1}}));
    // The expected order treats disc 0 as disc 1. Within that disc, tracks without numbers follow
    // the numbered ones, in list order ("Unnumbered B" before "A"). They therefore still come
    // before disc 2.
    EXPECT_EQ(describe(list), (std::vector<std::string>{
                                  "Live: One-1 One-3 Unnumbered B Unnumbered A Two-1 Two-2"}));
}

TEST(WebAlbums, AnAlbumIsOneNodesNameAndCover) {
    struct Case {
        const char* what;
        std::vector<BrowseList::Source> sources;
        std::vector<std::string> albums;  // by artist, then name
    } cases[] = {
        {"one name, two covers: two albums; a track without a cover stays apart",
         {source("n:1", {{"A", "a1", "Hits", 0, 1, 0, COVER_A},
                         {"B", "b1", "Hits", 0, 1, 0, COVER_B},
                         {"B", "b2", "Hits", 0, 2}})},
         {"Hits: a1", "Hits: b2", "Hits: b1"}},
        {"a track without a cover joins the only cover of its album",
         {source("n:1", {{"A", "a2", "Hits", 0, 2}, {"A", "a1", "Hits", 0, 1, 0, COVER_A}})},
         {"Hits: a1 a2"}},
        {"the same album on two nodes: two albums, each played from its node",
         {source("n:1", {{"A", "x", "Same"}}), source("m:1", {{"A", "y", "Same"}})},
         {"Same: y", "Same: x"}},
        {"names are folded as the search folds them",
         {source("n:1", {{"Björk", "Jóga", "HOMOGENIC", 0, 2}, {"Björk", "Hunter", "Homogenic", 0, 1}})},
         {"Homogenic: Hunter Jóga"}},
        {"tracks without an album are grouped by artist",
         {source("n:1", {{"Zed", "z", ""}, {"Amy", "a", ""}, {"Zed", "y", ""}})},
         {": a", ": z y"}},
        {"an older peer's tracks: albums in the list's order",
         {source("n:1", {{"A", "second", "Old", 0, 2}, {"A", "first", "Old", 0, 1}}, false)},
         {"Old: second first"}},
    };
    // Each case builds a fresh list, so albums from one case never mix with another's.
    for (const Case& c : cases) {
        BrowseList list;
        for (const auto& s : c.sources) list.add(s);
        EXPECT_EQ(describe(list), c.albums) << c.what;
    }
}

TEST(WebAlbums, LengthsYearAndArtistsAreTheAlbumsWhole) {
    BrowseList list;
    list.add(source("n:1", {{"A", "1", "Mix", 0, 1, 1000, COVER_A, 0},
                            {"B", "2", "Mix", 0, 2, 2500, COVER_A, 1999},
                            {"A", "3", "Mix", 0, 3, 0, COVER_A, 2001},
                            {"C", "x", "Solo", 0, 1, 60000}}));
    auto albums = list.albums();
    ASSERT_EQ(albums->size(), 2u);
    const AlbumIndex::Album& mix = albums->album(albums->albumOfRow(0));
    // The durations are 1000 + 2500 = 3500. The track with length 0 is not added; it is counted in
    // unknownLengths instead.
    EXPECT_EQ(mix.durationMs, 3500u);
    EXPECT_EQ(mix.unknownLengths, 1u);
    // The tracks' years are 0, 1999 and 2001, and the album's year is 1999.
    EXPECT_EQ(mix.year, 1999);
    EXPECT_TRUE(mix.variousArtists);
    EXPECT_FALSE(albums->album(albums->albumOfRow(3)).variousArtists);
    // Albums of several artists sort as "various artists".
    EXPECT_EQ(describe(list), (std::vector<std::string>{"Solo: x", "Mix: 1 2 3"}));

    // An id names the same album in a list made again from the same tracks.
    BrowseList again;
    // This list holds only two of the four tracks, in a different order. Each original id must
    // still resolve to an album with the same id.
    again.add(source("n:1", {{"C", "x", "Solo", 0, 1, 60000},
                             {"A", "1", "Mix", 0, 1, 1000, COVER_A, 0}}));
    for (std::size_t i = 0; i < albums->size(); ++i) {
        const std::size_t found = again.albums()->find(albums->id(i));
        ASSERT_LT(found, again.albums()->size()) << albums->id(i);
        EXPECT_EQ(again.albums()->id(found), albums->id(i));
    }
    // find returns size() when no album has the given id.
    EXPECT_EQ(albums->find("no such album"), albums->size());
}

TEST(WebAlbums, ASearchKeepsTheAlbumsOfTheTracksItFinds) {
    BrowseList list;
    list.add(source("n:1", {{"Björk", "Jóga", "Homogenic"},
                            {"Björk", "Hunter", "Homogenic"},
                            {"Miles Davis", "So What", "Kind of Blue"},
                            {"Кино", "Группа крови", "Группа крови"}}));
    struct Case {
        const char* search;
        std::vector<std::string> albums;
    } cases[] = {
        {"", {"Homogenic: Jóga Hunter", "Kind of Blue: So What", "Группа крови: Группа крови"}},
        {"hunter", {"Homogenic: Jóga Hunter"}},  // a track found shows its whole album
        {"bjork", {"Homogenic: Jóga Hunter"}},
        {"кино", {"Группа крови: Группа крови"}},
        {"blue", {"Kind of Blue: So What"}},
        {"nothing like it", {}},
    };
    // A search that finds one track keeps its whole album, so "hunter" still lists "Jóga". A
    // search matching nothing gives no albums.
    for (const Case& c : cases) EXPECT_EQ(describe(list, c.search), c.albums) << c.search;
}

TEST(WebBrowseListLength, SortsByLengthWithUnknownFirstAndBothWays) {
    BrowseList list;
    list.add(source("n:1", {{"A", "long", "X", 0, 0, 300000},
                            {"A", "unknown", "X"},
                            {"A", "short", "X", 0, 0, 90000},
                            {"B", "also short", "X", 0, 0, 90000}}));
    auto titles = [&](bool descending) {
        std::vector<std::string> out;
        for (const auto& row : list.query("", BrowseColumn::LENGTH, descending, 0, 10).rows)
            out.emplace_back(list.track(row).title);
        return out;
    };
    // A track with no known length sorts first. Ascending keeps equal lengths in list order
    // ("short" before "also short"). Descending reverses the whole list, equal lengths included.
    EXPECT_EQ(titles(false), (std::vector<std::string>{"unknown", "short", "also short", "long"}));
    EXPECT_EQ(titles(true), (std::vector<std::string>{"long", "also short", "short", "unknown"}));
    EXPECT_EQ(browseColumnNamed("length"), BrowseColumn::LENGTH);
    // Each row carries its own details, none for an older peer's.
    EXPECT_EQ(list.info(list.row(0))->durationMs, 300000u);
    // The second row has no detail entry, so info gives null.
    EXPECT_EQ(list.info(list.row(1)), nullptr);
    BrowseList old;
    old.add(source("o:1", {{"A", "t", "X", 0, 0, 1000}}, false));
    // A source without a detail map gives null for every row, even one whose Track has a length.
    EXPECT_EQ(old.info(old.row(0)), nullptr);
}

}  // namespace
}  // namespace svx
