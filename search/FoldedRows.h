#pragma once
// The folded searchable text of many rows, kept once so that each new
// search (a keystroke) is only substring searches. Rows are stored end to
// end in one buffer: a million rows cost their text and 4 bytes each.
//
// Threads: appends from one thread at a time; matching may run on any
// number of threads while nothing is appended.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/MediaItem.h"
#include "search/TrackSearch.h"

namespace svx {

class FoldedRows {
public:
    // Adds a row whose searchable text is already folded (foldForSearch of
    // its fields joined by '\n'); returns its index.
    std::size_t appendFolded(std::string_view folded);
    // Adds an item's artist, title and album, folded.
    std::size_t append(const MediaItem& item) { return appendFolded(foldedSearchText(item)); }
    std::size_t size() const { return ends_.size(); }
    void clear();

    std::string_view row(std::size_t index) const;
    // The indexes of the rows that match, in row order; every row for an
    // empty search.
    std::vector<std::uint32_t> matching(const TrackSearch& search) const;

private:
    // Each row followed by '\n', so that no term spans two rows either.
    std::string text_;
    std::vector<std::uint32_t> ends_;  // end of each row in text_ (before its '\n')
};

}  // namespace svx
