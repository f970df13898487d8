/*
 * Escapes text for XML in one pass. ASCII bytes are escaped, kept or replaced where they stand.
 * Non-ASCII bytes are copied as whole sequences when utf8SequenceLength reports one there, and
 * otherwise are re-encoded one byte at a time as Latin-1. U+FFFE and U+FFFF become U+FFFD.
 */
#include "dlna/XmlTextEscape.h"

#include "data/Utf8Sequence.h"

namespace svx {

namespace {
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
}

void appendXmlText(std::string& out, std::string_view text) {
    // Reserves only a lower bound, since escapes and re-encoding can make the output longer.
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                case '\t': case '\n': case '\r': out += static_cast<char>(c); break;
                default:
                    // Controls below 0x20 other than tab, LF and CR become U+FFFD.
                    if (c < 0x20)
                        out += REPLACEMENT;
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            // Latin-1: the byte is the code point U+0080..U+00FF.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
            continue;
        }
        const std::string_view seq = text.substr(i, n);
        // The two noncharacters XML cannot carry are replaced by U+FFFD.
        if (seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF")
            out += REPLACEMENT;
        else
            out += seq;
        i += n;
    }
}

std::string xmlText(std::string_view text) {
    std::string out;
    appendXmlText(out, text);
    return out;
}

}  // namespace svx
