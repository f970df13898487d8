// A playlist file dropped on the plug-in (extended M3U).
#include <algorithm>
#include <cstring>

#include "fuzz/FuzzKit.h"
#include "ui/M3uReader.h"

using namespace svx;

namespace {

// A player that knows every track and fills the buffer to the brim, so a
// reader that trusted the value to be short would overrun.
class FullTags : public TrackMetadataSource {
public:
    void fetchMetadata(const std::string&, const char* key, char* buffer, int bufferSize) override {
        std::memset(buffer, key[0], static_cast<std::size_t>(bufferSize));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::asText(data, size);
    std::string path = fuzz::writeScratch("dropped.m3u", text);
    ItemList entries;
    FullTags tags;
    readM3u(path, entries, tags, [](const std::string&) {});
    // One track per "#EXTINF" line at most.
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    FUZZ_CHECK(entries.size() <= lines);
    return 0;
}
