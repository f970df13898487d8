#pragma once
// Stand-in for the shared search module (see FoldedText.h).
#include <string>
#include <string_view>
#include <vector>

#include "data/MediaItem.h"

namespace svx {

class TrackSearch {
public:
    explicit TrackSearch(std::string_view searchText);
    bool empty() const { return terms_.empty(); }
    bool matchesFolded(std::string_view folded) const;
    bool matches(const MediaItem& item) const;

private:
    std::vector<std::string> terms_;
};

}  // namespace svx
