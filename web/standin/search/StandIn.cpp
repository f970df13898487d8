// Stand-in for the shared search module (see FoldedText.h).
#include <cstdint>

#include "search/FoldedText.h"
#include "search/TrackSearch.h"
#include "ui/SearchFilter.h"

namespace svx {

namespace {

// The next code point of `s` from `i`; a byte that does not start valid
// UTF-8 is read as Latin-1.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // n counts the continuation bytes the lead byte announces; a stray continuation byte or a byte
    // of 0xF8 and up gets -1 and falls to the Latin-1 path.
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n > 0) {
        char32_t cp = c & (0x3F >> n);
        bool ok = true;
        for (int k = 1; ok && k <= n; ++k) {
            if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (b(i + k) & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // least rejects overlong forms: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9 and is taken, while C0
        // A9 gives 0x29, below 0x80, and falls back.
        if (ok && cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
            i += n + 1;
            return cp;
        }
    }
    // On failure only the lead byte is consumed, so a lone E9 also yields U+00E9 and folds like
    // its two-byte form.
    ++i;
    return c;
}

// Shortest UTF-8 form; its inputs never exceed 0x10FFFF and are never surrogates.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t fold(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xFF) {
        // Indexed by cp - 0xC0 over 64 entries; '*' and '/' mark the two entries that keep their
        // own code point.
        static const char* base = "aaaaaaaceeeeiiiidnooooo*ouuuuyts" "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
        char r = base[cp - 0xC0];
        return (r == '*' || r == '/') ? cp : static_cast<char32_t>(r);
    }
    // Cyrillic capitals go to lower case by the fixed Unicode offsets: 0x20 for 0x410 to 0x42F,
    // 0x50 for 0x400 to 0x40F.
    if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
    if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
    if (cp == 0x0451) return 0x0435;  // ё -> е
    if (cp == 0x0439) return 0x0438;  // й -> и
    if (cp >= 0x0391 && cp <= 0x03A9) return cp + 0x20;
    if (cp >= 0x0386 && cp <= 0x038F) {
        // A zero entry keeps the code point.
        static const char32_t greek[] = {0x3B1, 0, 0x3B5, 0x3B7, 0x3B9, 0, 0x3BF, 0, 0x3C5, 0x3C9};
        return greek[cp - 0x0386] ? greek[cp - 0x0386] : cp;
    }
    if (cp >= 0x03AC && cp <= 0x03AF) {
        static const char32_t greek[] = {0x3B1, 0x3B5, 0x3B7, 0x3B9};
        return greek[cp - 0x03AC];
    }
    if (cp == 0x03CC) return 0x3BF;
    if (cp == 0x03CD) return 0x3C5;
    if (cp == 0x03CE) return 0x3C9;
    if (cp == 0x03C2) return 0x3C3;  // final sigma
    // Returning 0 drops the character in foldForSearch, as it does a NUL byte.
    if (cp >= 0x0300 && cp <= 0x036F) return 0;  // combining marks
    return cp;
}

}  // namespace

std::string foldForSearch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = fold(nextCodePoint(text, i));
        if (cp) append(out, cp);
    }
    return out;
}

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The output is always valid UTF-8: an invalid byte comes back as its Latin-1 character, e.g.
    // a lone FF as C3 BF.
    for (std::size_t i = 0; i < text.size();) append(out, nextCodePoint(text, i));
    return out;
}

TrackSearch::TrackSearch(std::string_view searchText) {
    // Terms are folded once here, so matchesFolded needs text already run through foldForSearch.
    for (const std::string& t : splitSearchTerms(searchText)) terms_.push_back(foldForSearch(t));
}

bool TrackSearch::matchesFolded(std::string_view folded) const {
    // Every term must occur as a substring, in any order; with no terms everything matches.
    for (const std::string& t : terms_)
        if (folded.find(t) == std::string_view::npos) return false;
    return true;
}

bool TrackSearch::matches(const MediaItem& item) const {
    // The newlines stop a term from matching across two fields unless the term holds one.
    return matchesFolded(foldForSearch(item.artist + "\n" + item.title + "\n" + item.album));
}

}  // namespace svx
