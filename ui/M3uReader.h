#pragma once
// The extended M3U reader of playlist import: the tracks of a dropped
// playlist file, with their tags asked from the player.
#include <functional>
#include <string>

#include "data/MediaItem.h"

namespace svx {

// The player's metadata lookup. For each track the reader asks "artist",
// "album" and "title" in that order; the player writes the value (at most
// bufferSize bytes) into the zeroed buffer or leaves it.
class TrackMetadataSource {
public:
    virtual ~TrackMetadataSource() = default;
    virtual void fetchMetadata(const std::string& fileName, const char* key, char* buffer,
                               int bufferSize) = 0;
};

// Appends the file's tracks to `entries`. Only a first line of exactly
// "#EXTM3U" is an extended playlist; each "#EXTINF" line is followed by the
// track's file name, taken as it stands. A read error (a missing file) goes
// to `logError` as "Error processing m3u file : <message>" and keeps the
// tracks read so far.
void readM3u(const std::string& path, ItemList& entries, TrackMetadataSource& metadata,
             const std::function<void(const std::string&)>& logError);

// The tag of an M3U line: its text up to the first ':' or ','.
std::string m3uTag(const std::string& line);

}  // namespace svx
