#pragma once
// A list's tracks as albums, for the page's Albums view: every album once,
// its tracks in disc and track order, its length and its cover.
//
// An album is the tracks of one node that share the album's name (folded as
// the search folds it) and cover; tracks without an album name are grouped
// by artist. Tracks of which nothing is known beyond the list keep the
// list's order after the numbered ones, so an older peer's albums still
// play, in the order it lists them.
//
// Threads: made once (BrowseList::albums), then read by any thread; the
// last search's albums are guarded by `mutex_`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace svx {

class BrowseList;

class AlbumIndex {
public:
    struct Album {
        std::uint32_t first = 0;      // its rows are rows_[first, first + count)
        std::uint32_t count = 0;
        std::uint64_t durationMs = 0;  // the known lengths, summed
        std::uint32_t unknownLengths = 0;
        std::uint16_t year = 0;        // the first known
        bool variousArtists = false;   // its tracks have more than one artist
    };

    explicit AlbumIndex(const BrowseList& list);

    std::size_t size() const { return albums_.size(); }
    const Album& album(std::size_t i) const { return albums_[i]; }
    // The album's tracks as places in the list, in playing order.
    const std::uint32_t* rows(const Album& a) const { return rows_.data() + a.first; }
    // The album of the list's row `row`.
    std::uint32_t albumOfRow(std::size_t row) const { return albumOfRow_[row]; }
    // A text naming the album within the list, the same for every list of
    // the same tracks (so a page may keep it across fetches); `find` takes it back.
    const std::string& id(std::size_t album) const { return ids_[album]; }
    // The album named `id`, or size() when none.
    std::size_t find(std::string_view id) const;

    // The albums in which some track holds every term of `search`, by artist
    // then album name (the whole index for an empty search).
    std::shared_ptr<const std::vector<std::uint32_t>> matching(std::string_view search) const;

    std::size_t bytesHeld() const;

private:
    const BrowseList& list_;
    std::vector<Album> albums_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> albumOfRow_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string_view, std::uint32_t> byId_;  // views into ids_
    std::vector<std::uint32_t> order_;                          // every album, by artist then name

    mutable std::mutex mutex_;
    mutable std::string lastSearch_;                                    // guarded by mutex_
    mutable std::shared_ptr<const std::vector<std::uint32_t>> lastFound_;  // guarded by mutex_
};

}  // namespace svx
