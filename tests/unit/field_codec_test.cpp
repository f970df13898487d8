/*
 * Tests the percent codec used for list fields: percentEncode, percentDecode and percentDecodeTo
 * take a size limit, and writeListField encodes one field and adds a colon. Encoding keeps ASCII
 * letters, digits, '-', '.' and '_' and writes every other byte as an upper-case %XX escape. It
 * stops once four or fewer bytes of room remain, so no result is longer than the limit minus 2.
 * Decoding turns '+' into a space and accepts a two-character escape only when both characters are
 * letters or digits; any other '%' stays literal. On both sides, a NUL ends the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/FieldCodec.h"

namespace svx {
namespace {

using namespace std::string_literals;

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// One codec case: the input, the size limit passed to the codec, and the expected result.
struct CodecCase {
    std::string in;
    std::size_t bufferSize;
    std::string out;
};

// Bytes of 0x80 and above are escaped like punctuation, and '+' and '%' become %2B and %25, so
// decoding gives back the same bytes.
TEST(PercentEncode, KeepsSafeBytesAndEscapesTheRest) {
    const CodecCase cases[] = {
        {"abcXYZ019-._", LIST_FIELD_BUFFER, "abcXYZ019-._"},
        {"A:B", LIST_FIELD_BUFFER, "A%3AB"},
        {"Rock & Roll (Live)", LIST_FIELD_BUFFER, "Rock%20%26%20Roll%20%28Live%29"},
        {"a+b%c", LIST_FIELD_BUFFER, "a%2Bb%25c"},
        {"Caf\xe9 \x80\xff", LIST_FIELD_BUFFER, "Caf%E9%20%80%FF"},
        {"", LIST_FIELD_BUFFER, ""},
        {"ab\0cd"s, LIST_FIELD_BUFFER, "ab"},  // a C text ends at its NUL
    };
    for (const auto& c : cases) EXPECT_EQ(percentEncode(c.in, c.bufferSize), c.out) << c.in;
}

// The decode cap of 1023 below puts LIST_FIELD_BUFFER at 1024. After 1020 plain bytes, 4 bytes of
// room remain and encoding stops. After 1019 bytes, 5 remain, so one 3-byte escape still fits,
// giving 1022; the last ':' then has only 2 bytes of room and is dropped.
TEST(PercentEncode, StopsWhenFourOrFewerBytesOfRoomAreLeft) {
    const CodecCase cases[] = {
        // 340 escapes leave 4 bytes of room.
        {std::string(400, '\xff'), LIST_FIELD_BUFFER, repeat("%FF", 340)},
        {std::string(2000, 'a'), LIST_FIELD_BUFFER, std::string(1020, 'a')},
        // Five bytes of room still take an escape: the longest field, 1022.
        {std::string(1019, 'a') + "::", LIST_FIELD_BUFFER, std::string(1019, 'a') + "%3A"},
        {std::string(251, 'a') + "::", DETAILS_ENCODE_BUFFER, std::string(251, 'a') + "%3A"},
        {std::string(300, 'a'), DETAILS_ENCODE_BUFFER, std::string(252, 'a')},
        {"abc", 4, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        std::string got = percentEncode(c.in, c.bufferSize);
        EXPECT_EQ(got, c.out) << "input of " << c.in.size() << " bytes, buffer " << c.bufferSize;
        // The guard keeps the unsigned bufferSize - 2 from wrapping for the limits of 0 and 1.
        if (c.bufferSize >= 2) {
            EXPECT_LE(got.size(), c.bufferSize - 2);
        }
    }
}

TEST(PercentDecode, LenientEscapes) {
    const CodecCase cases[] = {
        {"a+b", LIST_FIELD_BUFFER, "a b"},
        {"%41%42c", LIST_FIELD_BUFFER, "ABc"},
        {"%e9%E9", LIST_FIELD_BUFFER, "\xe9\xe9"},
        {"%4", LIST_FIELD_BUFFER, "%4"},  // escape cut by the end
        {"%", LIST_FIELD_BUFFER, "%"},
        {"100%", LIST_FIELD_BUFFER, "100%"},
        {"%%41", LIST_FIELD_BUFFER, "%A"},    // the first '%' is literal
        {"%4-x", LIST_FIELD_BUFFER, "%4-x"},  // not a digit or letter
        {"%-41", LIST_FIELD_BUFFER, "%-41"},
        {"%zz", LIST_FIELD_BUFFER, "S"},     // letters count 10..35: (16*35+35) mod 256
        {"%G1", LIST_FIELD_BUFFER, "\x01"},  // (16*16+1) mod 256
        {"%2B", LIST_FIELD_BUFFER, "+"},     // an escaped '+' is not a space
        {"a%00b", LIST_FIELD_BUFFER, "a"},   // a decoded NUL ends the text
        {"ab\0cd"s, LIST_FIELD_BUFFER, "ab"},
        {"", LIST_FIELD_BUFFER, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in, c.bufferSize), c.out) << c.in;
}

// Each output byte counts once, whatever it came from. With a cap of 255, 500 escapes of "%41" and
// 2000 '+' both decode to 254 bytes.
TEST(PercentDecode, WritesAtMostOneByteLessThanTheBuffer) {
    const CodecCase cases[] = {
        {std::string(2000, 'a'), LIST_FIELD_BUFFER, std::string(1023, 'a')},
        {std::string(2000, '+'), DETAILS_DECODE_BUFFER, std::string(254, ' ')},
        {repeat("%41", 500), DETAILS_DECODE_BUFFER, std::string(254, 'A')},
        {"abc", 1, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in, c.bufferSize), c.out) << c.bufferSize;
}

// percentDecodeTo overwrites the target; it does not append, so old content longer than the result
// leaves nothing behind.
TEST(PercentDecode, ReusesTheTargetString) {
    std::string out = "previous content that is longer";
    percentDecodeTo(out, "x%20y", LIST_FIELD_BUFFER);
    EXPECT_EQ(out, "x y");
}

// All 255 non-NUL bytes encode to at most 765 bytes, so the enlarged limit never cuts the text
// before it is decoded again.
TEST(PercentCodec, EveryNonNulByteRoundTrips) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    std::string encoded = percentEncode(all, 4 * LIST_FIELD_BUFFER);
    EXPECT_EQ(percentDecode(encoded, 4 * LIST_FIELD_BUFFER), all);
}

// writeListField uses the list-field limit, so 400 bytes of 0x80 give 340 escapes, just as
// percentEncode does.
TEST(WriteListField, EncodesAndTerminatesWithAColon) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "%20:"},  // an empty field travels as one space
        {"A:B", "A%3AB:"},
        {"Title", "Title:"},
        {std::string(400, '\x80'), repeat("%80", 340) + ":"},
    };
    for (const auto& [text, expected] : cases) {
        MemoryOutStream out;
        writeListField(out, text);
        EXPECT_EQ(out.str(), expected);
    }
}

}  // namespace
}  // namespace svx
