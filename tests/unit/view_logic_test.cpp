// The library view's logic: search terms, the filter, the sort order, cell
// and status texts, and type-to-find.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/RowOrder.h"
#include "ui/SearchFilter.h"
#include "ui/SortKeys.h"
#include "ui/StatusLine.h"
#include "ui/TypeToFind.h"

namespace svx {
namespace {

using Terms = std::vector<std::string>;

// The cases fix the splitter's rules. Blanks include tabs. A quote opening inside a term continues
// that term. A closing quote ends the term. An empty phrase "" ends the whole list, dropping
// everything after it. An unclosed quote runs to the end of the text.
TEST(SearchTerms, SplitByBlanksAndQuotes) {
    struct Case {
        const char* text;
        Terms terms;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"miles  blue\tnote", {"miles", "blue", "note"}},
        {"\"kind of\" blue", {"kind of", "blue"}},
        {"ab\"c d\" e", {"abc d", "e"}},        // an opening quote does not end a term
        {"\"kind of\"blue", {"kind of", "blue"}},  // a closing quote does
        {"a \"\" b", {"a"}},                     // an empty phrase ends the list
        {"\"\" a", {}},
        {"x\"\"y", {"x"}},
        {"\"open to the end", {"open to the end"}},
        {"\" \"", {" "}},
        {"tab\"\tin\"side", {"tab\tin", "side"}},
    };
    // Terms are compared as whole vectors, so both their order and their count matter.
    for (const auto& c : cases) EXPECT_EQ(splitSearchTerms(c.text), c.terms) << c.text;
}

// A null pointer leaves that optional field absent rather than empty; year is the only field set
// unconditionally. The default file name is a URL, so the tests can show it is not searched.
ViewRecord row(const char* artist, const char* title, const char* album, int year = 0, const char* genre = nullptr,
               const char* file = "http://h:9005/fetch?fn=tok.mp3") {
    ViewRecord r;
    if (artist) r.artist = artist;
    if (title) r.title = title;
    if (album) r.album = album;
    if (genre) r.genre = genre;
    if (file) r.fileName = file;
    r.year = year;
    return r;
}

TEST(SearchFilter, EveryTermInSomeSearchedField) {
    // Every searched field is filled here, the year included, so the cases can match terms against
    // genre and year text.
    ViewRecord r = row("Miles Davis", "So What", "Kind of Blue", 1959, "Jazz");
    struct Case {
        const char* search;
        bool passes;
    } cases[] = {
        {"", true},
        {"miles", true},
        {"MILES blue", true},          // terms may match different fields
        {"jazz 1959", true},           // genre and year text
        {"\"kind of\"", true},
        {"\"of blue\" davis", true},
        {"miles rock", false},         // every term must match
        {"fetch", false},              // the file name is not searched
        {"tok.mp3", false},
        {"5", true},                   // substring of the year
    };
    // A term may match any searched field, and every term must match some field. "5" passes
    // because it is a substring of the year's text "1959".
    for (const auto& c : cases) EXPECT_EQ(SearchFilter(c.search).matches(r), c.passes) << c.search;
}

TEST(SearchFilter, AbsentTextsAndOutOfRangeYearsNeverMatch) {
    // Artist and album are absent here. The year 0 has no text, so the term "0" does not match.
    ViewRecord bare = row(nullptr, "Untitled", nullptr, 0);
    EXPECT_TRUE(SearchFilter("untitled").matches(bare));
    EXPECT_FALSE(SearchFilter("0").matches(bare));
    // A year of 5000 gives no text to match, while 4999 does. This follows the same bound that
    // leaves cellText blank for 5000.
    EXPECT_FALSE(SearchFilter("5000").matches(row("a", "b", "c", 5000)));
    EXPECT_TRUE(SearchFilter("4999").matches(row("a", "b", "c", 4999)));
    // Bytes above ASCII are compared as they are.
    EXPECT_FALSE(SearchFilter("\xc9t\xe9").matches(row("\xe9T\xe9", "x", "y")));
    EXPECT_TRUE(SearchFilter("\xe9t\xe9").matches(row("\xe9T\xe9", "x", "y")));
}

TEST(SortText, SkipsPunctuationALeadingTheAndSpaces) {
    struct Case {
        const char* text;
        const char* sortable;
    } cases[] = {
        {"The Band", "Band"},   {"THE   Band", "Band"}, {"(the) Band", "the) Band"}, {"...The Who", "Who"},
        {"Theatre", "Theatre"}, {"The", "The"},         {"the ", ""},             {"  42", "42"},
        {"\xe9t\xe9", "t\xe9"},  {"", ""},
    };
    // Leading blanks, punctuation and one leading "the" followed by blanks are skipped. "Theatre"
    // and a lone "The" stay whole. "(the) Band" skips only the parenthesis. The cases do not show
    // whether the 0xE9 byte is skipped as punctuation or as a byte above ASCII.
    for (const auto& c : cases) EXPECT_EQ(sortableText(c.text), c.sortable) << c.text;
}

// Sorts pointers to the rows in place and reads back their titles, writing "-" for an absent title
// so a missing value still shows in the comparison.
std::vector<std::string> titlesInOrder(std::vector<ViewRecord>& rows, int key, bool descending) {
    std::vector<const ViewRecord*> order;
    for (auto& r : rows) order.push_back(&r);
    sortRows(order, key, descending);
    std::vector<std::string> titles;
    for (auto* r : order) titles.push_back(r->title.value_or("-"));
    return titles;
}

TEST(RowOrder, TextsIgnoreTheCaseAndPunctuation) {
    std::vector<ViewRecord> rows = {row("The Zombies", "z", "a"), row("abba", "a", "a"), row(nullptr, "none", "a"),
                                    row("\"Beatles\"", "b", "a"), row("Theatre", "t", "a")};
    // Ascending, the row with no artist comes first. The rest order as "abba", "Beatles" (quotes
    // skipped), "Theatre", "Zombies" (leading "The" skipped). Descending reverses the whole list.
    EXPECT_EQ(titlesInOrder(rows, KEY_ARTIST, false), (std::vector<std::string>{"none", "a", "b", "t", "z"}));
    EXPECT_EQ(titlesInOrder(rows, KEY_ARTIST, true), (std::vector<std::string>{"z", "t", "b", "a", "none"}));
}

TEST(RowOrder, WithinAnAlbumTracksStayAscendingWhenDescending) {
    auto track = [](const char* album, int number, const char* title) {
        ViewRecord r = row("Band", title, album);
        r.track = number;
        return r;
    };
    std::vector<ViewRecord> rows = {track("First", 2, "f2"), track("Second", 1, "s1"), track("First", 1, "f1"),
                                    track("Second", 3, "s3"), track("First", -4, "f0")};
    // Artist ties go to the album (descending), then to the track: ascending.
    EXPECT_EQ(titlesInOrder(rows, KEY_ARTIST, true), (std::vector<std::string>{"s1", "s3", "f0", "f1", "f2"}));
    // Track -4 sorts before track 1, so numbers below 1 are not pushed after the numbered tracks.
    EXPECT_EQ(titlesInOrder(rows, KEY_ALBUM, false), (std::vector<std::string>{"f0", "f1", "f2", "s1", "s3"}));
}

TEST(RowOrder, FourKeysAtMostAndNoneAfterTheFileName) {
    // Title → artist → album → track: equal in all four, the rows are equal
    // even though the next key (title again) is never reached.
    ViewRecord a = row("x", "same", "y"), b = row("x", "same", "y");
    a.genre = "a";
    b.genre = "b";
    // With the title key, the rows are equal in title, artist, album and track, so they compare
    // equal even though their genres differ.
    EXPECT_EQ(compareRows(a, b, KEY_TITLE, false), 0);
    // With the file-name key, the rows differ in artist and album but share the file name "f", and
    // they compare equal. No further key breaks the tie.
    EXPECT_EQ(compareRows(row("a", "t", "z", 0, nullptr, "f"), row("b", "t", "a", 0, nullptr, "f"), KEY_FILE_NAME,
                          false),
              0);
    // An unknown key such as 99 compares every pair as equal.
    EXPECT_EQ(compareRows(a, b, 99, false), 0);
    // The genre key compares genre first, and descending flips the sign.
    EXPECT_LT(compareRows(a, b, KEY_GENRE, false), 0);
    EXPECT_GT(compareRows(a, b, KEY_GENRE, true), 0);
}

// Texts whose first eight bytes say little or mislead: case, a leading
// "the", punctuation, bytes above 0x7F, a NUL, prefixes of one another.
const std::string TRICKY_TEXTS[] = {"",         "a",         "A",          "ab",       "abcdefgh", "ABCDEFGH",
                                    "abcdefgh2", "abcdefgh1", "The Band",   "the band", "(The) Band", "  the  x",
                                    "Th\xe9",    "\xe9t\xe9",   "zz",         "a b",      "a  b",      "12",
                                    "1",        "the",       "The ",       "Theatre",  std::string("a\0", 2),
                                    "\xff",     "band",      "abcdefghijklmn", "abcdefghijklmno",
                                    "ABCDEFGHIJKLMNO", "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmno "};

// The invariant checked is this. When two prefixes are equal and each holds its whole text,
// compareRowsAfter must agree with compareRows. When one prefix is less than the other,
// compareRows must agree that the row is less. The sort is then checked to give a non-decreasing
// order under the same comparison.
TEST(RowOrder, SortPrefixNeverContradictsTheComparison) {
    for (int key : {KEY_ARTIST, KEY_FILE_NAME, KEY_TRACK}) {
        std::vector<ViewRecord> rows;
        int n = 0;
        for (const std::string& t : TRICKY_TEXTS) {
            // row() reads a C string, which would cut "a\0" at the NUL. Assigning the std::string
            // afterwards keeps the full bytes.
            ViewRecord r = row(t.c_str(), "t", "a", 0, nullptr, nullptr);
            r.artist = t;
            r.fileName = t;
            // Spreads the track numbers over -1 to 3: n = 0, 1, 2, 3, 4 gives -1, 1, 3, 0, 2, then
            // repeats.
            r.track = (n++ * 7) % 5 - 1;
            rows.push_back(r);
        }
        // Adds a row with every text absent, so the checks also cover absence against each text.
        rows.push_back(ViewRecord{});  // every text absent
        for (const ViewRecord& a : rows)
            for (const ViewRecord& b : rows) {
                auto pa = sortPrefix(fieldsOf(a), key), pb = sortPrefix(fieldsOf(b), key);
                if (pa == pb && wholeInPrefix(pa)) {
                    EXPECT_EQ(compareRows(a, b, key, false), compareRowsAfter(fieldsOf(a), fieldsOf(b), key, false));
                    EXPECT_EQ(compareRows(a, b, key, true), compareRowsAfter(fieldsOf(a), fieldsOf(b), key, true));
                }
                if (pa < pb) {
                    EXPECT_LT(compareRows(a, b, key, false), 0)
                        << key << " " << a.artist.value_or("-") << "|" << b.artist.value_or("-");
                }
            }
        for (bool descending : {false, true}) {
            std::vector<const ViewRecord*> order;
            for (auto& r : rows) order.push_back(&r);
            sortRows(order, key, descending);
            for (std::size_t i = 1; i < order.size(); ++i)
                EXPECT_LE(compareRows(*order[i - 1], *order[i], key, descending), 0) << key << " at " << i;
        }
    }
}

TEST(CellText, ShowsTheKeyTable) {
    ViewRecord r = row("Artist", "Title", "Album", 1999, "Genre", "C:\\f.mp3");
    // 125 seconds is 2 minutes and 5 seconds, so the length cell reads "2:05".
    r.length = 125;
    r.track = 7;
    struct Case {
        int key;
        const char* text;
    } cases[] = {{KEY_ARTIST, "Artist"}, {KEY_TITLE, "Title"}, {KEY_ALBUM, "Album"}, {KEY_FILE_NAME, "C:\\f.mp3"},
                 {KEY_LENGTH, "2:05"},   {KEY_TRACK, "7"},     {KEY_GENRE, "Genre"}, {KEY_YEAR, "1999"},
                 {4, ""},                {12, ""}};
    for (const auto& c : cases) EXPECT_EQ(cellText(r, c.key), c.text) << c.key;

    ViewRecord bare;
    // Out-of-range track 1000 and year 5000 give empty cells, while a negative length shows as
    // "0:00".
    bare.track = 1000;
    bare.year = 5000;
    bare.length = -3;
    EXPECT_EQ(cellText(bare, KEY_ARTIST), "");
    EXPECT_EQ(cellText(bare, KEY_TRACK), "");
    EXPECT_EQ(cellText(bare, KEY_YEAR), "");
    EXPECT_EQ(cellText(bare, KEY_LENGTH), "0:00");
}

TEST(StatusLine, CountsAndHoursMinutesSeconds) {
    EXPECT_EQ(searchStatusText(0, 0, true), "0 items [0:00:00]");
    EXPECT_EQ(searchStatusText(0, 0, false), "Found: 0 items [0:00:00]");
    // 1000 × 3600 + 61 seconds formats as 1000:01:01. Hours are not wrapped at 24, and true drops
    // the "Found: " prefix.
    EXPECT_EQ(searchStatusText(250000, 1000LL * 3600 + 61, true), "250000 items [1000:01:01]");
    EXPECT_EQ(searchStatusText(3, 59, false), "Found: 3 items [0:00:59]");
}

TEST(TypeToFind, PartialExactAndWrapAround) {
    std::vector<ViewRecord> rows = {row("The Beatles", "a", "x"), row("Blur", "b", "x"), row("", "c", "x"),
                                    row("Beck", "d", "x"), row("blue", "e", "x")};
    std::vector<const ViewRecord*> view;
    for (auto& r : rows) view.push_back(&r);
    struct Case {
        int start;
        const char* text;
        FindMode mode;
        bool wrap;
        int found;
    } cases[] = {
        {0, "be", FindMode::PARTIAL, false, 0},   // "The Beatles" reads as "Beatles"
        {1, "be", FindMode::PARTIAL, false, 3},
        {4, "be", FindMode::PARTIAL, false, -1},  // no wrap: only up to the last row
        {4, "be", FindMode::PARTIAL, true, 0},
        {9, "bl", FindMode::PARTIAL, false, 1},   // a start past the end is row 0
        {0, "BLUE", FindMode::EXACT, false, 4},
        {0, "blu", FindMode::EXACT, false, -1},
        {0, "beatles", FindMode::EXACT, false, 0},
        {0, "be", FindMode::NONE, true, -1},
        {0, "beatles and more", FindMode::PARTIAL, true, -1},
    };
    // The expected results show several rules. "The Beatles" is matched as "Beatles". EXACT
    // ignores case but needs the whole text. A start past the end begins at row 0. Without wrap,
    // the search stops at the last row. FindMode::NONE finds nothing. A text longer than every
    // artist finds no row.
    for (const auto& c : cases)
        EXPECT_EQ(findRow(view, KEY_ARTIST, c.start, c.text, c.mode, c.wrap), c.found) << c.start << " " << c.text;
}

}  // namespace
}  // namespace svx
