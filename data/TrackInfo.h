#pragma once
// What our own nodes know of a track beyond the list's title, artist and
// album: its position on the album, its year, genre and length, and the key
// of its cover. It travels by an optional endpoint of our own, keyed by the
// tokens of the list it goes with; the list itself is unchanged. A peer that
// does not know the endpoint answers 404 and its tracks simply lack these.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace svx {

inline constexpr std::string_view TRACK_INFO_PATH = "/trackinfo";  // GET, same access as /list
inline constexpr std::string_view ART_PATH = "/art";  // GET ?id=KEY&size=96|512, same access as /fetch
inline constexpr int ART_SMALL = 96;
inline constexpr int ART_LARGE = 512;

struct TrackInfo {
    std::uint16_t track = 0;       // 0: unknown
    std::uint16_t disc = 0;        // 0: unknown
    std::uint16_t year = 0;        // 0: unknown
    std::uint32_t durationMs = 0;  // 0: unknown
    std::string genre;             // "" when unknown
    std::string artKey;            // lowercase hex content hash of the cover, "" when none
};

// Token (as in the list) -> what is known of that track.
using TrackInfoMap = std::unordered_map<std::string, TrackInfo>;

// The body of GET /trackinfo: zlib-framed text, as the list file is.
std::string encodeTrackInfoBody(const TrackInfoMap& info);
// Reads a body from a peer (hostile input). nullopt when it is not one;
// entries beyond `maxEntries` and malformed lines are dropped.
std::optional<TrackInfoMap> decodeTrackInfoBody(std::string_view body, std::size_t maxEntries);

// Whether `key` can be an art key (so it can never name a path): 16 to 64 lowercase hex digits.
bool isArtKey(std::string_view key);

}  // namespace svx
