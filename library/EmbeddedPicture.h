#pragma once
// The cover a track carries in its tags: an ID3v2 APIC frame (MP3, WAV,
// AIFF), an MP4 covr atom, a FLAC picture block or a Vorbis/Opus
// METADATA_BLOCK_PICTURE. The front cover where the tag says which picture
// is which, else the first. Runs the tag library, so only in the tag reader
// process (library/TagReader.h).
#include <cstddef>
#include <string>

namespace TagLib {
class File;
}

namespace svx {

struct EmbeddedPicture {
    std::string bytes;      // empty when there is none, or it is too large
    bool tooLarge = false;  // there is one, above `maxBytes`: refused, not copied
};

EmbeddedPicture embeddedPicture(TagLib::File& file, std::size_t maxBytes);

}  // namespace svx
