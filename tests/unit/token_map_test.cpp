// The token map: lookups in both directions without regard to case, later
// lines winning, and the allowed-files lines it reads.
#include <gtest/gtest.h>

#include "data/TokenMap.h"

namespace svx {
namespace {

// Parses `text` as an allowed-files stream through readAllowedFiles.
TokenMap fromText(const std::string& text) {
    MemoryInStream in(text);
    return readAllowedFiles(in);
}

TEST(TokenMap, ReadsAllowedFilesLines) {
    // Lines with an empty token, an empty file or no text at all are dropped, as are CRLF endings.
    // The Windows path keeps its drive colon, because only separators directly after the token are
    // skipped. That leaves three pairs.
    TokenMap map = fromText(
        "ab1cd.mp3:/m/One.mp3\r\n"
        "ef2gh.ogg::  /m/Two.ogg\r\n"  // separators after the token are skipped
        ":/m/NoToken.mp3\r\n"
        "ij3kl.mp3:\r\n"
        "\r\n"
        "mn4op.wav:C:\\Music\\Three.wav\n");
    struct Case {
        const char* token;
        const char* file;  // nullptr: does not resolve
    } cases[] = {
        {"ab1cd.mp3", "/m/One.mp3"},        {"AB1CD.MP3", "/m/One.mp3"},
        {"ef2gh.ogg", "/m/Two.ogg"},        {"ij3kl.mp3", nullptr},
        {"mn4op.wav", "C:\\Music\\Three.wav"}, {"zz9zz.mp3", nullptr},
        {"", nullptr},
    };
    // The reverse lookup is checked only by length: "AB1CD.MP3" finds the stored token, whose
    // spelling may differ in case.
    for (const Case& c : cases) {
        const std::string* file = map.fileFor(c.token);
        if (!c.file) {
            EXPECT_EQ(file, nullptr) << c.token;
            continue;
        }
        ASSERT_NE(file, nullptr) << c.token;
        EXPECT_EQ(*file, c.file);
        const std::string* back = map.tokenFor(c.file);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->size(), std::string(c.token).size());
    }
    EXPECT_EQ(map.size(), 3u);
}

TEST(TokenMap, LaterPairsWinAndFileNamesFoldCase) {
    // "/m/a.mp3" gets two tokens and the later "new1.mp3" wins. "OLD1.mp3" folds onto "old1.mp3"
    // and replaces its file with "/m/b.mp3".
    TokenMap map({{"old1.mp3", "/m/a.mp3"}, {"new1.mp3", "/m/a.mp3"}, {"OLD1.mp3", "/m/b.mp3"}});
    ASSERT_NE(map.tokenFor("/M/A.MP3"), nullptr);
    EXPECT_EQ(*map.tokenFor("/M/A.MP3"), "new1.mp3");
    ASSERT_NE(map.fileFor("old1.mp3"), nullptr);
    EXPECT_EQ(*map.fileFor("old1.mp3"), "/m/b.mp3");
    // A map moved from answers nothing and says so.
    TokenMap moved = std::move(map);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.fileFor("new1.mp3"), nullptr);
    EXPECT_NE(moved.fileFor("new1.mp3"), nullptr);
}

TEST(TokenMap, ManyPairsAllResolve) {
    std::vector<TokenPair> pairs;
    // 5000 distinct pairs such as "t42x.mp3" and "/m/42" must all resolve exactly in both
    // directions.
    for (int i = 0; i < 5000; ++i) pairs.push_back({"t" + std::to_string(i) + "x.mp3", "/m/" + std::to_string(i)});
    TokenMap map(pairs);
    for (const TokenPair& p : pairs) {
        ASSERT_NE(map.fileFor(p.token), nullptr) << p.token;
        EXPECT_EQ(*map.fileFor(p.token), p.file);
        EXPECT_EQ(*map.tokenFor(p.file), p.token);
    }
}

}  // namespace
}  // namespace svx
