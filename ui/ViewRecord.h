#pragma once
// One row of the library view: a track as the player shows it. Texts are
// private copies; a text the source did not give is absent, not empty.
#include <optional>
#include <string>

#include "data/MediaItem.h"

namespace svx {

struct ViewRecord {
    std::optional<std::string> artist;
    std::optional<std::string> title;
    std::optional<std::string> album;
    std::optional<std::string> genre;
    std::optional<std::string> fileName;  // for a remote track, its play address
    int length = 0;                       // seconds
    int track = 0;
    int year = 0;
};

// A fetched track as a row: its artist, title and album, and its location
// (the play address) as file name; the numbers and genre stay empty.
inline ViewRecord viewRecordOf(const MediaItem& item) {
    ViewRecord row;
    row.artist = item.artist;
    row.title = item.title;
    row.album = item.album;
    row.fileName = item.location;
    return row;
}

}  // namespace svx
