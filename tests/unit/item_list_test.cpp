// List bodies end to end: entry writing, zlib framing and parsing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "data/Compression.h"
#include "data/ListParser.h"
#include "data/ListWriter.h"

namespace svx {
namespace {

using namespace std::string_literals;

// Compresses through the stream form and fails the running test if compressStream returns anything
// but Z_OK or reports an error through its callback. The body is returned either way, so the
// checks that follow still run on it.
std::string deflateText(const std::string& text) {
    MemoryInStream in(text);
    MemoryOutStream out;
    std::vector<std::string> errors;
    EXPECT_EQ(compressStream(in, out, [&](const std::string& e) { errors.push_back(e); }), Z_OK);
    EXPECT_TRUE(errors.empty());
    return out.take();
}

// Inflates with the given limit and checks the status against expectedStatus. Whatever was written
// is returned even on failure, so tests of damaged or cut input can inspect the partial text.
std::string inflateText(const std::string& body, int expectedStatus = Z_OK,
                        std::size_t limit = MAX_LIST_TEXT) {
    MemoryInStream in(body);
    MemoryOutStream out;
    EXPECT_EQ(decompressStream(in, out, limit), expectedStatus);
    return out.take();
}

// Text that compresses poorly, so it spans many 4096-byte chunks both ways.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    unsigned state = 7;
    // A linear congruential step whose product wraps modulo the width of unsigned. The shift keeps
    // high bits of the state, and the cast keeps the low 8 of those. The fixed seed 7 makes the
    // text identical on every run.
    for (auto& c : s) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
    return s;
}

// Counts what is read from an in-memory source.
class CountingInStream : public InStream {
public:
    explicit CountingInStream(std::string data) : InStream(4096), data_(std::move(data)) {}
    // consumed() is the number of bytes rawRead has handed out, which shows how far a reader got
    // into its input.
    std::size_t consumed() const { return next_; }

protected:
    std::size_t rawRead(char* buf, std::size_t n) override {
        // Once every byte has been handed out, k is 0 and each further call returns 0.
        std::size_t k = std::min(n, data_.size() - next_);
        data_.copy(buf, k, next_);
        next_ += k;
        return k;
    }

private:
    std::string data_;
    std::size_t next_ = 0;
};

// Every write that reaches rawWrite throws StreamError("disk full").
class FailingOutStream : public OutStream {
public:
    FailingOutStream() : OutStream(16) {}

protected:
    void rawWrite(const char*, std::size_t) override { throw StreamError("disk full"); }
};

// Each text is checked three ways: this code to itself, this code to zlib's uncompress, and zlib's
// compress2 at level 9 to this code. The sizes 4095, 4096 and 4097 sit on each side of one
// 4096-byte chunk, and "" gives a body with no data between header and trailer.
TEST(Compression, RoundTripsAndInteroperatesWithZlib) {
    const std::string texts[] = {
        "",          "tok:%20:%20:%20:", std::string(4095, 'a'),    std::string(4096, 'b'),
        noise(4097), noise(300000),      std::string(1 << 20, 'z'),
    };
    for (const auto& text : texts) {
        std::string body = deflateText(text);
        // Even the empty text gives a header, so body[0] is always readable here.
        ASSERT_GE(body.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x78);  // zlib header, default window
        EXPECT_EQ(inflateText(body), text) << text.size();

        // uncompress needs the output capacity up front; with exactly text.size() bytes, a body
        // holding more would not come back as Z_OK.
        std::string plain(text.size(), '\0');
        uLongf plainSize = plain.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                             reinterpret_cast<const Bytef*>(body.data()), body.size()),
                  Z_OK);
        EXPECT_EQ(plainSize, text.size());
        EXPECT_EQ(plain, text);

        // compressBound is zlib's worst-case size; compress2 stores the real size in foreignSize,
        // and resize trims to it.
        std::string foreign(compressBound(text.size()), '\0');
        uLongf foreignSize = foreign.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(foreign.data()), &foreignSize,
                            reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
                  Z_OK);
        foreign.resize(foreignSize);
        EXPECT_EQ(inflateText(foreign), text);
    }
}

TEST(Compression, StreamErrorIsLoggedAndReportedAsFailure) {
    // 20000 bytes of noise deflate to far more than the out stream's 16, so a write does reach
    // rawWrite and throws.
    MemoryInStream in(noise(20000));
    FailingOutStream out;
    std::vector<std::string> errors;
    int status = compressStream(in, out, [&](const std::string& e) { errors.push_back(e); });
    EXPECT_NE(status, Z_OK);
    // The thrown text must arrive exactly once, after the fixed prefix "Compressing Stream : ".
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Compressing Stream : disk full");
}

// For each kind of damage the status must be Z_DATA_ERROR, and the output may stop early but must
// never hold bytes that differ from the text. The second case drops the 4-byte Adler-32 trailer,
// so every data byte can inflate and only the check fails.
TEST(Decompression, DamagedInputKeepsWhatWasInflated) {
    const std::string text = noise(100000);
    const std::string body = deflateText(text);
    const std::pair<const char*, std::string> cut[] = {
        {"truncated", body.substr(0, body.size() / 2)},
        {"trailer missing", body.substr(0, body.size() - 4)},
        {"no zlib header", "plain text, not a zlib stream"},
    };
    for (const auto& [what, damaged] : cut) {
        std::string got = inflateText(damaged, Z_DATA_ERROR);
        EXPECT_LE(got.size(), text.size()) << what;
        EXPECT_TRUE(got == text.substr(0, got.size())) << what << ": not a prefix of the text";
    }
    // A flipped byte may pass unnoticed until the checksum; the status says so.
    std::string flipped = body;
    // XOR with 0x55 changes the middle byte; only the status is checked because the output may
    // already differ.
    flipped[flipped.size() / 2] ^= 0x55;
    inflateText(flipped, Z_DATA_ERROR);
}

TEST(Decompression, OutputStopsAtTheLimit) {
    constexpr std::size_t LIMIT = 1 << 20;
    // 64 MiB of one byte deflate to about 64 KiB: a zip bomb in small.
    const std::string bomb = deflateText(std::string(64u << 20, 'A'));
    CountingInStream in(bomb);
    MemoryOutStream out;
    // The limit is a cap, not a failure of the data: Z_BUF_ERROR, with exactly LIMIT bytes of 'A'
    // written.
    EXPECT_EQ(decompressStream(in, out, LIMIT), Z_BUF_ERROR);
    EXPECT_EQ(out.str(), std::string(LIMIT, 'A'));
    // At roughly 1000 to 1 the first MiB needs about 1/64 of the body, so reading under 1/8 shows
    // inflation stopped near the limit.
    EXPECT_LT(in.consumed(), bomb.size() / 8) << "kept inflating past the limit";

    // Text of exactly the limit is whole.
    EXPECT_EQ(inflateText(deflateText(std::string(LIMIT, 'B')), Z_OK, LIMIT).size(), LIMIT);
}

// decompressText must give the same status as decompressStream and the same bytes for every case,
// including a limit equal to the text size, one below it, zero, trailing junk after the stream and
// an empty body.
TEST(Decompression, InMemoryFormAgreesWithTheStreamForm) {
    const std::string text = noise(50000) + std::string(200000, 'r');
    const std::string body = deflateText(text);
    struct Case {
        const char* what;
        std::string body;
        std::size_t limit;
    };
    const Case cases[] = {
        {"whole", body, MAX_LIST_TEXT},
        {"exactly the limit", body, text.size()},
        {"one byte over the limit", body, text.size() - 1},
        {"small limit", body, 1000},
        {"zero limit", body, 0},
        {"truncated", body.substr(0, body.size() / 3), MAX_LIST_TEXT},
        {"truncated at the limit", body.substr(0, body.size() - 4), text.size()},
        {"trailing bytes", body + "junk", MAX_LIST_TEXT},
        {"not zlib", "junk", MAX_LIST_TEXT},
        {"empty", "", MAX_LIST_TEXT},
    };
    for (const auto& c : cases) {
        MemoryInStream in(c.body);
        MemoryOutStream out;
        int streamStatus = decompressStream(in, out, c.limit);
        // Starting from "stale" shows the in-memory form replaces the string, even on failure or
        // when nothing inflates, rather than appending to it.
        std::string got = "stale";
        EXPECT_EQ(decompressText(c.body, got, c.limit), streamStatus) << c.what;
        EXPECT_TRUE(got == out.str())
            << c.what << ": " << got.size() << " vs " << out.str().size() << " bytes";
    }
}

// The token is written as it stands. Title, artist and album are percent-encoded with upper-case
// hex, each followed by ':', and an empty field becomes %20. For example, "Caf\xe9 Noir" becomes
// Caf%E9%20Noir, '+' becomes %2B, '%' becomes %25 and ':' becomes %3A.
TEST(ListWriter, EntryFormat) {
    struct Case {
        std::string token, title, artist, album;
        std::string entry;
    };
    const Case cases[] = {
        {"abC0de.mp3", "A:B", "", "", "abC0de.mp3:A%3AB:%20:%20:"},
        {"xy12Zq.ogg", "Caf\xe9 Noir", "M+M", "50%", "xy12Zq.ogg:Caf%E9%20Noir:M%2BM:50%25:"},
    };
    for (const auto& c : cases) {
        MemoryOutStream out;
        writeListEntry(out, c.token, c.title, c.artist, c.album);
        EXPECT_EQ(out.str(), c.entry);
    }
}

// Writer and parser are run back to back. Each location comes back as the prefix plus the raw
// token, and fields come back decoded byte for byte, including high bytes and ':' inside a title.
TEST(ListWriter, EntriesReadBackThroughTheParser) {
    const std::vector<MediaItem> tracks = {
        {"ab0cd.mp3", "Title", "Artist", "Album"},
        {"ab1cd.flac", "A:B", " ", " "},  // empty artist and album arrive as one space
        {"ab2cd.ogg", "Rock & Roll + 100% \xe9\xff", "Mot\xf6rhead", "No Sleep 'til Hammersmith"},
        {"ab3cdREADME", std::string(340, '\x80'), "a", "b"},  // the longest title that fits whole
    };
    MemoryOutStream out;
    // Tracks listed with " " are written with empty fields, which the writer turns into %20 and
    // the parser reads as the single space expected.
    for (const auto& t : tracks)
        writeListEntry(out, t.location, t.title, t.artist == " " ? "" : t.artist,
                       t.album == " " ? "" : t.album);
    ItemList items = parseItemList(deflateText(out.take()), "http://10.0.0.2:9005/fetch?fn=");
    ASSERT_EQ(items.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(items[i].location, "http://10.0.0.2:9005/fetch?fn=" + tracks[i].location);
        EXPECT_EQ(items[i].title, tracks[i].title);
        EXPECT_EQ(items[i].artist, tracks[i].artist);
        EXPECT_EQ(items[i].album, tracks[i].album);
    }
}

TEST(ListWriter, OverlongTitleIsCutButTheEntryStaysWhole) {
    MemoryOutStream out;
    // 400 bytes of 0x80 would encode to 1200 characters; the writer keeps 340 of them (1020
    // characters). The ":a:b:" after the cut and the whole next entry must still parse in place.
    writeListEntry(out, "t0.mp3", std::string(400, '\x80'), "a", "b");
    writeListEntry(out, "t1.mp3", "next", "c", "d");
    ItemList items = parseItemList(deflateText(out.take()), "");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, std::string(340, '\x80'));
    EXPECT_EQ(items[0].artist, "a");
    EXPECT_EQ(items[1].location, "t1.mp3");
    EXPECT_EQ(items[1].title, "next");
}

// One parser case: what names it, the inflated text, and the items expected with prefix "P".
struct ParseCase {
    const char* what;
    std::string text;
    std::vector<MediaItem> items;
};

// Fewer than four fields make no item. Runs of ':' after a field count as one separator, yet a
// leading ':' still gives an empty token. '+' decodes to a space, while "%4" without two hex
// digits stays literal, so "%%41" becomes "%A". A field over 1023 characters keeps its first 1023,
// and the rest of it is skipped, so "a" and "b" still land as artist and album.
TEST(ParseItemList, Entries) {
    const ParseCase cases[] = {
        {"one entry", "tok:%20:%20:%20:", {{"Ptok", " ", " ", " "}}},
        {"three fields only", "tok:%20:%20:", {}},
        {"two entries",
         "a.mp3:T1:A1:B1:b.ogg:T2:A2:B2:",
         {{"Pa.mp3", "T1", "A1", "B1"}, {"Pb.ogg", "T2", "A2", "B2"}}},
        {"doubled separators", "t::T:::A::B::", {{"Pt", "T", "A", "B"}}},
        {"no final colon", "t:T:A:B", {{"Pt", "T", "A", "B"}}},
        {"partial last entry", "t:T:A:B:u:X:", {{"Pt", "T", "A", "B"}}},
        {"token not decoded", "a%20b:x:y:z:", {{"Pa%20b", "x", "y", "z"}}},
        {"decoding", "t:a+b:%4:%%41:", {{"Pt", "a b", "%4", "%A"}}},
        {"empty text", "", {}},
        {"leading colon: empty token", ":a:b:c:d:", {{"P", "a", "b", "c"}}},
        {"overlong field",
         "t:" + std::string(3000, 'x') + ":a:b:",
         {{"Pt", std::string(1023, 'x'), "a", "b"}}},
    };
    for (const auto& c : cases) {
        ItemList items = parseItemList(deflateText(c.text), "P");
        ASSERT_EQ(items.size(), c.items.size()) << c.what;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].location, c.items[i].location) << c.what;
            EXPECT_EQ(items[i].title, c.items[i].title) << c.what;
            EXPECT_EQ(items[i].artist, c.items[i].artist) << c.what;
            EXPECT_EQ(items[i].album, c.items[i].album) << c.what;
        }
    }
}

TEST(ParseItemList, LongListKeepsEveryEntryIntact) {
    // Some 2 MB of text: entries of varying length straddle every internal
    // boundary of the inflated text.
    std::vector<MediaItem> tracks;
    MemoryOutStream out;
    // 20000 entries with titles of 6 to 102 bytes, albums of 0 to 12 bytes of 0xE9, and a ':' in
    // every artist, so the encoded lengths keep changing.
    for (int i = 0; i < 20000; ++i) {
        MediaItem t{"tok" + std::to_string(i) + ".mp3", "Title " + std::string(i % 97, 't'),
                    "Art:ist " + std::to_string(i), std::string(i % 13, '\xe9')};
        writeListEntry(out, t.location, t.title, t.artist, t.album);
        // The writer sends an empty album as %20, so the parser gives back " ".
        if (t.album.empty()) t.album = " ";
        tracks.push_back(t);
    }
    ItemList items = parseItemList(deflateText(out.take()), "");
    ASSERT_EQ(items.size(), tracks.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i].location, tracks[i].location);
        ASSERT_EQ(items[i].title, tracks[i].title);
        ASSERT_EQ(items[i].artist, tracks[i].artist);
        ASSERT_EQ(items[i].album, tracks[i].album);
    }
}

TEST(ParseItemList, EmptyOrBrokenBodyGivesEmptyList) {
    // Each of these gives an empty list rather than an error: no bytes at all, bytes that are not
    // a zlib stream, and a valid stream of empty text.
    EXPECT_TRUE(parseItemList("", "P").empty());
    EXPECT_TRUE(parseItemList("not a zlib stream", "P").empty());
    EXPECT_TRUE(parseItemList(deflateText(""), "P").empty());
}

TEST(ParseItemList, LocationThatWouldNotFitIsSkipped) {
    const std::string prefix(1000, 'p');
    // fits is the longest token whose location (prefix plus token) still has room in
    // LOCATION_BUFFER with one byte to spare. The first token fills that exactly. The second is
    // one byte longer, so its whole entry, T2 included, is dropped, while the entry after it
    // parses normally.
    const std::size_t fits = LOCATION_BUFFER - 1 - prefix.size();
    const std::string text =
        std::string(fits, 'k') + ":T1:A:B:" + std::string(fits + 1, 'n') + ":T2:A:B:ok:T3:A:B:";
    ItemList items = parseItemList(deflateText(text), prefix);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].location.size(), LOCATION_BUFFER - 1);
    EXPECT_EQ(items[0].title, "T1");
    EXPECT_EQ(items[1].location, prefix + "ok");
    EXPECT_EQ(items[1].title, "T3");
}

// Entries end at multiples of 38, the third at 114. At 113 the third album is complete but its ':'
// is not, and it is still dropped. Yet the "no final colon" case above keeps its entry. So text
// cut by the limit keeps only entries whose final ':' arrived, while text that simply ends keeps
// its last entry.
TEST(ParseItemList, TextCutByTheLimitKeepsOnlyWholeEntries) {
    // Ten entries of 38 bytes: "tok00000:Title00000:Artist:Album00000:".
    std::string text;
    char entry[64];
    for (int i = 0; i < 10; ++i) {
        // %05d keeps every number five digits wide: 9 + 11 + 7 + 11 = 38 bytes per entry.
        std::snprintf(entry, sizeof entry, "tok%05d:Title%05d:Artist:Album%05d:", i, i, i);
        text += entry;
    }
    ASSERT_EQ(text.size(), 380u);
    const std::string body = deflateText(text);
    struct Case {
        std::size_t limit;
        std::size_t items;
    };
    const Case cases[] = {
        {380, 10}, {MAX_LIST_TEXT, 10},
        {114, 3},  // at an entry boundary
        {113, 2},  // the third album arrived without its ':'
        {110, 2},  // inside the third album
        {79, 2},   // inside the third token
        {37, 0},   {0, 0},
    };
    for (const auto& c : cases) {
        ItemList items = parseItemList(body, "", c.limit);
        ASSERT_EQ(items.size(), c.items) << c.limit;
        if (!items.empty()) {
            // The last kept album shows the kept entries are the first ones. Appending one digit
            // works because c.items - 1 is at most 9.
            EXPECT_EQ(items.back().album, "Album0000" + std::to_string(c.items - 1)) << c.limit;
        }
    }
}

TEST(ParseItemList, ZipBombIsCutAtTheLimit) {
    constexpr std::size_t LIMIT = 1 << 20;
    const std::string entry = "tok.mp3:Title:Artist:Album:";  // 27 bytes
    std::string text;
    while (text.size() < (32u << 20)) text += entry;
    ItemList items = parseItemList(deflateText(text), "", LIMIT);
    // 1048576 / 27 = 38836 whole entries (1048572 bytes); the 4 bytes of the next entry inside the
    // limit make no item.
    EXPECT_EQ(items.size(), LIMIT / entry.size());
}

}  // namespace
}  // namespace svx

namespace svx {
namespace {

TEST(ParseItemList, EntriesBeyondTheItemLimitAreDropped) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "t" + std::to_string(i) + ":a:b:c:";
    // The fourth argument caps the item count: of t0 to t49 only the first 20 are kept, the last
    // being t19.
    ItemList items = parseItemList(deflateText(text), "P", MAX_LIST_TEXT, 20);
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.back().location, "Pt19");
}

// A list of `n` entries "t0".."t<n-1>" and the pieces it is read in.
struct PieceRun {
    // The size of each piece, the tokens of all pieces in the order they arrived, and the summary
    // the parse returns.
    std::vector<std::size_t> sizes;
    std::vector<std::string> tokens;
    ListParseSummary summary;
};
// The callback records every piece and returns false to stop the parse once stopAfter pieces have
// arrived; 0 means never stop.
PieceRun readInPieces(const std::string& body, const ListLimits& limits, std::size_t stopAfter = 0) {
    PieceRun run;
    run.summary = parseTrackListInPieces(body, "P", limits, [&](std::shared_ptr<const TrackList> piece) {
        run.sizes.push_back(piece->size());
        for (std::size_t i = 0; i < piece->size(); ++i) run.tokens.emplace_back((*piece)[i].token);
        return stopAfter == 0 || run.sizes.size() < stopAfter;
    });
    return run;
}

TEST(ParseInPieces, PiecesCarryEveryEntryInOrderWithinTheLimits) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "t" + std::to_string(i) + ":title:artist:album:";
    const std::string body = deflateText(text);
    // The first piece holds 2 entries and later ones 3 each, so 10 entries arrive as 2, 3, 3, 2.
    // With itemLimit 4 the second piece is cut to 2. In both limit cases the entries past the
    // limit are still counted in seen, and whole stays true. Stopping early or a damaged body
    // makes whole false, while an empty body is whole with nothing in it.
    ListLimits pieces;
    pieces.firstPiece = 2;
    pieces.piece = 3;
    ListLimits fewItems = pieces;
    fewItems.itemLimit = 4;
    ListLimits fewBytes = pieces;
    fewBytes.byteLimit = 1;  // an empty list already holds more
    const std::string cut = body.substr(0, body.size() / 2);
    struct Case {
        const char* what;
        std::string body;
        ListLimits limits;
        std::size_t stopAfter;
        std::vector<std::size_t> sizes;
        std::size_t kept, seen;
        bool whole;
    } cases[] = {
        {"whole list", body, pieces, 0, {2, 3, 3, 2}, 10, 10, true},
        {"the reader stops after two pieces", body, pieces, 2, {2, 3}, 5, 5, false},
        {"item limit: the rest is counted", body, fewItems, 0, {2, 2}, 4, 10, true},
        {"byte limit: the rest is counted", body, fewBytes, 0, {}, 0, 10, true},
        {"damaged body", cut, pieces, 0, {}, 0, 0, false},
        {"empty body", "", pieces, 0, {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        PieceRun run = readInPieces(c.body, c.limits, c.stopAfter);
        // Where a cut body fails depends on the compressed bytes, so for it only these rules are
        // checked: what arrived starts at t0, in order, nothing was counted beyond what was kept,
        // and fewer than all 10 came.
        if (std::string(c.what) != "damaged body") {
            EXPECT_EQ(run.sizes, c.sizes) << c.what;
        }
        EXPECT_EQ(run.tokens.size(), run.summary.kept) << c.what;
        for (std::size_t i = 0; i < run.tokens.size(); ++i) EXPECT_EQ(run.tokens[i], "t" + std::to_string(i)) << c.what;
        if (std::string(c.what) == "damaged body") {
            EXPECT_LT(run.summary.kept, 10u) << c.what;
            EXPECT_EQ(run.summary.kept, run.summary.seen) << c.what;
        } else {
            EXPECT_EQ(run.summary.kept, c.kept) << c.what;
            EXPECT_EQ(run.summary.seen, c.seen) << c.what;
        }
        EXPECT_EQ(run.summary.whole, c.whole) << c.what;
    }
}

}  // namespace
}  // namespace svx

namespace svx {
namespace {

// Each field must come back whole: empty, with high bytes or an embedded NUL, 1023 bytes long, or
// 5000 bytes among short ones. Fifty rounds of the same cases put entries at many places within
// and across blocks.
TEST(TrackList, KeepsOddFieldsWhole) {
    struct Case {
        const char* what;
        std::string token, title, artist, album;
    } cases[] = {
        {"all empty", "", "", "", ""},
        {"bytes of every value", "t\x01\xff", "\x7f\x80", std::string("a\0b", 3), "\xe9t\xe9"},
        {"fields of the longest decoded size", std::string(1023, 'k'), std::string(1023, 't'),
         std::string(1023, 'a'), std::string(1023, 'b')},
        {"one long field among short ones", "k", "t", std::string(5000, 'a'), ""},
    };
    // One list for all, so the entries share blocks and cross into new ones.
    TrackList list("http://h:9005/fetch?fn=");
    for (int round = 0; round < 50; ++round)
        for (const auto& c : cases) list.add(c.token, c.title, c.artist, c.album);
    ASSERT_EQ(list.size(), 50 * std::size(cases));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        TrackList::Track t = list[i];
        ASSERT_EQ(t.token, c.token) << c.what;
        ASSERT_EQ(t.title, c.title) << c.what;
        ASSERT_EQ(t.artist, c.artist) << c.what;
        ASSERT_EQ(t.album, c.album) << c.what;
        ASSERT_EQ(list.location(i), "http://h:9005/fetch?fn=" + c.token) << c.what;
        // The player is handed these texts as C strings.
        ASSERT_EQ(t.location, list.location(i)) << c.what;
        // The token is the tail of the location's bytes, so the prefix and the token are stored
        // together rather than as separate copies.
        ASSERT_EQ(t.location.data() + t.location.size() - t.token.size(), t.token.data()) << c.what;
        // Reading one byte past each view relies on the list storing a NUL after every text.
        for (std::string_view text : {t.location, t.title, t.artist, t.album})
            ASSERT_EQ(text.data()[text.size()], '\0') << c.what;
    }
}

TEST(TrackList, FieldBeyondTheLargestIsCut) {
    TrackList list;
    // Only the token is cut, to exactly MAX_FIELD bytes; the fields after it keep their places and
    // values.
    list.add(std::string(TrackList::MAX_FIELD + 10, 'k'), "t", "a", "b");
    EXPECT_EQ(list[0].token.size(), TrackList::MAX_FIELD);
    EXPECT_EQ(list[0].title, "t");
    EXPECT_EQ(list[0].album, "b");
}

TEST(TrackList, ParsedListMatchesThePlainItems) {
    // Over 3000 entries, the block-stored list and the plain items must agree field for field, for
    // the same body and prefix. That includes the empty artist of every third entry and an album
    // whose '%', '+' and ':' survive encoding.
    const std::string prefix = "http://SV:pw@10.0.0.2:9005/fetch?fn=";
    MemoryOutStream out;
    for (int i = 0; i < 3000; ++i)
        writeListEntry(out, "tok" + std::to_string(i), "T " + std::to_string(i), i % 3 ? "A" : "", "B%+:");
    const std::string body = deflateText(out.take());
    TrackList list = parseTrackList(body, prefix);
    ItemList items = parseItemList(body, prefix);
    ASSERT_EQ(list.size(), 3000u);
    ASSERT_EQ(items.size(), list.size());
    EXPECT_EQ(list.urlPrefix(), prefix);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].token, "tok" + std::to_string(i));
        EXPECT_EQ(items[i].location, prefix + std::string(list[i].token));
        EXPECT_EQ(items[i].title, list[i].title);
        EXPECT_EQ(items[i].artist, list[i].artist);
        EXPECT_EQ(items[i].album, "B%+:");
    }
}

}  // namespace
}  // namespace svx
