// Temporary weak stand-ins for operations whose subsystems are still being
// written; each real definition replaces its stand-in at link time. This
// file goes away once every subsystem has landed.
#include "client/HttpRequest.h"
#include "core/ShareNode.h"
#include "server/HttpServer.h"
#include "server/PasswordStore.h"

#define WEAK __attribute__((weak))

namespace svx {

struct HttpServer::Impl {};
WEAK HttpServer::HttpServer(ShareNode&) {}
WEAK HttpServer::~HttpServer() {}
WEAK void HttpServer::start() {}
WEAK int HttpServer::port() const { return 0; }

WEAK PasswordStore::PasswordStore(const std::string& dir, ShareNode& node) : node_(node), path_(dir + "/passwords") {}
WEAK std::string PasswordStore::passwordFor(const std::string&) { return ""; }
WEAK void PasswordStore::setPassword(const std::string&, const std::string&, bool) {}

WEAK bool ShareNode::fillServerDetails(NodeRecord&) { return false; }
WEAK void ShareNode::exchangeNodes(const NodeRecord&) {}
WEAK std::string ShareNode::buildKnownNodesList(IpAddress) const { return ""; }
WEAK std::vector<NodeRecord> ShareNode::parseNodeList(const std::string&) const { return {}; }
WEAK void ShareNode::registerConnection(HttpRequest*) {}
WEAK void ShareNode::unregisterConnection(HttpRequest*) {}
WEAK void ShareNode::abortConnections() {}
WEAK void ShareNode::loadManualServers() {}
WEAK void ShareNode::saveManualServers() {}
WEAK void ShareNode::addManualServer(const std::string&, bool) {}
WEAK void ShareNode::removeManualServer(const std::string&) {}
WEAK void ShareNode::checkManualServers() {}
WEAK std::vector<std::string> ShareNode::manualServers() const { return {}; }
WEAK void ShareNode::runRefresh(const std::atomic<bool>&) {}
WEAK void ShareNode::handleRefreshMessage(Message&, const std::atomic<bool>&) {}
WEAK void ShareNode::loadPlaylistIndex() {}
WEAK void ShareNode::savePlaylistIndex() {}
WEAK std::string ShareNode::newPlaylistId() const { return ""; }
WEAK void ShareNode::addSharedPlaylist(const ItemList&, const std::string&) {}
WEAK void ShareNode::removeSharedPlaylist(const std::string&) {}
WEAK std::string ShareNode::loadPlaylistContent(const std::string&) { return ""; }
WEAK void ShareNode::savePlaylistContent(const ItemList&, const std::string&) {}
WEAK void ShareNode::rekeyPlaylists(const std::vector<std::pair<std::string, std::string>>&) {}
WEAK std::vector<SharedPlaylist> ShareNode::sharedPlaylists() const { return {}; }
WEAK void ShareNode::announcePresence() {}
WEAK void ShareNode::announceLeave() {}
WEAK void ShareNode::sweepStaleNodes() {}
WEAK void ShareNode::runNodeMessages(const std::atomic<bool>&) {}
WEAK void ShareNode::handleNodeMessage(Message&) {}
WEAK void ShareNode::runDiscovery(const std::atomic<bool>&) {}
WEAK void ShareNode::runHousekeeping(const std::atomic<bool>&) {}
WEAK ItemList ShareNode::fetchNodeList(NodeRecord&, bool, const std::string&) { return {}; }
WEAK std::string ShareNode::buildCredentials(const NodeRecord&) { return ""; }

}  // namespace svx
