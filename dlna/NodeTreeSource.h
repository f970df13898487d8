#pragma once
// The content tree's source over a running node: the nodes it shows (this
// node when its list needs no password, and every known node whose list
// needs none), their lists fetched without a prompt and kept for a while,
// and the super list made of them as the web page makes it ("Include Self
// in Super List", "ignore duplicates"). It also tells when what it shows
// may have changed (SystemUpdateID).
//
// Each list comes with what the node says of its tracks beyond it (our own
// nodes' /trackinfo: numbers, years, lengths, cover keys), kept with the
// list and let go with it; an older node's tracks simply lack it.
//
// Threads: any; the cache locks itself, `mutex_` guards the update count.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "client/ClientConnections.h"
#include "dlna/ContentTree.h"
#include "browse/ListCache.h"

namespace svx {

class ShareNode;

class NodeTreeSource : public TreeSource {
public:
    explicit NodeTreeSource(ShareNode& node);
    std::vector<Node> nodes() override;
    std::shared_ptr<const BrowseList> superList() override;
    std::shared_ptr<const BrowseList> nodeList(const std::string& key, const std::string& playlist) override;

    // Changes whenever the shown nodes, their track counts or playlists, or
    // the settings that shape the tree changed since the last call.
    std::uint32_t systemUpdateId();
    // Whether `key` is a shown node; its address and port when it is.
    bool shownNode(const std::string& key, IpAddress& address, int& port);
    // Ends list fetches in flight: the listener is stopping.
    void stop() {
        answering_.store(false);
        peers_.closeAll();
    }

private:
    ListResult fetchOne(const std::string& key, const std::string& playlist);
    ListResult ownList(const std::string& playlist);
    ListResult buildSuperList(const std::vector<std::string>& keys, bool dropDuplicates);
    // What `record` says of the tracks of `pieces`, only theirs; null when
    // it says nothing (an older node, or any failure).
    std::shared_ptr<const TrackInfoMap> detailsOf(const NodeRecord& record,
                                                  const std::vector<std::shared_ptr<const TrackList>>& pieces);

    ShareNode& node_;
    ListCache cache_;
    std::atomic<bool> answering_{true};
    ClientConnections peers_;  // locks itself: the details' requests, closed by stop()
    std::mutex mutex_;
    std::string signature_;       // guarded by mutex_
    std::uint32_t updateId_ = 1;  // guarded by mutex_
    std::string superKey_;        // guarded by mutex_: the cache key of the super list kept
};

}  // namespace svx
