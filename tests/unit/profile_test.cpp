/*
 * Tests reading and writing INI-style profile files through readProfileString, readProfileInt and
 * writeProfileString. Before each test the fixture writes one file with mixed line ends, comments,
 * padding and case into a temporary directory, and every test works on it through file_. The read
 * tests are tables that check case-insensitive names, trimming, quotes, the 254-character cap and
 * when the default is used. The write tests read the file back through the readers and as raw
 * text, so they check both what a write changes and what it leaves alone.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

// At 300 characters this is longer than the 254 the reader returns, so the cut shows in the
// results.
const std::string LONG_TEXT(300, 'x');

class ProfileTest : public ::testing::Test {
protected:
    // Runs before each test, so a test that rewrites the file never sees changes made by another
    // test.
    void SetUp() override {
        // Mixed line ends, blanks and case, as hand-edited files have.
        file_ = dir_.write("host.ini",
                           "; settings of the host\r\n"
                           "[Other]\r\n"
                           "friendlyname=wrong section\r\n"
                           "\r\n"
                           "[SelvixShare]\n"
                           "  friendlyName  =  Kitchen PC  \r\n"
                           ";password=commented out\r\n"
                           "quoted=\"  padded  \"\r\n"
                           "single='one'\r\n"
                           "halfquoted=\"open\r\n"
                           "empty=\r\n"
                           "long=" +
                               LONG_TEXT +
                               "\r\n"
                               "trackcount=42\r\n"
                               "negative=-7\r\n"
                               "plus=+5\r\n"
                               "trailing=12abc\r\n"
                               "word=abc\r\n");
    }
    // Owns the directory that holds the file, so the file lives exactly as long as the test.
    test::TempDir dir_;
    std::string file_;
};

TEST_F(ProfileTest, ReadsTexts) {
    struct Case {
        const char* section;
        const char* key;
        const char* defaultValue;
        std::string expected;
    };
    // An opening quote with no closing one is kept as text. The last case shows that trailing
    // blanks are trimmed from the default as well.
    const Case cases[] = {
        {"SelvixShare", "friendlyname", "d", "Kitchen PC"},  // blanks around key and value dropped
        {"selvixshare", "FRIENDLYNAME", "d", "Kitchen PC"},  // names ignore case
        {"SelvixShare", "quoted", "d", "  padded  "},        // quotes go, what they hold stays
        {"SelvixShare", "single", "d", "one"},
        {"SelvixShare", "halfquoted", "d", "\"open"},
        {"SelvixShare", "empty", "d", ""},  // present but empty is not the default
        {"SelvixShare", "long", "d", LONG_TEXT.substr(0, 254)},
        {"SelvixShare", "password", "d", "d"},  // only in a comment
        {"SelvixShare", "contact", "d", "d"},   // absent key
        {"Missing", "friendlyname", "d", "d"},  // absent section
        {"Other", "friendlyname", "d", "wrong section"},
        {"Missing", "x", "trailing blanks  ", "trailing blanks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProfileString(c.section, c.key, c.defaultValue, file_), c.expected)
            << c.section << "/" << c.key;
    // A file that does not exist gives the default rather than an error.
    EXPECT_EQ(readProfileString("SelvixShare", "friendlyname", "d", dir_.file("none.ini")), "d");
    // A returned default is capped too: the 300-character default comes back as 254 characters.
    EXPECT_EQ(readProfileString("S", "k", LONG_TEXT, dir_.file("none.ini")).size(), 254u);
}

TEST_F(ProfileTest, ReadsIntegers) {
    struct Case {
        const char* key;
        int expected;
    };
    // Digits are read up to the first non-digit, so 12abc gives 12, and a leading sign is accepted
    // whether it is minus or plus.
    const Case cases[] = {
        {"trackcount", 42}, {"negative", -7}, {"plus", 5},
        {"trailing", 12},   {"word", 0},  // present without digits: 0, not the default
        {"empty", 99},                    // present but empty: the default
        {"absent", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProfileInt("SelvixShare", c.key, 99, file_), c.expected) << c.key;
    // A missing file gives the default, just as an absent key does.
    EXPECT_EQ(readProfileInt("SelvixShare", "trackcount", 99, dir_.file("none.ini")), 99);
}

// Section and key are matched ignoring case, so the existing trackcount line is replaced and no
// second key is added.
TEST_F(ProfileTest, WriteReplacesOneKeyAndKeepsEveryOtherLine) {
    ASSERT_TRUE(writeProfileString("selvixshare", "TRACKCOUNT", "7", file_));
    EXPECT_EQ(readProfileInt("SelvixShare", "trackcount", 0, file_), 7);
    std::string text = readFile(file_);
    EXPECT_EQ(text.find("trackcount=42"), std::string::npos);
    EXPECT_NE(text.find("; settings of the host\r\n"), std::string::npos);
    EXPECT_NE(text.find(";password=commented out\r\n"), std::string::npos);
    // In the source file the section line ended in a bare LF; after the rewrite it ends in CR LF.
    EXPECT_EQ(text.find("\n[SelvixShare]\r\n") != std::string::npos, true);  // LF line rewritten as CR LF
    EXPECT_EQ(readProfileString("Other", "friendlyname", "", file_), "wrong section");
    // The long value still reads back at 254 characters after the file has been rewritten.
    EXPECT_EQ(readProfileString("SelvixShare", "long", "", file_), LONG_TEXT.substr(0, 254));
}

// Other is followed by a blank line and then [SelvixShare], so the new key has to land inside
// Other; the third check confirms it did not move into the next section.
TEST_F(ProfileTest, WriteAddsKeysAndSections) {
    ASSERT_TRUE(writeProfileString("Other", "added", "1", file_));  // a section followed by another
    ASSERT_TRUE(writeProfileString("NewSection", "key", "value", file_));
    EXPECT_EQ(readProfileString("Other", "added", "", file_), "1");
    EXPECT_EQ(readProfileString("NewSection", "key", "", file_), "value");
    EXPECT_EQ(readProfileString("SelvixShare", "added", "none", file_), "none");
    EXPECT_EQ(readProfileString("SelvixShare", "friendlyname", "", file_), "Kitchen PC");

    std::string fresh = dir_.file("fresh.ini");
    ASSERT_TRUE(writeProfileString("SelvixShare", "password", "secret", fresh));
    ASSERT_TRUE(writeProfileString("SelvixShare", "contact", "me", fresh));
    // A file that does not exist is created with the section header first and the keys in the
    // order they were written, each line ending in CR LF.
    EXPECT_EQ(readFile(fresh), "[SelvixShare]\r\npassword=secret\r\ncontact=me\r\n");
}

// A value with a line break, a key containing '=' or an empty key, and a section name containing
// ']' each make the write return false. The file then stays byte for byte as it was.
TEST_F(ProfileTest, WriteRefusesWhatWouldBreakTheFile) {
    const std::string before = readFile(file_);
    EXPECT_FALSE(writeProfileString("SelvixShare", "password", "two\r\nlines=1", file_));
    EXPECT_FALSE(writeProfileString("SelvixShare", "a=b", "1", file_));
    EXPECT_FALSE(writeProfileString("SelvixShare", "", "1", file_));
    EXPECT_FALSE(writeProfileString("Bad]Name", "k", "1", file_));
    EXPECT_EQ(readFile(file_), before);
    // A path inside a directory that does not exist makes the write return false.
    EXPECT_FALSE(writeProfileString("S", "k", "v", dir_.file("no/such/dir/x.ini")));
}

}  // namespace
}  // namespace svx
