// The body of /trackinfo: what one node encodes another decodes, and a
// hostile body is read within bounds, its bad lines dropped.
#include <gtest/gtest.h>

#include "data/Compression.h"
#include "data/TrackInfo.h"

namespace svx {
namespace {

// Produces a compressed body directly from raw text, so the tests can feed the decoder lines that
// encodeTrackInfoBody would never write. The callback given to compressStream ignores the string
// it receives.
std::string deflate(std::string text) {
    MemoryInStream in(std::move(text));
    MemoryOutStream out;
    compressStream(in, out, [](const std::string&) {});
    return out.take();
}

// Forty lowercase hex characters. The ArtKey cases accept lowercase hex of 16 to 64 characters, so
// this key survives decoding and can be compared after the round trip.
const std::string KEY(40, 'a');

TEST(TrackInfoBody, RoundTripsEveryField) {
    TrackInfoMap map;
    // The genre holds a tab and a newline, the same bytes that separate fields and lines in the
    // body. The expectation further down shows each one comes back as a space.
    map["ab1cd.mp3"] = TrackInfo{3, 2, 1998, 245'123, "Drum & Bass\tFusion\n", KEY};
    map["ef2gh.flac"] = TrackInfo{};
    // Takes each field to its ceiling: 65535 for the 16-bit fields, and a duration of
    // 4,000,000,000, which is below 2^32 = 4294967296; the malformed cases reject that value. It
    // also carries a non-ASCII genre and an empty art key.
    map["ij3kl.ogg"] = TrackInfo{65535, 65535, 65535, 4'000'000'000u, "Ünïcødé", ""};
    // The cap of 100 is well above the three entries, so no entry is dropped for count.
    auto back = decodeTrackInfoBody(encodeTrackInfoBody(map), 100);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    const TrackInfo& a = back->at("ab1cd.mp3");
    EXPECT_EQ(a.track, 3);
    EXPECT_EQ(a.disc, 2);
    EXPECT_EQ(a.year, 1998);
    EXPECT_EQ(a.durationMs, 245'123u);
    EXPECT_EQ(a.genre, "Drum & Bass Fusion ");  // control bytes cannot reach a screen
    EXPECT_EQ(a.artKey, KEY);
    EXPECT_EQ(back->at("ij3kl.ogg").durationMs, 4'000'000'000u);
    EXPECT_EQ(back->at("ij3kl.ogg").genre, "Ünïcødé");
    EXPECT_EQ(back->at("ef2gh.flac").artKey, "");
}

TEST(TrackInfoBody, EmptyMapIsAValidBody) {
    // An encoded empty map is a valid body that decodes to no entries. An empty string is
    // different: RefusesWhatIsNotABody rejects it.
    auto back = decodeTrackInfoBody(encodeTrackInfoBody({}), 10);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

TEST(TrackInfoBody, DropsMalformedLinesKeepsTheRest) {
    // A valid line has seven tab-separated fields ending in a newline: token, track, disc, year,
    // duration, art key, genre. The art key comes before the genre, the reverse of TrackInfo's
    // constructor order.
    std::string good = "ok1ab.mp3\t1\t1\t2000\t1000\t" + KEY + "\tRock\n";
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"too few fields", "aa1bb.mp3\t1\t1\t2000\t1000\n"},
        {"too many fields", "aa1bb.mp3\t1\t1\t2000\t1000\t\tRock\textra\n"},
        {"negative number", "aa1bb.mp3\t-1\t1\t2000\t1000\t\tRock\n"},
        {"track above 16 bits", "aa1bb.mp3\t65536\t1\t2000\t1000\t\tRock\n"},
        {"duration above 32 bits", "aa1bb.mp3\t1\t1\t2000\t4294967296\t\tRock\n"},
        {"number with a sign", "aa1bb.mp3\t+1\t1\t2000\t1000\t\tRock\n"},
        {"empty number", "aa1bb.mp3\t\t1\t2000\t1000\t\tRock\n"},
        {"path as art key", "aa1bb.mp3\t1\t1\t2000\t1000\t../../etc/passwd\tRock\n"},
        {"upper-case art key", "aa1bb.mp3\t1\t1\t2000\t1000\t" + std::string(40, 'A') + "\tRock\n"},
        {"token with a slash", "a/b.mp3\t1\t1\t2000\t1000\t\tRock\n"},
        {"empty token", "\t1\t1\t2000\t1000\t\tRock\n"},
        {"overlong line", "aa1bb.mp3\t1\t1\t2000\t1000\t\t" + std::string(100'000, 'x') + "\n"},
        {"no final newline", "aa1bb.mp3\t1\t1\t2000\t1000\t\tRock"},
    };
    // Each bad line is placed after the good one. The decode must still succeed and keep exactly
    // the good entry, so a bad line is dropped and never fails the whole body.
    for (const Case& c : cases) {
        auto back = decodeTrackInfoBody(deflate(good + c.line), 100);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(back->size(), 1u) << c.what;
        EXPECT_EQ(back->count("ok1ab.mp3"), 1u) << c.what;
        // and before the good line, it does not swallow it
        auto before = decodeTrackInfoBody(deflate(c.line + "\n" + good), 100);
        ASSERT_TRUE(before) << c.what;
        EXPECT_EQ(before->count("ok1ab.mp3"), 1u) << c.what;
    }
}

TEST(TrackInfoBody, RefusesWhatIsNotABody) {
    std::string whole = deflate("aa1bb.mp3\t1\t1\t2000\t1000\t\tRock\n");
    // Three bodies: text that was never compressed, an empty string, and a valid compressed body
    // with its last three bytes cut off. Each must make the decoder return an empty result rather
    // than a map.
    for (std::string body : {std::string("plain text\n"), std::string(), whole.substr(0, whole.size() - 3)}) {
        EXPECT_FALSE(decodeTrackInfoBody(body, 100)) << body.size();
    }
}

TEST(TrackInfoBody, StopsAtMaxEntriesWithinBoundedInflation) {
    TrackInfoMap many;
    for (int i = 0; i < 1000; ++i) many["t" + std::to_string(i) + ".mp3"] = TrackInfo{1, 0, 0, 0, "", ""};
    // A thousand entries are encoded but the cap is 10, so decoding stops with exactly ten.
    auto back = decodeTrackInfoBody(encodeTrackInfoBody(many), 10);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 10u);

    // A bomb of one endless line inflates no further than the entries asked for.
    std::string bomb = deflate(std::string(64u << 20, 'x'));
    auto none = decodeTrackInfoBody(bomb, 10);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ArtKey, OnlyLowercaseHexOfHashLength) {
    struct Case {
        std::string key;
        bool ok;
    } cases[] = {
        {std::string(16, 'f'), true}, {std::string(64, '0'), true},  {std::string(15, 'a'), false},
        {std::string(65, 'a'), false}, {"", false},                    {std::string(39, 'a') + "g", false},
        {std::string(39, 'a') + "/", false}, {std::string(39, 'a') + ".", false},
    };
    // The cases accept lowercase hex of lengths 16 and 64. They reject lengths 15 and 65, the
    // empty string, and a non-hex last character such as 'g', '/' or '.'.
    for (const Case& c : cases) EXPECT_EQ(isArtKey(c.key), c.ok) << c.key;
}

}  // namespace
}  // namespace svx
