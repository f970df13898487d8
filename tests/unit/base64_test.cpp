/*
 * These tests check Base64 encoding with the standard alphabet and '=' padding, and an optional CR
 * LF after every 57 input bytes, which is 76 output characters. They check decoding that skips
 * characters outside the alphabet and completes short groups, and a round trip of every byte value
 * at every length from 0 to 256.
 */
#include "data/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace svx {
namespace {

using namespace std::string_literals;

// Each 3 bytes become 4 characters. A last group of 1 byte gives 2 characters plus "==", and one
// of 2 bytes gives 3 plus "=": "f" becomes "Zg==".
TEST(Base64Encode, StandardAlphabetAndPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"SV:secret", "U1Y6c2VjcmV0"},
        {"\xff\xfe\x00"s, "//4A"},
        {"\xfb\xef", "++8="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64Encode(bytes), text) << bytes;
}

// Worked case: 56 bytes give 76 characters and no break, 57 give 76 plus a closing CR LF, and 200
// give 268 characters with 3 breaks after bytes 57, 114 and 171.
TEST(Base64Encode, LineBreakAfterEveryFiftySevenBytes) {
    struct Case {
        std::size_t length;
        bool lineBreaks;
        std::size_t crlfCount;
        bool endsWithCrlf;
    };
    const Case cases[] = {
        {56, true, 0, false}, {57, true, 1, true},   {58, true, 1, false},
        {114, true, 2, true}, {200, true, 3, false}, {200, false, 0, false},
    };
    for (const auto& c : cases) {
        std::string text = base64Encode(std::string(c.length, 'x'), c.lineBreaks);
        std::size_t crlf = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
            // Leaving out the two characters of each earlier CR LF, every break must fall at a
            // multiple of 76.
            EXPECT_EQ((at - crlf * 2) % 76, 0u) << "break inside a line, length " << c.length;
            ++crlf;
        }
        EXPECT_EQ(crlf, c.crlfCount) << c.length;
        EXPECT_EQ(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n", c.endsWithCrlf) << c.length;
        // Expected size is 4 characters per started group of 3 plus 2 per break, so 114 bytes give
        // 38*4 + 2*2 = 156.
        EXPECT_EQ(text.size(), (c.length + 2) / 3 * 4 + 2 * c.crlfCount);
    }
}

TEST(Base64Decode, IgnoresForeignCharactersAndCompletesShortGroups) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {" Zm 9v\tYm Fy ", "foobar"},  // an Authorization value with spaces
        {"Zm9v!YmFy*", "foobar"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zg", "f\0\0"s},  // unpadded: the group is completed with 'A'
        {"Zm8", "fo\0"s},
        {"Z=AA", "g\xf0\0"s},  // '=' early counts 63 and suppresses nothing
        {"", ""},
        {"!@#$", ""},
        {"U1Y6cGFzczp3b3Jk", "SV:pass:word"},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(base64Decode(text), bytes) << text;
}

// Each length takes the last bytes of 0 to 255, so every length ends with byte 0xff and the
// longest covers all values, with and without line breaks.
TEST(Base64, RoundTripsEveryByteAtEveryLength) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (std::size_t length = 0; length <= all.size(); ++length) {
        std::string bytes = all.substr(all.size() - length);
        EXPECT_EQ(base64Decode(base64Encode(bytes, true)), bytes) << length;
        std::string oneLine = base64Encode(bytes, false);
        EXPECT_EQ(oneLine.find('\r'), std::string::npos);
        EXPECT_EQ(base64Decode(oneLine), bytes) << length;
    }
}

}  // namespace
}  // namespace svx
