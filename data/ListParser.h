#pragma once
// Turns a received list body (or a stored playlist file) into items.
#include <cstddef>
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

// As parseTrackList, as plain items.
ItemList parseItemList(const std::string& compressedBody, const std::string& urlPrefix,
                       std::size_t textLimit = MAX_LIST_TEXT, std::size_t itemLimit = MAX_LIST_ITEMS);

}  // namespace svx
