// The /trackinfo body from a peer: decoding any bytes keeps at most the
// entries asked for, never an art key that could name a path, and what it
// keeps encodes and decodes to itself.
#include "data/Compression.h"
#include "data/TrackInfo.h"
#include "fuzz/FuzzKit.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raw bytes half the time, the same bytes as zlib-framed text the other.
    if (size == 0) return 0;
    std::string_view input = fuzz::asText(data + 1, size - 1);
    std::string body(input);
    if (data[0] % 2) {
        MemoryInStream in(body);
        MemoryOutStream out;
        compressStream(in, out, [](const std::string&) {});
        body = out.take();
    }
    constexpr std::size_t MAX = 64;
    auto map = decodeTrackInfoBody(body, MAX);
    if (!map) return 0;
    FUZZ_CHECK(map->size() <= MAX);
    for (const auto& [token, info] : *map) {
        FUZZ_CHECK(info.artKey.empty() || isArtKey(info.artKey));
        FUZZ_CHECK(token.find_first_of("/\\\t\n") == std::string::npos);
    }
    auto again = decodeTrackInfoBody(encodeTrackInfoBody(*map), MAX);
    FUZZ_CHECK(again && again->size() == map->size());
    for (const auto& [token, info] : *map) {
        const TrackInfo& back = again->at(token);
        FUZZ_CHECK(back.track == info.track && back.disc == info.disc && back.year == info.year &&
                   back.durationMs == info.durationMs && back.artKey == info.artKey && back.genre == info.genre);
    }
    return 0;
}
