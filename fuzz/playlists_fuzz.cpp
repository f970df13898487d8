// The shared playlists index ("ID:NAME" lines, both in Base64) as the node
// loads it at construction; a content file is asked for each id it names.
#include "fuzz/FuzzKit.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearScratch();
    fuzz::writeScratch("playlists.dat", fuzz::asText(data, size));
    fuzz::writeScratch("abcd.pl", "");
    fuzz::QuietNode node;
    for (const SharedPlaylist& playlist : node.sharedPlaylists()) {
        // Base64 completes a short last group, so one character may make three bytes.
        const std::size_t most = (size + 3) / 4 * 3;
        FUZZ_CHECK(playlist.id.size() <= most && playlist.name.size() <= most);
        // Whatever the id holds, it is what names the content file.
        node.loadPlaylistContent(playlist.id);
    }
    return 0;
}
