#include "ui/M3uReader.h"

#include <cstring>

#include "platform/Error.h"
#include "platform/Stream.h"

namespace svx {

namespace {

// The player is handed a buffer of this many bytes and told one less, so its
// value always ends with a NUL even when it fills what it was told.
constexpr int METADATA_BUFFER = 256;

}  // namespace

std::string m3uTag(const std::string& line) {
    return line.substr(0, line.find_first_of(":,"));
}

void readM3u(const std::string& path, ItemList& entries, TrackMetadataSource& metadata,
             const std::function<void(const std::string&)>& logError) {
    try {
        FileInStream in(path);
        if (in.line() != "#EXTM3U") return;
        while (!in.atEnd()) {
            std::string tag = m3uTag(in.line());
            while (tag != "#EXTINF" && !in.atEnd()) tag = m3uTag(in.line());
            // At the end without an "#EXTINF" this is an empty name, which
            // the playlist store leaves out.
            MediaItem entry;
            entry.location = in.line();
            // Zeroed before each key: a key the player leaves unanswered is
            // then empty rather than the previous key's value.
            char buffer[METADATA_BUFFER];
            const auto ask = [&](const char* key) {
                std::memset(buffer, 0, sizeof buffer);
                metadata.fetchMetadata(entry.location, key, buffer, METADATA_BUFFER - 1);
                return std::string(buffer);
            };
            entry.artist = ask("artist");
            entry.album = ask("album");
            entry.title = ask("title");
            entries.push_back(std::move(entry));
        }
    } catch (const Error& e) {
        logError(std::string("Error processing m3u file : ") + e.what());
    }
}

}  // namespace svx
