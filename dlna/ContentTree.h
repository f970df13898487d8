#pragma once
// The media server's tree of objects over what the node knows: "All nodes"
// (the super list: Artists -> Albums -> Tracks, Albums -> Tracks, All
// tracks) and a folder per node shown (Artists -> Albums -> Tracks, All
// tracks, its shared playlists). Object ids name their place:
//   0                      the root
//   A, A/ar, A/al, A/t     All nodes, its Artists, Albums and All tracks
//   A/ar/I, A/ar/I/J       an artist, an album of that artist
//   A/al/I                 an album
//   A/i/R                  a track: row R of the super list
//   NKEY/..., NKEY/p/P     a node's folder (KEY "a.b.c.d:port" or "self")
//                          as above, and its playlist P, whose tracks are
//                          NKEY/p/P/i/R
// Row and group numbers hold for one version of a list; SystemUpdateID
// tells control points when they may have changed. Answers never hold
// more than a page of objects, whatever was asked.
//
// Threads: any number may browse and search at once; the kept catalogs and
// the last search are guarded by `mutex_`. The source is called without it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/NodeRecord.h"
#include "data/TrackInfo.h"
#include "browse/BrowseList.h"

namespace svx {

// Objects of one answer at most; RequestedCount 0 ("all") gets this many,
// and the control point asks on from there.
inline constexpr std::size_t MAX_PAGE_OBJECTS = 1000;

// What the tree is made of. Implemented by the listener over the node, and
// by the tests over fixtures. Any thread.
class TreeSource {
public:
    struct Node {
        std::string key;   // "a.b.c.d:port", or "self"
        std::string name;  // as it names itself
        std::vector<PlaylistRef> playlists;
    };
    virtual ~TreeSource() = default;
    // The nodes shown now: online, and none whose list needs a password.
    virtual std::vector<Node> nodes() = 0;
    // The super list; null when it cannot be had.
    virtual std::shared_ptr<const BrowseList> superList() = 0;
    // A shown node's list, or one of its playlists; null when it cannot be had.
    virtual std::shared_ptr<const BrowseList> nodeList(const std::string& key, const std::string& playlist) = 0;
    // What else is known of a track, when anything (kept by the source).
    virtual const TrackInfo* trackInfo(const std::string& nodeKey, std::string_view token) {
        (void)nodeKey;
        (void)token;
        return nullptr;
    }
};

struct TreeAnswer {
    int error = 0;  // a UPnP error code, 0 on success
    std::string errorText;
    std::string didl;
    std::size_t returned = 0, total = 0;
};

class ContentTree {
public:
    explicit ContentTree(TreeSource& source);
    ~ContentTree();

    // `mediaBase`: where this listener serves tracks, "http://HOST:PORT/media/".
    TreeAnswer browse(std::string_view objectId, bool metadata, std::size_t start, std::size_t count,
                      std::string_view sortCriteria, const std::string& mediaBase);
    TreeAnswer search(std::string_view containerId, std::string_view criteria, std::size_t start, std::size_t count,
                      std::string_view sortCriteria, const std::string& mediaBase);

    struct Catalog;
    struct Scope;

private:
    std::shared_ptr<const Catalog> catalogOf(const std::shared_ptr<const BrowseList>& list);

    TreeSource& source_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const Catalog>> catalogs_;  // guarded by mutex_; most recent first
    struct LastSearch;
    std::shared_ptr<const LastSearch> lastSearch_;  // guarded by mutex_
};

// The sort key of a SortCriteria ("+dc:title,-upnp:artist"): its first
// property of dc:title, upnp:artist, dc:creator or upnp:album (others are
// passed over); false in `ok` when the text is not a sort criteria.
struct SortKey {
    BrowseColumn column = BrowseColumn::NONE;
    bool descending = false;
    bool ok = true;
};
SortKey parseSortCriteria(std::string_view text);

}  // namespace svx
