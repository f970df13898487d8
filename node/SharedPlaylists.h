#pragma once
// The shared playlists of a node: the index file of {id, name} entries and
// one content file per playlist ("<id>.pl" in the node directory), in the
// compressed list encoding, so the server sends it unchanged and a peer
// reads it with the ordinary list parser.
//
// Owns the list and its files. Knows nothing of the node: it is handed the
// node directory, the index file, where to log an error and how to look up
// the token of a shared file.
//
// Threads: list() and loadContent() from any thread; the rest from the
// node's control thread, and add and remove only while the node is stopped
// (its owner sees to it). One mutex guards the list, never held while a file
// is read or written.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/MediaItem.h"
#include "data/SharedPlaylist.h"

namespace svx {

class SharedPlaylists {
public:
    using ErrorLog = std::function<void(const std::string& text)>;
    // File name -> token, as the published list resolves it (token empty on
    // the way in); false for a file not shared.
    using TokenLookup = std::function<bool(std::string& token, std::string& fileName)>;

    // `logError` and `tokenFor` must stay callable for the store's life.
    SharedPlaylists(std::string nodeDir, std::string indexPath, ErrorLog logError, TokenLookup tokenFor);

    // Appends the entries of the index file; a missing file is logged.
    void loadIndex();
    // Rewrites the index file whole from the list.
    void saveIndex();
    // Four letters no playlist of the list has.
    std::string newId() const;
    // Stores the content under a new id, appends it and saves the index.
    void add(const ItemList& entries, const std::string& name);
    // Takes the last playlist with this id off the list; true when there was
    // one (the index is then still to be saved).
    bool erase(const std::string& id);
    // Removes the content file of the id, if its id can name a file.
    void removeContent(const std::string& id);
    // The compressed list body of a playlist; "" (and a log line) when it
    // cannot be read.
    std::string loadContent(const std::string& id);
    // Writes the entries that are shared (location = local file name) as the
    // playlist's content, replacing the file whole.
    void saveContent(const ItemList& entries, const std::string& id);
    // Maps every playlist's stored tokens through oldMap (token -> file name
    // of the list before a rebuild) and saves it with the current tokens.
    void rekey(const std::vector<std::pair<std::string, std::string>>& oldMap);
    // A copy of the list in order.
    std::vector<SharedPlaylist> list() const;

private:
    const std::string nodeDir_;
    const std::string indexPath_;
    const ErrorLog logError_;
    const TokenLookup tokenFor_;

    mutable std::mutex mutex_;
    std::vector<SharedPlaylist> playlists_;  // guarded by mutex_
};

}  // namespace svx
