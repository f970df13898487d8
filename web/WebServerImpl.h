#pragma once
// The web listener's parts, shared by its request table (WebServer.cpp) and
// its API (WebApi.cpp). Private to web/.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "node/ShareNode.h"
#include "platform/JobQueue.h"
#include "platform/TcpListener.h"
#include "platform/Thread.h"
#include "server/IoStage.h"
#include "browse/ListCache.h"
#include "web/Json.h"
#include "web/NodeBook.h"
#include "web/StreamProxy.h"
#include "web/WebHost.h"
#include "web/WebRequest.h"
#include "web/WebServer.h"

namespace svx {

// Streams at once: the rest of the workers stay free for the page's API.
inline constexpr int MAX_STREAMS_SHARE_NUM = 3;  // three quarters of the workers
// A client that takes no byte of an answer for this long is given up.
inline constexpr int WEB_SEND_STALL_MS = 30000;
// Rows of one window; the page asks for what it shows.
inline constexpr std::size_t MAX_WINDOW_ROWS = 500;
// Bytes of one text of a row in an answer (tags are cut at 1023 bytes by
// nodes of ours; others may send up to 64 KiB).
inline constexpr std::size_t MAX_SHOWN_TEXT = 1024;
// A "play all" answer stops growing past this size.
inline constexpr std::size_t MAX_QUEUE_ANSWER_BYTES = 16u << 20;
// Rows of "play all": the queue a page may hold.
inline constexpr std::size_t MAX_QUEUE_ROWS = 20000;
// Rows of the super list, as many as one node's list may keep.
inline constexpr std::size_t MAX_SUPER_ROWS = 2000000;
// A fetched list is fetched again after this long.
inline constexpr std::chrono::minutes LIST_MAX_AGE{2};

// A text as a row shows it: at most MAX_SHOWN_TEXT bytes, cut before a
// UTF-8 continuation byte, so that no peer's tags make an answer large and
// no character is split.
std::string_view shownText(std::string_view text);
// One track as the page's rows carry it: artist, title, album, node name,
// node key, token, then track, disc, year, genre, length in ms and cover key
// (0 or "" when unknown).
void writeTrackRow(JsonWriter& j, const BrowseList& list, const BrowseList::Row& row);

struct WebServer::Impl {
    Impl(ShareNode& node, WebHost& host, WebOptions options)
        : node(node), host(host), options(std::move(options)), cache(this->options.cacheBytes, LIST_MAX_AGE) {}

    void workerLoop(const std::atomic<bool>& running);
    void handle(TcpStream& connection, const std::atomic<bool>& running);
    // Whether the request may be served: the web password, and on a
    // listener without one, a Host naming this listener (so no other site
    // reaches it through a name of its own). Writes the refusal.
    bool admitted(TcpStream& connection, const WebRequest& request);
    void serveAsset(TcpStream& connection, const WebRequest& request);
    // Starts the workers the first time a request is read: a node whose
    // page nobody opens keeps none. The I/O thread.
    void startWorkers();
    void stop();

    // ---- the API (WebApi.cpp) ----
    void apiNodes(TcpStream& out);
    void apiList(TcpStream& out, const WebRequest& request, bool whole);
    void apiPassword(TcpStream& out, const WebRequest& request);
    void apiSelf(TcpStream& out);
    void apiRescan(TcpStream& out);
    void apiServers(TcpStream& out, const WebRequest& request);
    void stream(TcpStream& out, const WebRequest& request, const std::atomic<bool>& running);
    // ---- albums, track details and covers (AlbumApi.cpp) ----
    void apiAlbums(TcpStream& out, const WebRequest& request);
    void apiAlbum(TcpStream& out, const WebRequest& request);
    void apiArt(TcpStream& out, const WebRequest& request, const std::atomic<bool>& running);
    // What the node `key` knows of the tracks of `pieces` (its list or one
    // of its playlists) beyond the list (null: it does not say, or could
    // not be asked); entries of other tracks are not kept.
    std::shared_ptr<const TrackInfoMap> trackInfoOf(const std::string& key, const NodeRecord& record,
                                                    const std::vector<std::shared_ptr<const TrackList>>& pieces);
    // The password sent to the node `key` for what it guards, if any.
    std::optional<std::string> passwordFor(const std::string& key, const NodeRecord& record);
    // The record of a node key ("self" or "a.b.c.d:port"); false when no
    // such node is known now or recently.
    bool recordOf(const std::string& key, NodeRecord& out);
    // The list of one node (or playlist), or of every node for "all".
    ListResult listOf(const std::string& key, const std::string& playlist, bool fresh);
    // The list a call names by its "node" (and `playlist`), or nullopt once the
    // answer is written: 400 without a node, the status alone while not ready.
    std::optional<ListResult> readyList(TcpStream& out, const WebRequest& request, const std::string& playlist,
                                        bool fresh);
    ListResult fetchOne(const std::string& key, const std::string& playlist);
    ListResult ownList(const NodeRecord& self, const std::string& playlist);
    ListResult superList(bool fresh);

    ShareNode& node;
    WebHost& host;
    const WebOptions options;
    ListCache cache;
    NodeBook book;
    Upstreams upstreams;  // connections to peers, closed by a stop
    Upstreams clients;    // connections of the page's clients held by workers, closed by a stop
    std::atomic<int> streams{0};
    std::atomic<bool> answering{true};
    TcpListener listener;
    int port = 0;            // set by start()
    JobQueue queue{1 << 16};  // connections with their request read
    std::unique_ptr<IoStage> io;  // control thread only
    std::mutex workersMutex;
    bool workersStarted = false;                   // guarded by workersMutex
    std::vector<std::unique_ptr<Thread>> workers;  // guarded by workersMutex
};

}  // namespace svx
