#pragma once
// The node: owns everything one running share knows and every background
// activity it runs, as parts that do not know it (the published list, the
// shared playlists, the known-node list, the manual servers, the node-list
// exchange, discovery and the remote list fetch, the server), and wires them
// together through its two queues. It knows nothing of the program hosting
// it; five virtual hooks are its only contact with the host, which a
// subclass overrides.
//
// Threads. start(), stop(), loadSettings(), rescanLocalMedia() and
// rebuildSharedList() run on the host's control thread (one thread). The
// node's own threads: NodeMessageThread (node queue: add, remove, datagram,
// sweep; the only thread that changes the known-node list while the node
// runs), RefreshThread (refresh queue: node lists received, manual server
// checks), and while started the HTTP server with its workers, the
// DiscoveryThread and the HousekeepingThread. Operations below say which of
// these may call them; "any thread" means any.
//
// The operations are grouped by part; most forward to the part named at the
// group's head.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/ClientConnections.h"
#include "client/DiscoveryDatagram.h"
#include "node/CandidateProbes.h"
#include "node/Discovery.h"
#include "node/KnownNodeList.h"
#include "node/ListFetchOutcome.h"
#include "node/ManualServers.h"
#include "node/NodeExchange.h"
#include "node/PeerListFetch.h"
#include "data/NodeRecord.h"
#include "data/NodeSettings.h"
#include "node/PeerIntake.h"
#include "node/PublishedList.h"
#include "node/SharedPlaylists.h"
#include "data/MediaItem.h"
#include "data/Protocol.h"
#include "data/SharedPlaylist.h"
#include "data/SharedList.h"
#include "data/TextMap.h"
#include "data/TokenMap.h"
#include "data/ListParser.h"
#include "data/TrackList.h"
#include "platform/JobQueue.h"
#include "platform/LogFile.h"
#include "platform/NetAddress.h"
#include "platform/RwLock.h"
#include "platform/Thread.h"
#include "server/ServedNode.h"

namespace svx {

class HttpServer;
class HttpRequest;
class PasswordStore;


// Node queue messages.
inline constexpr int MSG_NODE_ADD = 1;     // payload NodeRecord
inline constexpr int MSG_NODE_REMOVE = 2;  // payload NodeRecord
inline constexpr int MSG_DATAGRAM = 3;     // payload Datagram
inline constexpr int MSG_SWEEP = 4;        // no payload
// Refresh queue messages.
inline constexpr int MSG_NODES_RECEIVED = 6;        // payload ReceivedNodes (or std::vector<NodeRecord>)
inline constexpr int MSG_CHECK_MANUAL_SERVERS = 7;  // no payload
inline constexpr int MSG_CHECK_SERVER = 8;          // payload IpAddress

// The server sees the node only as a ServedNode.
class ShareNode : public ServedNode {
public:
    // Builds the node on its data directory: paths, log, manual servers,
    // shared playlists, default settings, passwords store, the two queue
    // threads, and the identity. The network side stays down until start().
    explicit ShareNode(std::string nodeDir);
    // What a node object on a node directory is for. A node for the user's
    // commands (browse, get, peers) shares the directory with a running node
    // for its passwords only: it opens no log there, reads neither the
    // manual servers nor the shared playlists, and leaves the running node's
    // temporary files alone.
    enum class Use { Share, Commands };
    ShareNode(std::string nodeDir, Use use);
    // The caller must have called stop(). Ends the queue threads.
    virtual ~ShareNode();
    // Ends the two queue threads (idempotent). A subclass that overrides
    // hooks calls it first in its destructor, so no thread calls a hook of a
    // half-destroyed object. Control thread.
    void shutdownThreads();
    ShareNode(const ShareNode&) = delete;
    ShareNode& operator=(const ShareNode&) = delete;

    // ---- lifecycle and settings (node/ShareNode.cpp) ----

    // Brings the network side up: rebuilds missing list files, binds the
    // server, starts discovery and housekeeping, queues a manual check.
    void start();
    // Brings it down: leave datagram, abort client connections, end
    // discovery, the server and housekeeping, empty the known-node list.
    void stop();
    bool started() const;

    // Reads the settings from wherever the host keeps them and installs
    // them. The base has no settings file and installs the defaults.
    virtual void loadSettings();
    // The current settings; the record stays valid for as long as the
    // caller holds it, even if new settings are installed meanwhile. Any thread.
    std::shared_ptr<const NodeSettings> settings() override;
    // Publishes a new settings record. Any thread.
    void installSettings(NodeSettings settings);
    // stop, refreshLocalMedia, start.
    void rescanLocalMedia();

    // One log line "kind - text\n". Any thread.
    void writeLog(const std::string& kind, const std::string& text);
    void logError(const std::string& text) override { writeLog("Error", text); }
    void logInfo(const std::string& text) { writeLog("Info", text); }

    // ---- hooks: the subclass's contact points ----

    // A record was just added to the known-node list (NodeMessageThread).
    virtual void nodeAdded(const NodeRecord& record);
    // A record is about to leave the list (NodeMessageThread, or the control
    // thread within stop(); then inside the list's write lock).
    virtual void nodeRemoved(const NodeRecord& record);
    // A peer runs a newer protocol; called at most once per node object.
    virtual void protocolOutOfDate(const std::string& version);
    // Reads the local library and rebuilds the published list through
    // rebuildSharedList; control thread.
    virtual void refreshLocalMedia() = 0;
    // Asks the user for the password of a node: the text given (possibly
    // ""), or nothing when the prompt was declined, cancelled or not shown;
    // then nothing is stored and the fetch ends.
    virtual std::optional<std::string> askPassword(const NodeRecord& record);

    // ---- identity and paths ----

    const std::string& nodeDir() const { return nodeDir_; }
    const std::string& listFilePath() const override { return listFilePath_; }
    const std::string& allowedFilesPath() const { return allowedFilesPath_; }
    const std::string& manualServersPath() const { return manualServersPath_; }
    const std::string& playlistsPath() const { return playlistsPath_; }
    const std::string& logPath() const { return logPath_; }
    const std::string& hostName() const override { return hostName_; }
    // This node as peers see it; the port is set by start().
    NodeRecord selfRecord() const;
    int serverPort() const { return selfPort_.load(); }
    // The first port the server tries; it takes the first free one from
    // there. Set before start(); read by start().
    int firstServerPort() const override { return firstServerPort_; }
    void setFirstServerPort(int port) { firstServerPort_ = port; }
    const std::vector<IpAddress>& ownAddresses() const { return ownAddresses_; }

    // The node's clock in seconds since 1970, for lastSeen and the sweep.
    // Tests replace it to age nodes. Set before start().
    std::int64_t now() const;
    void setClock(std::function<std::int64_t()> clock);

    JobQueue& nodeQueue() { return nodeQueue_; }
    JobQueue& refreshQueue() { return refreshQueue_; }
    PasswordStore& passwords() { return *passwords_; }

    // ---- known-node list (node/KnownNodeList; its hooks wired in node/KnownNodes.cpp) ----

    // True for this node: while ownAddresses is empty, for every record.
    bool isSelf(const NodeRecord& record) const;
    // isSelf, or equal to an entry. Any thread.
    bool isKnown(const NodeRecord& record) const;
    // isKnown, or answered a query and about to be added: such a node needs
    // no query of its own. Any thread.
    bool isKnownOrComing(const NodeRecord& record) const;
    // Appends, then calls nodeAdded. NodeMessageThread.
    void addNode(const NodeRecord& record);
    // Calls nodeRemoved, then removes the equal entry. NodeMessageThread.
    void removeNode(const NodeRecord& record);
    // Refreshes lastSeen and origin of the equal entry; false when there is
    // none. NodeMessageThread or DiscoveryThread.
    bool touchNode(const NodeRecord& record);
    // Empties the list, last entry first, calling nodeRemoved for each
    // inside the write lock. Control thread (stop, destruction).
    void clearNodes();
    // A copy of the list in order. Any thread.
    std::vector<NodeRecord> knownNodes() const;

    // ---- node-list exchange and details (node/NodeExchange) ----

    // The part itself; the forwarders below are the node's own uses of it.
    // Received lists go to the refresh queue, answered nodes to the node queue.
    NodeExchange& exchange() { return *exchange_; }
    bool fillServerDetails(NodeRecord& record, int timeoutMs = 0) {
        return exchange_->fillServerDetails(record, timeoutMs);
    }
    void exchangeNodes(const NodeRecord& record, int timeoutMs = 0) { exchange_->exchangeNodes(record, timeoutMs); }
    void queueReceivedNodes(IpAddress from, std::vector<NodeRecord> entries) override {
        exchange_->queueReceivedNodes(from, std::move(entries));
    }
    CandidateProbes::Submitted probeCandidate(const NodeRecord& candidate, bool urgent) {
        return exchange_->probeCandidate(candidate, urgent);
    }
    std::uint64_t droppedNodeLists() const { return exchange_->droppedNodeLists(); }
    std::uint64_t droppedCandidates() const { return exchange_->droppedCandidates(); }
    std::uint64_t droppedProbes() const { return exchange_->droppedProbes(); }
    std::uint64_t droppedDatagrams() const { return exchange_->droppedDatagrams(); }
    std::size_t queuedNodeRecords() const { return exchange_->queuedNodeRecords(); }
    std::string buildKnownNodesList(IpAddress excluded) const override {
        return exchange_->buildKnownNodesList(excluded);
    }
    std::vector<NodeRecord> parseNodeList(const std::string& body) const { return svx::parseNodeList(body); }
    // The node's open requests to its peers. Any thread.
    ClientConnections& clientConnections() { return clientConnections_; }
    // Closes every open request to a peer (a fetch waiting on it ends).
    void abortConnections() { clientConnections_.abortAll(); }
    // Aborts every open client connection and refuses new ones until the
    // next start(): requests made after it are closed before they connect,
    // so a caller going through many peers (a combined fetch) ends at once.
    // Control thread (stop, shutdownThreads).
    void closeClientConnections() { clientConnections_.closeAll(); }
    // True from stop() (or shutdownThreads) until the next start(). Any thread.
    bool clientConnectionsClosed() const { return clientConnections_.closed(); }

    // ---- manual servers (node/ManualServers; checked by the refresh queue) ----

    void loadManualServers() { manualServers_.load(); }
    void saveManualServers() { manualServers_.save(); }
    void addManualServer(const std::string& server, bool save) { manualServers_.add(server, save); }
    void removeManualServer(const std::string& server) { manualServers_.remove(server); }
    // Queues a check of every manual server, never waiting. Any thread.
    void checkManualServers();
    std::vector<std::string> manualServers() const { return manualServers_.list(); }

    // ---- published library (node/PublishedList; the rebuild is wired in node/ShareNode.cpp) ----

    // Writes the list file and the allowed-files file for the host items
    // (location = local file name), installs the new token map and re-keys
    // the shared playlists. `keptTokens` (see publishSharedList) lets items
    // keep the tokens they had. Control thread.
    PublishResult rebuildSharedList(const ItemList& hostItems, const std::vector<std::string>& keptTokens = {});
    // Serves `map` as the token map without writing anything: for a host
    // that found the files on disk already hold it. Control thread.
    void installTokenMap(TokenMap map) { published_.install(std::move(map)); }
    // token → file name when token is given, else file name → token. Any thread.
    bool resolveFileToken(std::string& token, std::string& fileName) override {
        return published_.resolve(token, fileName);
    }

    // ---- shared playlists (node/SharedPlaylists; add and remove in node/ShareNode.cpp) ----

    // The store itself (files, ids, re-keying); the operations below are
    // the node's own uses of it.
    SharedPlaylists& playlists() { return playlists_; }
    void loadPlaylistIndex() { playlists_.loadIndex(); }
    void savePlaylistIndex() { playlists_.saveIndex(); }
    std::string newPlaylistId() const { return playlists_.newId(); }
    // Stops the node while the playlist is stored, and starts it again if it
    // ran. Control thread.
    void addSharedPlaylist(const ItemList& entries, const std::string& name);
    void removeSharedPlaylist(const std::string& id);
    std::string loadPlaylistContent(const std::string& id) override { return playlists_.loadContent(id); }
    void savePlaylistContent(const ItemList& entries, const std::string& id) { playlists_.saveContent(entries, id); }
    // oldMap: token → file name pairs of the list before the rebuild.
    void rekeyPlaylists(const std::vector<std::pair<std::string, std::string>>& oldMap) { playlists_.rekey(oldMap); }
    // A copy of the list; changed only while the node is stopped. Any thread.
    std::vector<SharedPlaylist> sharedPlaylists() const override { return playlists_.list(); }

    // ---- discovery and housekeeping (node/Discovery; datagrams and sweeps handled in node/NodeQueues.cpp) ----

    // One presence or leaving datagram for the server's port. Any thread.
    void announcePresence() { Discovery::sendPresence(serverPort()); }
    void announceLeave() { Discovery::sendLeave(serverPort()); }
    // Queues the removal of every broadcast-learned node silent for
    // SILENCE_LIMIT_S, never waiting. NodeMessageThread.
    void sweepStaleNodes();

    // ---- remote list fetch (node/PeerListFetch) ----

    using ListPieceSink = PeerListFetch::PieceSink;
    TrackList fetchNodeList(NodeRecord& node, bool noPrompt, const std::string& playlistId) {
        return listFetch_->fetch(node, noPrompt, playlistId);
    }
    ListFetchOutcome fetchNodeListInPieces(NodeRecord& node, bool noPrompt, const std::string& playlistId,
                                           const ListLimits& limits, const ListPieceSink& onPiece) {
        return listFetch_->fetchInPieces(node, noPrompt, playlistId, limits, onPiece);
    }
    std::string buildCredentials(const NodeRecord& node) { return listFetch_->credentials(node); }

private:
    // The queue threads' bodies and message handlers (node/NodeQueues.cpp).
    void runNodeMessages(const std::atomic<bool>& running);
    void handleNodeMessage(Message& message);
    void runRefresh(const std::atomic<bool>& running);
    void handleRefreshMessage(Message& message, const std::atomic<bool>& running);
    // Queues the removal of a known node, never waiting: should the queue be
    // full, the record stays until the next sweep or failed request. Any thread.
    bool postRemoval(const NodeRecord& record);
    // The wiring the parts are handed (node/NodeQueues.cpp).
    Discovery::Handlers discoveryHandlers();
    NodeExchange::Wiring exchangeWiring();
    PeerListFetch::Wiring listFetchWiring();

    const std::string nodeDir_;
    const std::string listFilePath_;
    const std::string allowedFilesPath_;
    const std::string logPath_;
    const std::string manualServersPath_;
    const std::string playlistsPath_;

    std::unique_ptr<LogFile> log_;  // null when it could not be opened; set at construction

    std::mutex settingsMutex_;
    std::shared_ptr<const NodeSettings> settings_;  // guarded by settingsMutex_

    ManualServers manualServers_;  // locks itself; set at construction

    std::unique_ptr<PasswordStore> passwords_;

    SharedPlaylists playlists_;  // locks itself; set at construction

    // The list files and the token map they hold.
    PublishedList published_;  // locks itself; set at construction

    ClientConnections clientConnections_;  // locks itself

    KnownNodeList knownNodes_;  // locks itself
    // Nodes that answered, posted for addition and not added yet: while the
    // node queue is busy, a node named again in the meantime (by a list, a
    // datagram) is not queried a second time.
    mutable std::mutex comingMutex_;
    std::set<std::pair<IpAddress, int>> coming_;  // guarded by comingMutex_

    std::string hostName_;
    std::vector<IpAddress> ownAddresses_;  // fixed after construction
    IpAddress selfAddress_ = IP_NONE;      // fixed after construction
    std::atomic<int> selfPort_{0};         // set by start()
    int firstServerPort_ = DEFAULT_SERVER_PORT;  // set before start

    std::function<std::int64_t()> clock_;  // set before start

    mutable std::mutex
        lifecycleMutex_;    // serialises start and stop; taken before the locks of clientConnections_ and knownNodes_
    bool started_ = false;  // guarded by lifecycleMutex_
    std::unique_ptr<HttpServer> server_;  // guarded by lifecycleMutex_
    // Its threads run from start() to stop(). Set at construction; started
    // and stopped under lifecycleMutex_.
    std::unique_ptr<Discovery> discovery_;

    // Set at construction. Its candidate pool is stopped by shutdownThreads
    // before the queue threads end. Declared before the queues, so that it
    // outlives them: node lists still waiting there hold a share of its
    // allowance, given back as they are destroyed.
    std::unique_ptr<NodeExchange> exchange_;
    JobQueue nodeQueue_;
    JobQueue refreshQueue_;
    std::unique_ptr<PeerListFetch> listFetch_;  // set at construction
    // Declared last: they use everything above and are ended first.
    std::unique_ptr<Thread> nodeMessageThread_;
    std::unique_ptr<Thread> refreshThread_;
};

}  // namespace svx
