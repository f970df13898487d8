#include "data/FieldCodec.h"

#include <algorithm>
#include <array>

namespace svx {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Bytes the encoder copies as they are.
constexpr std::array<bool, 256> makeKeptTable() {
    std::array<bool, 256> kept{};
    for (int c = 0; c < 256; ++c) {
        kept[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
    }
    return kept;
}
constexpr std::array<bool, 256> KEPT = makeKeptTable();

// Value of an escape character, or -1 when it is neither a digit nor a letter.
constexpr std::array<signed char, 256> makeDigitTable() {
    std::array<signed char, 256> value{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') {
            value[c] = static_cast<signed char>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            value[c] = static_cast<signed char>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'Z') {
            value[c] = static_cast<signed char>(c - 'A' + 10);
        } else {
            value[c] = -1;
        }
    }
    return value;
}
constexpr std::array<signed char, 256> DIGIT = makeDigitTable();

// Encodes into `out`, which has room for bufferSize - 2 characters; returns
// how many were written.
std::size_t encodeInto(char* out, std::size_t bufferSize, std::string_view in) {
    std::size_t room = bufferSize;
    char* w = out;
    for (char ch : in) {
        if (ch == '\0' || room <= 4) break;
        auto c = static_cast<unsigned char>(ch);
        if (KEPT[c]) {
            *w++ = ch;
            room -= 1;
        } else {
            *w++ = '%';
            *w++ = HEX_DIGITS[c >> 4];
            *w++ = HEX_DIGITS[c & 0x0f];
            room -= 3;
        }
    }
    return static_cast<std::size_t>(w - out);
}

// Bytes that end a run the decoder copies as it is.
constexpr std::array<bool, 256> makeSpecialTable() {
    std::array<bool, 256> special{};
    special['%'] = special['+'] = special['\0'] = true;
    return special;
}
constexpr std::array<bool, 256> SPECIAL = makeSpecialTable();

// Decodes into `out`, which has room for bufferSize - 1 bytes; returns how
// many were written.
std::size_t decodeInto(char* out, std::size_t bufferSize, std::string_view in) {
    if (bufferSize <= 1) return 0;
    const char* p = in.data();
    const char* const end = p + in.size();
    char* w = out;
    char* const full = out + (bufferSize - 1);
    while (p < end && w < full) {
        const char* runEnd = p + std::min(end - p, full - w);
        while (p < runEnd && !SPECIAL[static_cast<unsigned char>(*p)]) *w++ = *p++;
        if (p == runEnd) continue;

        char ch = *p;
        if (ch == '\0') break;
        if (ch == '+') {
            *w++ = ' ';
            ++p;
            continue;
        }
        auto next = static_cast<unsigned char>(p + 1 < end ? p[1] : '\0');
        auto after = static_cast<unsigned char>(p + 2 < end ? p[2] : '\0');
        if (next != '\0' && next != '%' && DIGIT[next] >= 0 && DIGIT[after] >= 0) {
            char byte = static_cast<char>((16 * DIGIT[next] + DIGIT[after]) & 0xff);
            // A decoded NUL ends the text, as for any reader of C texts.
            if (byte == '\0') break;
            *w++ = byte;
            p += 3;
        } else {
            *w++ = '%';  // not an escape: the '%' stands for itself
            ++p;
        }
    }
    return static_cast<std::size_t>(w - out);
}

}  // namespace

std::string percentEncode(std::string_view in, std::size_t bufferSize) {
    std::size_t most = bufferSize >= 2 ? bufferSize - 2 : 0;
    std::string out(std::min(most, 3 * in.size()), '\0');
    out.resize(encodeInto(out.data(), bufferSize, in));
    return out;
}

std::size_t percentDecodeInto(char* out, std::size_t bufferSize, std::string_view in) {
    return decodeInto(out, bufferSize, in);
}

void percentDecodeTo(std::string& out, std::string_view in, std::size_t bufferSize) {
    std::size_t most = bufferSize >= 1 ? bufferSize - 1 : 0;
    out.resize(std::min(most, in.size()));
    out.resize(decodeInto(out.data(), bufferSize, in));
}

std::string percentDecode(std::string_view in, std::size_t bufferSize) {
    std::string out;
    percentDecodeTo(out, in, bufferSize);
    return out;
}

void writeListField(OutStream& out, std::string_view text) {
    // An empty field would merge with its neighbour's separator, so it
    // travels as one encoded space.
    if (text.empty() || text.front() == '\0') text = " ";
    char buf[LIST_FIELD_BUFFER];
    std::size_t n = encodeInto(buf, LIST_FIELD_BUFFER, text);
    buf[n++] = ':';
    out.write(buf, n);
}

}  // namespace svx
