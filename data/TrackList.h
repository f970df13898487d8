#pragma once
// A received list of tracks kept lean: the decoded texts of every entry packed
// into a few large blocks. A million tracks take little more than their
// text, with no allocation per track and no single huge block, which matters
// in a 32-bit process. Each entry keeps its whole play address (the list's
// prefix and its token) and every text ends with a NUL byte, so the player
// can be handed pointers into the list instead of copies.
//
// Threads: filled by one thread, then only read; a list that is no longer
// changed may be read from any number of threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/MediaItem.h"

namespace svx {

class TrackList {
public:
    // One entry's texts. The views point into the list and stay valid as
    // long as it lives; appends never move them.
    struct Track {
        std::string_view location;  // the whole play address: the prefix, then the token
        std::string_view token;     // the play address without the list's prefix
        std::string_view title;
        std::string_view artist;
        std::string_view album;
    };

    // The longest text one field keeps; longer ones are cut there.
    static constexpr std::size_t MAX_FIELD = 0xFFFF;

    explicit TrackList(std::string urlPrefix = "");
    TrackList(TrackList&&) noexcept = default;
    TrackList& operator=(TrackList&&) noexcept = default;

    const std::string& urlPrefix() const { return urlPrefix_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Each view's data() is followed by a NUL byte.
    Track operator[](std::size_t i) const;
    // The prefix followed by the entry's token.
    std::string location(std::size_t i) const;
    MediaItem item(std::size_t i) const;
    // Every entry as a MediaItem, for callers that want plain items.
    ItemList items() const;

    void add(std::string_view token, std::string_view title, std::string_view artist, std::string_view album);
    // A hint of how many entries will come.
    void reserve(std::size_t entries) { entries_.reserve(entries); }
    // Bytes held for texts and the index (for measurements).
    std::size_t bytesHeld() const;

private:
    // Room in the newest block for `bytes`, a new block if it lacks it.
    char* room(std::size_t bytes);

    std::string urlPrefix_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> blockSizes_;
    std::size_t used_ = 0;  // bytes taken in the newest block
    // Where each entry starts: its four 16-bit lengths, then its texts.
    std::vector<const char*> entries_;
};

}  // namespace svx
