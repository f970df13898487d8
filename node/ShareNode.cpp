#include "node/ShareNode.h"

#include <cstdio>

#include "client/HttpRequest.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "server/HttpServer.h"
#include "data/PasswordStore.h"

namespace svx {

namespace {

bool canOpenForReading(const std::string& path) {
    try {
        std::fclose(openFileForReading(path));
        return true;
    } catch (const StreamError&) {
        return false;
    }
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

ShareNode::ShareNode(std::string nodeDir) : ShareNode(std::move(nodeDir), Use::Share) {}

ShareNode::ShareNode(std::string nodeDir, Use use)
    : nodeDir_(std::move(nodeDir)),
      listFilePath_(nodeDir_ + "/musiccache"),
      allowedFilesPath_(nodeDir_ + "/allowedfiles"),
      logPath_(nodeDir_ + "/svxshare.log"),
      manualServersPath_(nodeDir_ + "/seedips.dat"),
      playlistsPath_(nodeDir_ + "/playlists.dat"),
      manualServers_(manualServersPath_, [this](const std::string& text) { logError(text); }),
      playlists_(
          nodeDir_, playlistsPath_, [this](const std::string& text) { logError(text); },
          [this](std::string& token, std::string& fileName) { return resolveFileToken(token, fileName); }),
      published_(listFilePath_, allowedFilesPath_, [this](const std::string& text) { logError(text); }) {
    if (use == Use::Share) {
        try {
            log_ = std::make_unique<LogFile>(logPath_);
        } catch (const StreamError& e) {
            if (std::FILE* f = std::fopen("error.log", "ab")) {
                std::fprintf(f, "Error opening log file : %s\n", e.what());
                std::fclose(f);
            }
        }
        // Temporary files of replaces that a crash cut short.
        for (const std::string* path : {&listFilePath_, &allowedFilesPath_, &manualServersPath_, &playlistsPath_})
            removeFile(*path + ".tmp");
        loadManualServers();
        loadPlaylistIndex();
    }
    installSettings(NodeSettings{});
    passwords_ = std::make_unique<PasswordStore>(nodeDir_, [this] { return settings()->networkPassword; });
    exchange_ = std::make_unique<NodeExchange>(clientConnections_, knownNodes_, exchangeWiring());
    listFetch_ = std::make_unique<PeerListFetch>(clientConnections_, *passwords_, listFetchWiring());

    nodeMessageThread_ = std::make_unique<Thread>(
        "node-messages", [this](const std::atomic<bool>& running) { runNodeMessages(running); });
    nodeMessageThread_->start();
    refreshThread_ = std::make_unique<Thread>(
        "refresh", [this](const std::atomic<bool>& running) { runRefresh(running); });
    refreshThread_->start();

    // Identity. The interface addresses join the host-name addresses so that
    // a node whose host name resolves elsewhere (a loopback alias, another
    // interface) still recognises its own datagrams and node-list entries.
    hostName_ = canonicalHostName("localhost");
    selfAddress_ = resolveHost(hostName_);
    ownAddresses_ = hostAddresses(localHostName());
    for (IpAddress a : interfaceAddresses()) {
        if (std::find(ownAddresses_.begin(), ownAddresses_.end(), a) == ownAddresses_.end())
            ownAddresses_.push_back(a);
    }
    discovery_ = std::make_unique<Discovery>(ownAddresses_, discoveryHandlers());
}

ShareNode::~ShareNode() {
    {
        // A node destroyed without stop() still ends its sleeping threads.
        std::lock_guard<std::mutex> lock(lifecycleMutex_);
        if (discovery_) discovery_->stop();
    }
    shutdownThreads();
    clearNodes();
}

void ShareNode::shutdownThreads() {
    if (nodeMessageThread_) nodeMessageThread_->requestStop();
    if (refreshThread_) refreshThread_->requestStop();
    // Wakes a thread waiting to post into the other's full queue, and ends
    // at once a request that a queue thread started after stop().
    nodeQueue_.close();
    refreshQueue_.close();
    closeClientConnections();
    // Its running queries are aborted by now, and new ones cannot connect.
    if (exchange_) exchange_->stop();
    nodeMessageThread_.reset();
    refreshThread_.reset();
}

// ---- lifecycle ----

void ShareNode::start() {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (started_) return;
    if (!canOpenForReading(listFilePath_) || !canOpenForReading(allowedFilesPath_)) refreshLocalMedia();

    clientConnections_.reopen();
    server_ = std::make_unique<HttpServer>(*this);
    selfPort_.store(server_->port());
    server_->start();
    // Without a server there is nothing to announce: peers would be told of
    // port 0. Manual servers and the node's own requests still work.
    if (selfPort_.load() > 0) discovery_->start(selfPort_.load());
    started_ = true;
    checkManualServers();
}

void ShareNode::stop() {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (!started_) return;
    if (discovery_->running()) discovery_->announceLeave();
    closeClientConnections();
    exchange_->dropWaitingProbes();
    discovery_->stop();
    server_.reset();
    clearNodes();
    started_ = false;
}

bool ShareNode::started() const {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    return started_;
}

void ShareNode::rescanLocalMedia() {
    stop();
    refreshLocalMedia();
    start();
}

// ---- settings ----

void ShareNode::loadSettings() { installSettings(NodeSettings{}); }

std::shared_ptr<const NodeSettings> ShareNode::settings() {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (!settings_) settings_ = std::make_shared<const NodeSettings>();
    return settings_;
}

void ShareNode::installSettings(NodeSettings settings) {
    auto fresh = std::make_shared<const NodeSettings>(std::move(settings));
    std::lock_guard<std::mutex> lock(settingsMutex_);
    settings_.swap(fresh);
    // The old record dies here unless a reader still holds it.
}

// ---- log ----

void ShareNode::writeLog(const std::string& kind, const std::string& text) {
    if (log_) log_->write(kind + " - " + text + "\n");
}

// ---- hooks ----

void ShareNode::nodeAdded(const NodeRecord&) {}
void ShareNode::nodeRemoved(const NodeRecord&) {}
void ShareNode::protocolOutOfDate(const std::string&) {}
std::optional<std::string> ShareNode::askPassword(const NodeRecord&) { return std::nullopt; }

// ---- identity ----

NodeRecord ShareNode::selfRecord() const {
    NodeRecord r;
    r.port = selfPort_.load();
    r.version = PROTOCOL_VERSION;
    r.address = selfAddress_;
    return r;
}

std::int64_t ShareNode::now() const {
    if (clock_) return clock_();
    return secondsSince1970();
}

void ShareNode::setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

// ---- shared playlists: stored while the node is stopped ----

void ShareNode::addSharedPlaylist(const ItemList& entries, const std::string& name) {
    withNodeStopped(*this, [&] { playlists_.add(entries, name); });
}

void ShareNode::removeSharedPlaylist(const std::string& id) {
    if (playlists_.erase(id)) withNodeStopped(*this, [&] { playlists_.saveIndex(); });
    // Found or not: a content file left behind by an earlier removal goes too.
    playlists_.removeContent(id);
}

// ---- published library: the list files, then the playlists re-keyed ----

PublishResult ShareNode::rebuildSharedList(const ItemList& hostItems, const std::vector<std::string>& keptTokens) {
    // Playlists store tokens; they are re-keyed from the old map to the new.
    const bool playlists = !sharedPlaylists().empty();
    PublishedList::TokenPairs oldMap;
    PublishResult result = published_.rebuild(hostItems, keptTokens, playlists ? &oldMap : nullptr);
    if (result.written && playlists) rekeyPlaylists(oldMap);
    return result;
}

}  // namespace svx
