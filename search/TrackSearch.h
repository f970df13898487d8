#pragma once
// The search of the command line and the web page: words anywhere and
// "quoted phrases", compared after folding case and accents in every script.
#include <string>
#include <string_view>
#include <vector>

#include "data/MediaItem.h"

namespace svx {

// The search box's text split into terms (words anywhere, "quoted phrases", as the plug-in's view splits), each
// folded. Pure; any thread (a const TrackSearch may be shared between threads).
class TrackSearch {
public:
    explicit TrackSearch(std::string_view searchText);
    // No terms: every row matches.
    bool empty() const { return terms_.empty(); }
    // The folded terms.
    const std::vector<std::string>& terms() const { return terms_; }
    // Every term occurs in `folded`, the foldForSearch of a row's searchable texts (artist, title, album, and
    // what else the row searches) joined by '\n' so that no term spans two fields.
    bool matchesFolded(std::string_view folded) const;
    // Convenience: folds artist/title/album of the item itself (slower; for small lists).
    bool matches(const MediaItem& item) const;

private:
    std::vector<std::string> terms_;
};

// The folded searchable text of an item: artist, title and album joined by '\n', the form matchesFolded takes.
std::string foldedSearchText(const MediaItem& item);

}  // namespace svx
