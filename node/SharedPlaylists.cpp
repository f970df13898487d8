/*
 * Keeps the node's shared playlists in memory and on disk. loadIndex fills the list from lines of
 * base64 id and name, and saveIndex writes the whole list back. Each playlist's entries live in a
 * compressed "<id>.pl" file in the node directory, stored under the file tokens that tokenFor_
 * returns, so rekey must run after the tokens are rebuilt to carry each playlist over to the new
 * ones. The mutex guards only the in-memory vector: every file read or write works on a copy taken
 * by list(), so no lock is held during file I/O.
 */
#include "node/SharedPlaylists.h"

#include <algorithm>

#include "data/TextMap.h"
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

// newId draws each of the ID_LENGTH characters from these 52 letters, so a generated id never
// contains digits, although isSafeId also accepts them.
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

}  // namespace

SharedPlaylists::SharedPlaylists(std::string nodeDir, std::string indexPath, ErrorLog logError, TokenLookup tokenFor)
    : nodeDir_(std::move(nodeDir)),
      indexPath_(std::move(indexPath)),
      logError_(std::move(logError)),
      tokenFor_(std::move(tokenFor)) {}

// Each line gives one entry: a base64 id token, separator characters, then a base64 name token.
// Entries are appended to whatever the list already holds, and the lock is taken per entry, so it
// is never held across the file read.
void SharedPlaylists::loadIndex() {
    try {
        FileInStream in(indexPath_);
        while (!in.atEnd()) {
            MemoryInStream line(in.line());
            SharedPlaylist playlist;
            playlist.id = base64Decode(line.token(FIELD_SET));
            line.skip(SEPARATOR_SET);
            playlist.name = base64Decode(line.token(FIELD_SET));
            std::lock_guard<std::mutex> lock(mutex_);
            playlists_.push_back(std::move(playlist));
        }
    } catch (const StreamError& e) {
        logError_(INDEX_ERROR + e.message());
    }
}

void SharedPlaylists::saveIndex() {
    std::string content;
    // Iterates a copy from list(), so the mutex is not held while the file is written.
    for (const SharedPlaylist& playlist : list()) {
        // No line breaks: the index is read one entry per line.
        content += base64Encode(playlist.id, false);
        content += ':';
        content += base64Encode(playlist.name, false);
        content += "\r\n";
    }
    try {
        replaceFile(indexPath_, content);
    } catch (const StreamError& e) {
        logError_(INDEX_ERROR + e.message());
    }
}

std::string SharedPlaylists::newId() const {
    const std::vector<SharedPlaylist> existing = list();
    for (;;) {
        std::string id;
        for (int i = 0; i < ID_LENGTH; ++i) {
            // Scales a random value into 0..52. When random15() returns RANDOM15_MAX the product
            // gives 52, which std::min clamps to 51, the last letter.
            int position = std::min(51, 52 * random15() / RANDOM15_MAX);
            id += ID_LETTERS[position];
        }
        // Checked against the snapshot taken once above; a clash simply loops and draws four new
        // letters.
        bool taken = std::any_of(existing.begin(), existing.end(),
                                 [&](const SharedPlaylist& p) { return p.id == id; });
        if (!taken) return id;
    }
}

void SharedPlaylists::add(const ItemList& entries, const std::string& name) {
    std::string id = newId();
    // The content file is written first; the id joins the list and the index only afterwards.
    saveContent(entries, id);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        playlists_.push_back(SharedPlaylist{id, name});
    }
    saveIndex();
}

bool SharedPlaylists::erase(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searching from the back removes the last entry with this id when there are duplicates;
    // std::next(it).base() turns the reverse iterator into the forward iterator for that same
    // element.
    auto it = std::find_if(playlists_.rbegin(), playlists_.rend(),
                           [&](const SharedPlaylist& p) { return p.id == id; });
    if (it == playlists_.rend()) return false;
    playlists_.erase(std::next(it).base());
    return true;
}

void SharedPlaylists::removeContent(const std::string& id) {
    // An id with any other character is skipped without a log line.
    if (isSafeId(id)) removeFile(nodeDir_ + "/" + id + ".pl");
}

std::string SharedPlaylists::loadContent(const std::string& id) {
    std::string content;
    try {
        if (!isSafeId(id)) throw StreamError("Invalid playlist id " + id);
        FileInStream in(nodeDir_ + "/" + id + ".pl");
        char buf[8192];
        while (std::size_t n = in.read(buf, sizeof buf)) content.append(buf, n);
    } catch (const StreamError& e) {
        logError_("Error in loading playlist: " + e.message());
    }
    return content;
}

void SharedPlaylists::saveContent(const ItemList& entries, const std::string& id) {
    try {
        if (!isSafeId(id)) throw StreamError("Invalid playlist id " + id);
        MemoryOutStream body;
        for (const MediaItem& entry : entries) {
            std::string fileName = entry.location;
            // An empty name would look up nothing; tracks no longer shared drop out.
            if (fileName.empty() || !isShareable(fileName)) continue;
            std::string token;
            // tokenFor_ gets an empty token and so looks up the file name's token; a file it does
            // not know is left out.
            if (!tokenFor_(token, fileName)) continue;
            writeListEntry(body, token, entry.title, entry.artist, entry.album);
        }
        MemoryInStream source(body.take());
        MemoryOutStream compressed;
        // A nonzero result from compression skips the write, so the previous content file stays as
        // it was.
        if (compressStream(source, compressed, [&](const std::string& text) { logError_(text); }) != 0) return;
        // Replaced whole: a failed write leaves the previous content as it was.
        replaceFile(nodeDir_ + "/" + id + ".pl", compressed.str());
    } catch (const StreamError& e) {
        logError_("Error saving playlist content: " + e.message());
    }
}

void SharedPlaylists::rekey(const std::vector<std::pair<std::string, std::string>>& oldMap) {
    // A stored token found in oldMap becomes its file name, and saveContent then stores that file
    // under its current token. A token missing from oldMap becomes an empty location, which
    // saveContent drops.
    const TextMap oldTokenToFile(oldMap.begin(), oldMap.end());
    for (const SharedPlaylist& playlist : list()) {
        // Each stored location is the bare token it was saved under.
        ItemList items = parseItemList(loadContent(playlist.id), "");
        for (MediaItem& item : items) {
            auto it = oldTokenToFile.find(item.location);
            item.location = it == oldTokenToFile.end() ? std::string() : it->second;
        }
        saveContent(items, playlist.id);
    }
}

std::vector<SharedPlaylist> SharedPlaylists::list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playlists_;
}

}  // namespace svx
