/*
 * Splits text, once displayText has made it valid UTF-8, into shown characters with their column
 * widths from utf8proc, and writes control characters as escapes. displayWidth sums those widths,
 * and fitToWidth pads or cuts the same sequence to an exact width.
 */
#include "search/TextWidth.h"

#include <utf8proc.h>

#include <cstdio>
#include <vector>

#include "search/FoldedText.h"

namespace svx {

namespace {

// One character as it is shown, with the columns it takes.
struct ShownChar {
    std::string text;
    std::size_t width;
};

std::vector<ShownChar> shownChars(std::string_view raw) {
    const std::string text = displayText(raw);
    std::vector<ShownChar> chars;
    chars.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
        if (n <= 0) {  // cannot happen after displayText; never loop forever
            n = 1;
            cp = 0xFFFD;
        }
        if (utf8proc_category(cp) == UTF8PROC_CATEGORY_CC) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
            chars.push_back({escaped, std::string_view(escaped).size()});
        } else {
            chars.push_back({text.substr(at, static_cast<std::size_t>(n)),
                             static_cast<std::size_t>(utf8proc_charwidth(cp))});
        }
        at += static_cast<std::size_t>(n);
    }
    return chars;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const ShownChar& c : shownChars(text)) width += c.width;
    return width;
}

std::string fitToWidth(std::string_view text, std::size_t width) {
    const std::vector<ShownChar> chars = shownChars(text);
    std::size_t total = 0;
    for (const ShownChar& c : chars) total += c.width;
    std::string out;
    std::size_t used = 0;
    if (total <= width) {
        for (const ShownChar& c : chars) out += c.text;
        used = total;
    } else if (width > 0) {
        // Room for the "~" that says the text goes on.
        for (const ShownChar& c : chars) {
            // Keeps whole characters within width - 1 columns so that the '~' fits. With width 4,
            // "日本語" (2 columns each) keeps only "日"; the '~' brings it to 3 columns and one space
            // pads it to 4.
            if (used + c.width > width - 1) break;
            out += c.text;
            used += c.width;
        }
        out += '~';
        ++used;
    }
    // With width 0 and wider text, out stays empty and used stays 0, so the result is empty.
    return out + std::string(width - used, ' ');
}

}  // namespace svx
