#include "search/TrackSearch.h"

#include <algorithm>

#include "data/SearchTerms.h"
#include "search/FoldedText.h"

namespace svx {

TrackSearch::TrackSearch(std::string_view searchText) {
    for (const std::string& term : splitSearchTerms(searchText)) {
        std::string folded = foldForSearch(term);
        // A term of only ignorable characters would match every row.
        if (!folded.empty()) terms_.push_back(std::move(folded));
    }
}

bool TrackSearch::matchesFolded(std::string_view folded) const {
    return std::all_of(terms_.begin(), terms_.end(),
                       [&](const std::string& term) { return folded.find(term) != std::string_view::npos; });
}

bool TrackSearch::matches(const MediaItem& item) const {
    return empty() || matchesFolded(foldedSearchText(item));
}

std::string foldedSearchText(const MediaItem& item) {
    // The field separator folds to itself, so folding the joined text is
    // folding each field.
    return foldForSearch(item.artist + '\n' + item.title + '\n' + item.album);
}

}  // namespace svx
