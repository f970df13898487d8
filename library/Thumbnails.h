#pragma once
// Covers made safe and small: a picture found in a track or beside it is
// decoded once, in the tag reader process (never in the node's own), and
// kept only as two JPEG thumbnails of our own encoding, 96 and 512 px on the
// long side. The original never leaves the node; a thumbnail carries no
// EXIF or other metadata, so no location either.
//
// Thumbnails are keyed by a hash of the picture's bytes: the twenty copies
// of an album's cover are one pair of files. All functions are pure but for
// the files they name; one thread per call.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace svx {

struct PictureLimits {
    int maxSide = 16384;                        // pixels, either side
    std::size_t maxBytes = 20u << 20;           // the encoded picture
    std::size_t maxDecodedBytes = 192u << 20;   // what the decoder may hold
};

// The key of a picture: 32 lowercase hex digits of a 128-bit hash of its bytes.
std::string pictureKey(std::string_view bytes);

struct Thumbnails {
    std::string small;  // JPEG, ART_SMALL px on the long side (or less, never enlarged)
    std::string large;  // JPEG, ART_LARGE px on the long side (or less)
};

// Decodes a JPEG or PNG and re-encodes it as the two thumbnails. nullopt,
// with `problem` saying why, for anything refused: another format, a side
// above the limit, a decode above the memory budget (a decompression bomb),
// a truncated or damaged stream, a CMYK picture.
std::optional<Thumbnails> makeThumbnails(std::string_view picture, std::string& problem,
                                         const PictureLimits& limits = {});

// Where the thumbnail of `key` at `size` (ART_SMALL or ART_LARGE) lives in `artDir`.
std::string thumbnailPath(const std::string& artDir, const std::string& key, int size);

enum class StoredPicture { Stored, Refused };
// Makes and stores the thumbnails of `picture`, whose pictureKey is `key`,
// in `artDir` unless they are there already. A refused picture leaves no
// file. The files are written whole or not at all (a temporary name, then
// a rename).
StoredPicture storeThumbnails(std::string_view picture, const std::string& key, const std::string& artDir,
                              std::string& problem, const PictureLimits& limits = {});

}  // namespace svx
