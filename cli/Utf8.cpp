/*
 * Each byte below 0x20, and 0x7F, becomes backslash, x and two lowercase hex digits, so a tab
 * becomes "\x09". Bytes from 0x80 up pass unchanged.
 */
#include "cli/Utf8.h"

namespace svx {

std::string printableText(const std::string& text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace svx
