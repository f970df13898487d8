#pragma once
// Turns a received list body (or a stored playlist file) into items.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "data/Compression.h"
#include "data/MediaItem.h"
#include "data/TrackList.h"

namespace svx {

// Size of the work buffer a location is formatted into, terminating NUL
// included; a location never holds more than LOCATION_BUFFER - 1 bytes.
inline constexpr std::size_t LOCATION_BUFFER = 1024;
// The most entries one list yields: twice a very large library. A text of
// tiny entries within MAX_LIST_TEXT could otherwise make some ten million
// items, gigabytes of memory in a 32-bit process.
inline constexpr std::size_t MAX_LIST_ITEMS = 2000000;

// Inflates `compressedBody` (at most `textLimit` bytes of text) and returns
// one track per complete entry, in body order. A track's location is
// `urlPrefix` (kept once by the list) followed by the entry's token as it
// stands; title, artist and album are percent-decoded (1023 bytes at most each). An empty body gives an
// empty list without inflating. A truncated or damaged body, or text cut by
// `textLimit`, gives the entries read before the break whose four fields all
// arrived whole. An entry whose location would exceed LOCATION_BUFFER - 1
// bytes is skipped, since a shortened URL would fetch the wrong file. The
// text is parsed as it is inflated and never held whole. Throws only
// std::bad_alloc; may run on any thread.
TrackList parseTrackList(const std::string& compressedBody, const std::string& urlPrefix,
                         std::size_t textLimit = MAX_LIST_TEXT, std::size_t itemLimit = MAX_LIST_ITEMS);

// How much of a received list to keep, and in what pieces.
struct ListLimits {
    std::size_t textLimit = MAX_LIST_TEXT;   // text inflated at most
    std::size_t itemLimit = MAX_LIST_ITEMS;  // entries kept at most
    std::size_t byteLimit = static_cast<std::size_t>(-1);  // TrackList::bytesHeld of all pieces together
    std::size_t firstPiece = 2000;    // entries in the first piece, so the first rows come at once
    std::size_t piece = 65536;        // entries in each later piece
};

// What a parse found: entries kept, entries seen (kept or not, counted
// beyond the item and byte limits as long as text comes), and whether the
// text was whole (a complete zlib stream within the text limit).
struct ListParseSummary {
    std::size_t kept = 0;
    std::size_t seen = 0;
    bool whole = true;
};

// As parseTrackList, handing the tracks over in pieces as they are read, each
// its own TrackList under `urlPrefix`: `onPiece` returns false to stop the
// parse there (what it was handed stays valid). Throws std::bad_alloc and
// whatever `onPiece` throws; any thread.
ListParseSummary parseTrackListInPieces(const std::string& compressedBody, const std::string& urlPrefix,
                                        const ListLimits& limits,
                                        const std::function<bool(std::shared_ptr<const TrackList>)>& onPiece);

// As parseTrackList, as plain items.
ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit = MAX_LIST_TEXT, std::size_t itemLimit = MAX_LIST_ITEMS);

}  // namespace svx
