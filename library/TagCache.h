#pragma once
// What the last scan learnt of each published file, kept in the node
// directory so that a rescan or a restart reads no tags of unchanged files
// and gives them their tokens again.
//
// The file ("tagcache") is text: a head line with the stamps of the list
// files it was written with, then one line per file of size, modification
// time, token, title, artist, album and path, separated by tabs (size and
// time -1 where they are not known), track, disc, year, duration in ms, art
// key and genre before the path. Published names and cleaned tag texts
// hold no control byte, so no field can break a line. It is replaced
// atomically, after the list files. It is only a cache: the node trusts an
// entry only where its token is the one "allowedfiles" gives the path, and
// reads a CR LF copy as well.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "library/TagReader.h"

namespace svx {

struct CachedTrack {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string token;
    TrackTexts texts;
};

struct TagCache {
    // fileStamp of the list and allowed-files files as this cache left them.
    std::string listStamp;
    std::string allowedStamp;
    std::unordered_map<std::string, CachedTrack> tracks;  // by path
};

// Size and modification time of a file as text; "" when it is missing.
std::string fileStamp(const std::string& path);

// The cache in `path`; empty when it is missing or not of this format.
// Damaged lines are left out. A cache of the first format (without the
// fields after the album) gives its tokens and texts with size and time
// unknown, so that its files are read again.
TagCache loadTagCache(const std::string& path);

// Replaces `path` atomically. Throws StreamError.
void saveTagCache(const std::string& path, const TagCache& cache);

}  // namespace svx
