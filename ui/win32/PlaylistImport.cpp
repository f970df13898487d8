/*
 * Turns a drop on one of the plug-in's tree items into a shared playlist. dropStep chooses whether
 * the player's drop message is refused, accepted outright, or needs a name. In the last case the
 * name is asked first. The entries then come from the player's own item list, or from the first
 * dropped file read as M3U, with tags asked of the player's main window. Any entries go to
 * Plugin::addSharedPlaylist.
 */
#include "PlaylistImport.h"

#include "PlaylistDialog.h"
#include "Plugin.h"
#include "ui/HostItems.h"
#include "ui/M3uReader.h"
#include "ui/PlaylistDrop.h"

namespace svx::win32 {

namespace {

// The player's tags of a file, asked from its main window.
class PlayerMetadata : public TrackMetadataSource {
public:
    // Holds a reference to the host windows, so it is used only inside dropOnTreeItem.
    explicit PlayerMetadata(const HostWindows& host) : host_(host) {}

    void fetchMetadata(const std::string& fileName, const char* key, char* buffer, int bufferSize) override {
        // The request points at the reader's buffer, which the player's main window fills for this
        // file and key.
        host::MetadataRequest request{fileName.c_str(), key, buffer, bufferSize};
        sendToWindow(host_.main(), host::MAIN_MESSAGE, reinterpret_cast<WPARAM>(&request),
                     static_cast<LPARAM>(host::MAIN_FILE_METADATA));
    }

private:
    const HostWindows& host_;
};

}  // namespace

std::intptr_t dropOnTreeItem(Plugin& plugin, PluginNode& node, int type, const void* data) {
    // Every drop message is logged, including a query with no data.
    node.logInfo(dropLogLine(type));
    // A null `data` tells dropStep that the player is only asking.
    switch (dropStep(type, data != nullptr)) {
        case DropStep::REFUSE:
            return -1;
        case DropStep::ACCEPT:
            return 1;
        case DropStep::ASK_NAME:
            break;
    }
    std::string name;
    // "Cancel", or a dialog refused after quit, still accepts the drop and shares nothing.
    if (!askPlaylistName(node.host().instance(), node.host().library(), name)) return 1;

    // When nothing was read (no file, an unreadable M3U or no items), no playlist is stored, but
    // the drop is still answered with 1.
    ItemList entries;
    if (type == DROP_HOST_ITEMS) {
        entries = mediaItemsFromHost(*static_cast<const host::HostItemList*>(data));
    } else {
        // Only the first file of the drop is read.
        const std::string file = firstDroppedFile(static_cast<const char*>(data));
        if (!file.empty()) {
            PlayerMetadata metadata(node.host());
            // Reader problems become error lines in the node's log, one per line.
            readM3u(file, entries, metadata, [&](const std::string& line) { node.logError(line); });
        }
    }
    // Storing restarts the node: the keeper thread does it.
    if (!entries.empty()) plugin.addSharedPlaylist(std::move(entries), std::move(name));
    return 1;
}

}  // namespace svx::win32
