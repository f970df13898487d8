#include "ui/SearchFilter.h"

#include <algorithm>

#include "data/TextMap.h"
#include "ui/SortKeys.h"

namespace svx {

namespace {

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// `needle` is already folded.
bool containsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char h, char n) {
        return foldAscii(static_cast<unsigned char>(h)) == static_cast<unsigned char>(n);
    });
    return it != haystack.end();
}

bool inText(const RowText& text, std::string_view term) {
    if (!text.present) return false;
    return text.head.empty() ? containsFolded(text.tail, term) : containsFolded(text.str(), term);
}

}  // namespace

std::vector<std::string> splitSearchTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::string current;
    bool quoted = false;
    bool phraseEmpty = false;  // nothing since the opening quote
    auto finish = [&] {
        if (!current.empty()) terms.push_back(std::move(current));
        current.clear();
    };
    for (char c : text) {
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                phraseEmpty = true;
                continue;
            }
            quoted = false;
            if (phraseEmpty) {
                finish();
                return terms;
            }
            finish();
        } else if (!quoted && (c == ' ' || c == '\t')) {
            finish();
        } else {
            current.push_back(c);
            phraseEmpty = false;
        }
    }
    finish();
    return terms;
}

SearchFilter::SearchFilter(const std::vector<std::string>& terms) {
    for (const std::string& t : terms) terms_.push_back(lowerAscii(t));
}

bool SearchFilter::matches(const RowFields& row) const {
    if (terms_.empty()) return true;
    const std::string year = yearText(row.year);
    return std::all_of(terms_.begin(), terms_.end(), [&](const std::string& term) {
        return inText(row.album, term) || inText(row.artist, term) || inText(row.title, term) ||
               inText(row.genre, term) || (!year.empty() && containsFolded(year, term));
    });
}

}  // namespace svx
