/*
 * Implements ShareNode's known-node methods as a thin layer over KnownNodeList. It adds the self
 * check and the set of nodes still coming, and calls the nodeAdded and nodeRemoved hooks around
 * each change to the list.
 */
#include <algorithm>

#include "node/ShareNode.h"

namespace svx {

bool ShareNode::isSelf(const NodeRecord& record) const {
    // Until the local host name resolves, every record counts as this node,
    // so nobody is added.
    if (ownAddresses_.empty()) return true;
    // The port is compared first; the address must then be one of this machine's.
    if (record.port != selfPort_.load()) return false;
    return std::find(ownAddresses_.begin(), ownAddresses_.end(), record.address) != ownAddresses_.end();
}

bool ShareNode::isKnown(const NodeRecord& record) const { return isSelf(record) || knownNodes_.contains(record); }

bool ShareNode::isKnownOrComing(const NodeRecord& record) const {
    if (isKnown(record)) return true;
    std::lock_guard<std::mutex> lock(comingMutex_);
    // coming_ is keyed by address and port and guarded by its own mutex.
    return coming_.count({record.address, record.port}) != 0;
}

// The list changes before the hook, so the hook already sees the node as known.
void ShareNode::addNode(const NodeRecord& record) {
    knownNodes_.add(record);
    nodeAdded(record);
}

// The hook runs while the node is still listed.
void ShareNode::removeNode(const NodeRecord& record) {
    nodeRemoved(record);
    knownNodes_.remove(record);
}

bool ShareNode::touchNode(const NodeRecord& record) { return knownNodes_.touch(record, now()); }

void ShareNode::clearNodes() {
    knownNodes_.clear([this](const NodeRecord& record) { nodeRemoved(record); });
}

std::vector<NodeRecord> ShareNode::knownNodes() const { return knownNodes_.copy(); }

}  // namespace svx
