#pragma once
// Track texts from the tags in an audio file (ID3v1/v2, Vorbis comments,
// FLAC, MP4, APE and the other formats TagLib knows).
#include <string>

namespace svx {

struct TrackTexts {
    std::string title;
    std::string artist;
    std::string album;
};

// The tag texts of the file as UTF-8, control bytes turned into spaces and
// the ends trimmed; empty texts where the file has no tag, no such field,
// or cannot be read.
TrackTexts readTags(const std::string& path);

// The texts a file without tags travels with: its name without the
// extension as title, and the name of its folder as album.
TrackTexts textsFromPath(const std::string& path);

}  // namespace svx
