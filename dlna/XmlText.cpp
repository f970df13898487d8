#include "dlna/XmlText.h"


namespace svx {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return 0;
    for (std::size_t k = 1; k <= n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90))
        return 0;
    return n + 1;
}

// Whether `s` is already well-formed UTF-8, the common case, which then
// needs no copy.
bool wellFormed(std::string_view s) {
    for (std::size_t i = 0, n; i < s.size(); i += n)
        if ((n = sequenceAt(s, i)) == 0) return false;
    return true;
}

// Well-formed UTF-8: each byte outside a well-formed sequence is read as
// the Latin-1 character of that number.
std::string repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequenceAt(s, i);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i++]);
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

void appendXmlText(std::string& out, std::string_view text) {
    std::string fixed;
    if (!wellFormed(text)) {
        fixed = repaired(text);
        text = fixed;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\'': out += "&apos;"; continue;
            default: break;
        }
        if (c < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') {
            out += "\xEF\xBF\xBD";
            continue;
        }
        // U+FFFE and U+FFFF are no characters of XML.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        out += ch;
    }
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    appendXmlText(out, text);
    return out;
}

}  // namespace svx
