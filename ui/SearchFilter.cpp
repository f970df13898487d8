/*
 * Matches view rows against search terms folded to lower ASCII case. The constructor folds each
 * term once. matches then requires every term to occur in the row's album, artist, title or genre
 * text or in its year's digits. The scan folds each row byte as it compares it, rather than
 * folding the row text first.
 */
#include "ui/SearchFilter.h"

#include <algorithm>

#include "data/TextMap.h"
#include "ui/SortKeys.h"

namespace svx {

namespace {

// Only 'A' to 'Z' move, by 32 to their lower-case letters; every other byte, including those above
// 127, comes back unchanged.
unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// `needle` is already folded. Looks for the first byte in both cases and
// compares the rest only there: a search over a million rows reads each
// byte about once.
bool containsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    const auto lower = static_cast<unsigned char>(needle[0]);
    // The first needle byte's other case, so the scan can test both without folding every haystack
    // byte. For 'b' (98) this is 'B' (66); a non-letter gives the same byte twice.
    const unsigned char upper = lower >= 'a' && lower <= 'z' ? static_cast<unsigned char>(lower - 32) : lower;
    const char* p = haystack.data();
    // The last start at which the needle still fits; the size check above keeps this subtraction
    // from wrapping. For example, a haystack of 10 bytes and a needle of 3 give starts 0 to 7.
    const char* const last = p + (haystack.size() - needle.size());
    for (; p <= last; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c != lower && c != upper) continue;
        // Byte 0 already matched in one of its cases. The rest compares folded haystack bytes
        // against the needle as it stands, so the needle must arrive folded.
        std::size_t i = 1;
        while (i < needle.size() && foldAscii(static_cast<unsigned char>(p[i])) == static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

bool inText(const RowText& text, std::string_view term) {
    if (!text.present) return false;
    // With an empty head the tail alone is searched directly; otherwise the text that str() gives
    // is searched.
    return text.head.empty() ? containsFolded(text.tail, term) : containsFolded(text.str(), term);
}

}  // namespace

SearchFilter::SearchFilter(const std::vector<std::string>& terms) {
    for (const std::string& t : terms) terms_.push_back(lowerAscii(t));
}

bool SearchFilter::matches(const RowFields& row) const {
    if (terms_.empty()) return true;
    // Built once per row rather than once per term. It is empty outside 1 to 4999, and then the
    // year matches no term.
    const std::string year = yearText(row.year);
    return std::all_of(terms_.begin(), terms_.end(), [&](const std::string& term) {
        return inText(row.album, term) || inText(row.artist, term) || inText(row.title, term) ||
               inText(row.genre, term) || (!year.empty() && containsFolded(year, term));
    });
}

}  // namespace svx
