#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "data/FileToken.h"
#include "platform/Random15.h"

namespace svx {
namespace {

TEST(IsShareable, RefusesRemoteNamesAndStripsFileScheme) {
    struct Case {
        std::string name;
        bool shared;
        std::string after;
    };
    const Case cases[] = {
        {"C:\\Music\\a.mp3", true, "C:\\Music\\a.mp3"},
        {"/home/u/Music/a.ogg", true, "/home/u/Music/a.ogg"},
        {"\\\\server\\share\\a.mp3", false, ""},
        {"C:\\Music\\\\a.mp3", false, ""},  // two backslashes anywhere
        {"http://radio.example/stream.mp3", false, ""},
        {"C:\\http://odd.mp3", false, ""},
        {"file://C:\\Music\\a.mp3", true, "C:\\Music\\a.mp3"},
        {"xyzfile:///srv/a.flac", true, "/srv/a.flac"},  // everything up to the first "file://" goes
        {"file://a/file://b.mp3", true, "a/file://b.mp3"},
        {"https://host/a.mp3", true, "https://host/a.mp3"},
        {"", false, ""},
        {"file://", false, ""},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(isShareable(name), c.shared) << c.name;
        // A refused name is not compared afterwards, because the cases say nothing about what it
        // holds then.
        if (c.shared) {
            EXPECT_EQ(name, c.after) << c.name;
        }
    }
}

// A leading dot, as in ".hidden", marks no extension, and a dot in a folder name such as "dir.d"
// never counts.
TEST(FileExtension, FromTheLastDotOfTheFilesOwnName) {
    const std::pair<std::string, std::string> cases[] = {
        {"song.mp3", ".mp3"},
        {"C:\\Music\\a.b.flac", ".flac"},
        {"/home/me/a.b/Song.OGG", ".OGG"},
        {"song.", "."},
        // Never a path, a separator of the allowed-files file or URL syntax.
        {"noextension", ""},
        {"C:\\Music\\noextension", ""},
        {".hidden", ""},
        {"/music/.hidden", ""},
        {"C:\\dir.d\\song", ""},
        {"/music/dir.d/song", ""},
        {"/music/a.b:c", ""},
        {"/music/a.mp3?x=1", ""},
        {"/music/a.mp 3", ""},
        {"", ""},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(fileExtension(name), ext) << name;
}

// Splits a token into its four parts; false when it does not have that shape.
bool splitToken(const std::string& token, std::string& head, std::string& index, std::string& tail,
                std::string& rest) {
    std::size_t i = 0;
    // Each call consumes the longest run at the shared position i that matches pred. The next run
    // therefore starts where the previous one stopped, which enforces the order letters, digits,
    // letters.
    auto run = [&](auto pred) {
        std::size_t start = i;
        while (i < token.size() && pred(static_cast<unsigned char>(token[i]))) ++i;
        return token.substr(start, i - start);
    };
    head = run([](unsigned char c) { return std::isalpha(c) != 0; });
    index = run([](unsigned char c) { return std::isdigit(c) != 0; });
    tail = run([](unsigned char c) { return std::isalpha(c) != 0; });
    rest = token.substr(i);
    // The rest may be empty, because a name without an extension gives a token that ends with its
    // tail letters.
    return !head.empty() && !index.empty() && !tail.empty();
}

// Over 3000 seeded tokens, the index must appear unchanged in decimal and both letter runs must
// stay between 2 and 5 letters long.
TEST(MakeFileToken, LettersIndexLettersExtension) {
    seedRandom15(12345);
    std::set<std::size_t> counts;
    std::set<char> letters;
    for (int index = 0; index < 3000; ++index) {
        std::string token = makeFileToken("C:\\Music\\track.mp3", index);
        std::string head, number, tail, rest;
        ASSERT_TRUE(splitToken(token, head, number, tail, rest)) << token;
        EXPECT_EQ(number, std::to_string(index)) << token;
        EXPECT_EQ(rest, ".mp3") << token;
        for (const auto* part : {&head, &tail}) {
            ASSERT_GE(part->size(), 2u) << token;
            ASSERT_LE(part->size(), 5u) << token;
            counts.insert(part->size());
            letters.insert(part->begin(), part->end());
        }
    }
    EXPECT_EQ(counts.size(), 4u);    // 2, 3, 4 and 5 all occur
    EXPECT_EQ(letters.size(), 52u);  // the whole alphabet is reachable
}

TEST(MakeFileToken, SameSeedGivesSameTokens) {
    seedRandom15(1);
    // The C runtime generator seeded with 1 draws 41, 18467, 6334, 26500, ...
    // so tokens match those of other builds seeded alike.
    EXPECT_EQ(makeFileToken("a.mp3", 7), "Dk7EysUQ.mp3");

    // Reseeding with the same value must repeat the token exactly, so the seed alone decides the
    // letters.
    seedRandom15(1700000000);
    std::string first = makeFileToken("x.ogg", 3);
    seedRandom15(1700000000);
    EXPECT_EQ(makeFileToken("x.ogg", 3), first);
}

TEST(MakeFileToken, EndsWithTheSharedPathExtension) {
    seedRandom15(99);
    const std::pair<std::string, std::string> cases[] = {
        {"file://C:\\Music\\song.flac", ".flac"},
        {"C:\\Music\\README", ""},  // no extension: letters and digits only
    };
    for (const auto& [host, suffix] : cases) {
        std::string name = host;
        ASSERT_TRUE(isShareable(name));
        std::string token = makeFileToken(name, 0);
        ASSERT_GE(token.size(), suffix.size());
        if (suffix.empty()) {
            EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                      std::string::npos)
                << token;
        } else {
            EXPECT_EQ(token.substr(token.size() - suffix.size()), suffix) << token;
        }
    }
}

}  // namespace
}  // namespace svx
