#pragma once
// The tracks of one fetch by artist and title, without regard to ASCII
// case, so that a track seen before can be dropped. It refers to the
// tracks in their lists instead of copying their texts: four bytes a
// track, for lists of a million tracks.
//
// Threads: one thread at a time (the fetch worker's).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "data/TrackList.h"

namespace svx {

class TrackKeySet {
public:
    // Adds entry `index` of `list` unless a track with the same artist and
    // title is in already; true when added. The set keeps the list alive.
    bool insert(const std::shared_ptr<const TrackList>& list, std::size_t index);
    void clear();
    std::size_t size() const { return count_; }

private:
    struct Source {
        std::shared_ptr<const TrackList> list;
        std::uint32_t base;  // the id of its entry 0
    };
    TrackList::Track trackOf(std::uint32_t id) const;
    std::size_t slotOf(std::string_view artist, std::string_view title) const;
    void grow();

    std::vector<Source> sources_;
    std::uint32_t nextBase_ = 0;
    std::vector<std::uint32_t> slots_;  // id + 1 of a track, or 0 when free
    std::size_t count_ = 0;
};

}  // namespace svx
