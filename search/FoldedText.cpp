#include "search/FoldedText.h"

#include <utf8proc.h>


#include "data/Utf8Sequence.h"

namespace svx {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// NFKC case folding leaves ASCII as ASCII with its letters in lower case, so
// the common case needs no table look-ups.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

void appendLatin1(std::string& out, unsigned char byte) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = utf8SequenceLength(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            appendLatin1(out, static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

std::string foldForSearch(std::string_view text) {
    if (isAscii(text)) return lowerAscii(text);
    // Character by character: with marks stripped, no folded character
    // depends on its neighbours, and no call allocates.
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                                        UTF8PROC_STRIPMARK | UTF8PROC_IGNORE);
    std::string out;
    out.reserve(text.size());
    utf8proc_int32_t folded[32];
    utf8proc_uint8_t encoded[4];
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : static_cast<char>(byte);
            ++i;
            continue;
        }
        utf8proc_int32_t cp = byte;  // Latin-1 when not UTF-8
        if (std::size_t n = utf8SequenceLength(text, i); n > 0) {
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                             static_cast<utf8proc_ssize_t>(n), &cp);
            i += n;
        } else {
            ++i;
        }
        int boundClass = UTF8PROC_BOUNDCLASS_START;
        const utf8proc_ssize_t count = utf8proc_decompose_char(cp, folded, 32, options, &boundClass);
        if (count < 0 || count > 32) {
            // Never for a valid code point; keep the character as it is.
            const utf8proc_ssize_t n = utf8proc_encode_char(cp, encoded);
            out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
            continue;
        }
        for (utf8proc_ssize_t k = 0; k < count; ++k) {
            const utf8proc_ssize_t n = utf8proc_encode_char(folded[k], encoded);
            out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
        }
    }
    return out;
}

}  // namespace svx
