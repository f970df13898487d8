#pragma once
// Track texts from the tags in an audio file (ID3v1/v2, Vorbis comments,
// FLAC, MP4, APE and the other formats TagLib knows).
//
// These run the tag library in the calling process. A file can still crash
// it (nesting the library walks by recursion, in formats other than ID3v2),
// so the node calls them only inside its tag reader process
// (library/TagReaderProcess.h), never in its own.
#include <string>
#include <string_view>

#include "data/TrackInfo.h"
#include "library/EmbeddedPicture.h"

namespace svx {

// The longest text kept from a tag, in bytes: what a list field carries.
inline constexpr std::size_t MAX_TAG_TEXT = 1023;

struct TrackTexts {
    std::string title;
    std::string artist;
    std::string album;
    // Track, disc, year, genre and length from the tags and the audio
    // properties (their fast reading); the art key is the thumbnail maker's.
    TrackInfo info;
};

// The tag texts of the file as UTF-8, control bytes turned into spaces, the
// ends trimmed, each cut to MAX_TAG_TEXT bytes at a character boundary;
// empty texts where the file has no tag, no such field, or cannot be read.
// Opens the file read-only and reads within a budget (library/TagStream.h).
// With `picture`, also takes the embedded cover of up to `maxPictureBytes`.
TrackTexts readTags(const std::string& path, EmbeddedPicture* picture = nullptr,
                    std::size_t maxPictureBytes = 0);

// The same for a file's bytes held in memory; `name` gives the extension.
TrackTexts readTagsFromMemory(std::string_view bytes, const std::string& name,
                              EmbeddedPicture* picture = nullptr, std::size_t maxPictureBytes = 0);

// The texts a file without tags travels with: its name without the
// extension as title, and the name of its folder as album.
TrackTexts textsFromPath(const std::string& path);

}  // namespace svx
