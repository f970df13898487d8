// The shared playlists store: the index file of {id, name} entries and one
// content file per playlist, in the compressed list encoding, so the server
// sends it unchanged and a peer reads it with the ordinary list parser.
#include <algorithm>

#include "node/ShareNode.h"
#include "data/Compression.h"
#include "data/FieldCodec.h"
#include "data/FileToken.h"
#include "data/ListParser.h"
#include "data/ListWriter.h"
#include "platform/FileSystem.h"
#include "platform/Random15.h"
#include "platform/Stream.h"
#include "data/Base64.h"

namespace svx {

namespace {

constexpr const char* ID_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int ID_LENGTH = 4;
constexpr const char* INDEX_ERROR = "Error openeing playlist files (probably not a real error!):";

// Ids name files in the node directory; one read from a damaged index must
// not reach outside it.
bool isSafeId(const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Runs `work` with the node stopped, and starts it again only if it ran
// before, whatever `work` throws.
template <class Work>
void withNodeStopped(ShareNode& node, Work work) {
    bool wasStarted = node.started();
    node.stop();
    try {
        work();
    } catch (...) {
        if (wasStarted) node.start();
        throw;
    }
    if (wasStarted) node.start();
}

}  // namespace

void ShareNode::loadPlaylistIndex() {
    try {
        FileInStream in(playlistsPath_);
        while (!in.atEnd()) {
            MemoryInStream line(in.line());
            SharedPlaylist playlist;
            playlist.id = base64Decode(line.token(FIELD_SET));
            line.skip(SEPARATOR_SET);
            playlist.name = base64Decode(line.token(FIELD_SET));
            std::lock_guard<std::mutex> lock(playlistsMutex_);
            sharedPlaylists_.push_back(std::move(playlist));
        }
    } catch (const StreamError& e) {
        logError(INDEX_ERROR + e.message());
    }
}

void ShareNode::savePlaylistIndex() {
    std::string content;
    for (const SharedPlaylist& playlist : sharedPlaylists()) {
        // No line breaks: the index is read one entry per line.
        content += base64Encode(playlist.id, false);
        content += ':';
        content += base64Encode(playlist.name, false);
        content += "\r\n";
    }
    try {
        replaceFile(playlistsPath_, content);
    } catch (const StreamError& e) {
        logError(INDEX_ERROR + e.message());
    }
}

std::string ShareNode::newPlaylistId() const {
    const std::vector<SharedPlaylist> existing = sharedPlaylists();
    for (;;) {
        std::string id;
        for (int i = 0; i < ID_LENGTH; ++i) {
            int position = std::min(51, 52 * random15() / RANDOM15_MAX);
            id += ID_LETTERS[position];
        }
        bool taken = std::any_of(existing.begin(), existing.end(),
                                 [&](const SharedPlaylist& p) { return p.id == id; });
        if (!taken) return id;
    }
}

void ShareNode::addSharedPlaylist(const ItemList& entries, const std::string& name) {
    withNodeStopped(*this, [&] {
        std::string id = newPlaylistId();
        savePlaylistContent(entries, id);
        {
            std::lock_guard<std::mutex> lock(playlistsMutex_);
            sharedPlaylists_.push_back(SharedPlaylist{id, name});
        }
        savePlaylistIndex();
    });
}

void ShareNode::removeSharedPlaylist(const std::string& id) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(playlistsMutex_);
        auto it = std::find_if(sharedPlaylists_.rbegin(), sharedPlaylists_.rend(),
                               [&](const SharedPlaylist& p) { return p.id == id; });
        if (it != sharedPlaylists_.rend()) {
            sharedPlaylists_.erase(std::next(it).base());
            found = true;
        }
    }
    if (found) withNodeStopped(*this, [&] { savePlaylistIndex(); });
    // Found or not: a content file left behind by an earlier removal goes too.
    if (isSafeId(id)) removeFile(nodeDir_ + "/" + id + ".pl");
}

std::string ShareNode::loadPlaylistContent(const std::string& id) {
    std::string content;
    try {
        if (!isSafeId(id)) throw StreamError("Invalid playlist id " + id);
        FileInStream in(nodeDir_ + "/" + id + ".pl");
        char buf[8192];
        while (std::size_t n = in.read(buf, sizeof buf)) content.append(buf, n);
    } catch (const StreamError& e) {
        logError("Error in loading playlist: " + e.message());
    }
    return content;
}

void ShareNode::savePlaylistContent(const ItemList& entries, const std::string& id) {
    try {
        if (!isSafeId(id)) throw StreamError("Invalid playlist id " + id);
        MemoryOutStream body;
        for (const MediaItem& entry : entries) {
            std::string fileName = entry.location;
            // An empty name would look up nothing; tracks no longer shared drop out.
            if (fileName.empty() || !isShareable(fileName)) continue;
            std::string token;
            if (!resolveFileToken(token, fileName)) continue;
            writeListEntry(body, token, entry.title, entry.artist, entry.album);
        }
        MemoryInStream source(body.take());
        MemoryOutStream compressed;
        if (compressStream(source, compressed, [&](const std::string& text) { logError(text); }) != 0) return;
        // Replaced whole: a failed write leaves the previous content as it was.
        replaceFile(nodeDir_ + "/" + id + ".pl", compressed.str());
    } catch (const StreamError& e) {
        logError("Error saving playlist content: " + e.message());
    }
}

void ShareNode::rekeyPlaylists(const std::vector<std::pair<std::string, std::string>>& oldMap) {
    const TextMap oldTokenToFile(oldMap.begin(), oldMap.end());
    for (const SharedPlaylist& playlist : sharedPlaylists()) {
        // Each stored location is the bare token it was saved under.
        ItemList items = parseItemList(loadPlaylistContent(playlist.id), "");
        for (MediaItem& item : items) {
            auto it = oldTokenToFile.find(item.location);
            item.location = it == oldTokenToFile.end() ? std::string() : it->second;
        }
        savePlaylistContent(items, playlist.id);
    }
}

std::vector<SharedPlaylist> ShareNode::sharedPlaylists() const {
    std::lock_guard<std::mutex> lock(playlistsMutex_);
    return sharedPlaylists_;
}

}  // namespace svx
