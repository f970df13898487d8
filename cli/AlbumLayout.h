#pragma once
// Where `get HOST --search/--album/--playlist` saves each track: as a music
// collection is laid out, "Artist/Album/NN Title.ext". Pure; any thread.
#include <string>
#include <vector>

#include "data/MediaItem.h"
#include "data/TrackInfo.h"

namespace svx {

// The relative path of each item, in the items' order. NN is the track's
// number where `info` (what the peer told of its tracks) numbers every track
// of that artist and album, as DD-NN when they span several discs; else it
// is the track's place (from 01) among them in list order, as for a peer
// that tells no numbers. A missing artist or album is
// "Unknown Artist" or "Unknown Album", a missing title the file token. Texts
// that are not UTF-8 are read as Latin-1; '/', control characters and a
// leading '.' become '_'; each part is cut to at most 200 bytes between
// characters. Two items never get the same path.
std::vector<std::string> albumLayoutPaths(const ItemList& items, const TrackInfoMap& info = {});

}  // namespace svx
