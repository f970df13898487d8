/*
 * Converts between bytes and Base64 text. The encoder packs up to three bytes into a 24-bit group
 * and emits four characters from ALPHABET, padding with '='. The decoder filters its input through
 * VALUE, a compile-time table, then turns each group of four back into up to three bytes.
 */
#include "data/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace svx {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 bytes make 19 full groups of four characters, so a break always falls right after a group.
constexpr std::size_t LINE_BYTES = 57;  // input bytes per 76-character line

// Value of each character the decoder keeps, -1 for the ones it drops.
constexpr std::array<signed char, 256> makeValueTable() {
    std::array<signed char, 256> value{};
    for (auto& v : value) v = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    value['='] = 63;
    return value;
}
constexpr std::array<signed char, 256> VALUE = makeValueTable();

}  // namespace

std::string base64Encode(std::string_view bytes, bool lineBreaks) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + (lineBreaks ? bytes.size() / LINE_BYTES * 2 : 0));
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Example: bytes 'M','a' give group 0x4D6100; the 6-bit indices are 19, 22 and 4
        // ('T','W','E'), and since n is 2 the fourth character is '=', giving "TWE=".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(group >> 18) & 0x3f];
        out += ALPHABET[(group >> 12) & 0x3f];
        out += n > 1 ? ALPHABET[(group >> 6) & 0x3f] : '=';
        out += n > 2 ? ALPHABET[group & 0x3f] : '=';
        i += n;
        if (lineBreaks && i % LINE_BYTES == 0) out += "\r\n";
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (VALUE[static_cast<unsigned char>(c)] >= 0) kept += c;
    }
    // A short last group is completed with 'A' (value 0).
    while (kept.size() % 4 != 0) kept += 'A';

    std::string out;
    out.reserve(kept.size() / 4 * 3);
    for (std::size_t i = 0; i < kept.size(); i += 4) {
        int c1 = VALUE[static_cast<unsigned char>(kept[i])];
        int c2 = VALUE[static_cast<unsigned char>(kept[i + 1])];
        int c3 = VALUE[static_cast<unsigned char>(kept[i + 2])];
        int c4 = VALUE[static_cast<unsigned char>(kept[i + 3])];
        // c1*4 + c2/16 puts c1's six bits above the top two bits of c2; the next two bytes split
        // c2 and c3 the same way.
        out += static_cast<char>((c1 * 4 + c2 / 16) & 0xff);
        if (kept[i + 2] != '=') out += static_cast<char>(((c2 % 16) * 16 + c3 / 4) & 0xff);
        if (kept[i + 3] != '=') out += static_cast<char>(((c3 % 4) * 64 + c4) & 0xff);
    }
    return out;
}

}  // namespace svx
