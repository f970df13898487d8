#pragma once
// A peer's track numbers and lengths as the command line shows them and
// names files by them. Pure; any thread.
#include <cstdint>
#include <set>
#include <string>

#include "data/MediaItem.h"
#include "data/TrackInfo.h"

namespace svx {

// What `info` holds for the track at `item` (by the token of its play URL);
// null when nothing.
const TrackInfo* trackInfoFor(const TrackInfoMap& info, const MediaItem& item);

// A length as the terminal shows it: "m:ss", or "h:mm:ss"; "" when unknown.
std::string lengthText(std::uint32_t durationMs);

// The albums (albumKey) of `items` whose tracks span several discs.
std::set<std::string> albumsOnSeveralDiscs(const ItemList& items, const TrackInfoMap& info);
// The key of an item's album: its artist and album texts.
std::string albumKey(const MediaItem& item);

// "NN" (at least two digits), or "DD-NN" on an album of several discs; ""
// when the track has no number.
std::string trackNumberText(const TrackInfo& info, bool severalDiscs);

// Orders an album's tracks by disc, then track number; tracks without a
// number keep their place after the numbered ones. Stable.
void sortByTrackNumber(ItemList& items, const TrackInfoMap& info);

}  // namespace svx
