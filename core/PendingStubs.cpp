// Temporary weak stand-ins for operations whose subsystems are still being
// written; each real definition replaces its stand-in at link time. This
// file goes away once every subsystem has landed.
#include "client/HttpRequest.h"
#include "core/ShareNode.h"

#define WEAK __attribute__((weak))

namespace svx {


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
