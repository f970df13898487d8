// The search of the command line and the web page: folding of case and
// accents in every script, Latin-1 reading of bytes that are not UTF-8,
// terms and phrases, and text fitted to terminal columns.
#include <gtest/gtest.h>

#include <string>

#include "data/MediaItem.h"
#include "search/FoldedText.h"
#include "search/TextWidth.h"
#include "search/TrackSearch.h"

namespace svx {
namespace {

TEST(FoldForSearch, FoldsCaseAndAccentsInEveryScript) {
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Кино", "кино"},
        {"JÓGA", "joga"},
        {"Björk", "bjork"},
        {"Bjo\xcc\x88rk", "bjork"},          // decomposed o + combining diaeresis
        {"STRAßE", "strasse"},                // full case folding
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},              // final and medial sigma fold alike
        {"ＡＢＣ", "abc"},                    // compatibility (full-width) forms
        {"ﬁre", "fire"},                      // ligature
        {"Soft\xc2\xadhyphen", "softhyphen"},  // default-ignorable character dropped
        {"坂本龍一", "坂本龍一"},            // no case: unchanged
        {"Ab\nCD", "ab\ncd"},                 // the field separator survives
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text;
}

TEST(FoldForSearch, ReadsBytesThatAreNotUtf8AsLatin1) {
    // "Björk" and "JÓGA" as a Windows peer in code page 1252 sends them.
    EXPECT_EQ(foldForSearch("Bj\xf6rk"), "bjork");
    EXPECT_EQ(foldForSearch("J\xd3GA"), "joga");
    // A cut sequence and a stray continuation byte are bytes of their own.
    EXPECT_EQ(foldForSearch("\xd0"), "\xc3\xb0");  // U+00F0 eth stays
    EXPECT_EQ(foldForSearch("a\x80z"), "a\xc2\x80z");
}

TEST(DisplayText, KeepsUtf8AndDecodesOtherBytesAsLatin1) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Кино", "Кино"},
        {"Bj\xf6rk", "Björk"},
        {"\xc3\x28", "Ã("},                     // a lead byte without its continuation
        {"\xed\xa0\x80", "í\xc2\xa0\xc2\x80"},  // an encoded surrogate is not UTF-8
        {"\xc0\xaf", "À¯"},                     // overlong
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(displayText(c.text), c.shown) << c.text;
}

MediaItem track(const char* artist, const char* title, const char* album) {
    return MediaItem{"http://h:9005/fetch?fn=x.mp3", title, artist, album};
}

TEST(TrackSearch, MatchesEveryTermAfterFolding) {
    const MediaItem kino = track("Кино", "Звезда по имени Солнце", "Звезда");
    const MediaItem bjork = track("Björk", "Jóga", "Homogenic");
    const MediaItem latin1 = track("Bj\xf6rk", "J\xf3ga", "Homogenic");
    struct Case {
        const char* search;
        const MediaItem& item;
        bool matches;
    } cases[] = {
        {"кино", kino, true},
        {"Кино", kino, true},
        {"КИНО звезда", kino, true},
        {"JÓGA", bjork, true},
        {"jóga", bjork, true},
        {"bjork", bjork, true},
        {"bjork joga", latin1, true},  // tags in Latin-1 bytes
        {"Björk", latin1, true},
        {"\"по имени\"", kino, true},   // a quoted phrase
        {"\"имени по\"", kino, false},  // words in another order are another phrase
        {"кино nothing", kino, false},  // every term must occur
        {"", kino, true},
        {"fetch", bjork, false},        // the URL is not searched
        // A term across two fields must not match: artist "Björk", title "Jóga".
        {"\"bjork joga\"", bjork, false},
        {"kjoga", bjork, false},
        {"солнцезвезда", kino, false},  // title's end, album's start
    };
    for (const auto& c : cases) EXPECT_EQ(TrackSearch(c.search).matches(c.item), c.matches) << c.search;
}

TEST(TrackSearch, FoldedRowTextIsWhatMatchesFoldedTakes) {
    const MediaItem item = track("Björk", "Jóga", "Homogenic");
    const std::string folded = foldedSearchText(item);
    EXPECT_EQ(folded, "bjork\njoga\nhomogenic");
    EXPECT_TRUE(TrackSearch("HOMO").matchesFolded(folded));
    EXPECT_FALSE(TrackSearch("kjoga").matchesFolded(folded));
    // A term of ignorable characters alone is no term: it would match every row.
    EXPECT_TRUE(TrackSearch("\xc2\xad").empty());
}

TEST(TextWidth, AlignsByColumnsAndCutsBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string fitted;
    } cases[] = {
        {"abc", 5, "abc  "},
        {"Кино", 6, "Кино  "},             // two bytes a letter, one column
        {"坂本龍一", 10, "坂本龍一  "},    // two columns a character
        {"坂本龍一", 6, "坂本~ "},
        {"坂本龍一", 4, "坂~ "},           // no room for half of 本: a space pads
        {"Звезда по имени", 8, "Звезда ~"},
        {"Bj\xf6rk", 6, "Björk "},         // Latin-1 shown decoded
        {"Bjo\xcc\x88rk", 6, "Bjo\xcc\x88rk "},  // a combining mark takes no column
        {"a\x1b[2Jb", 10, "a\\x1b[2Jb "},        // control characters escaped
        {"toolong", 4, "too~"},
        {"x", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitToWidth(c.text, c.width), c.fitted) << c.text;
        EXPECT_EQ(displayWidth(fitToWidth(c.text, c.width)), c.width) << c.text;
    }
    EXPECT_EQ(displayWidth("坂本"), 4u);
}

}  // namespace
}  // namespace svx
