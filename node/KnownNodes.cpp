#include <algorithm>

#include "node/ShareNode.h"

namespace svx {

bool ShareNode::isSelf(const NodeRecord& record) const {
    // Until the local host name resolves, every record counts as this node,
    // so nobody is added.
    if (ownAddresses_.empty()) return true;
    if (record.port != selfPort_.load()) return false;
    return std::find(ownAddresses_.begin(), ownAddresses_.end(), record.address) != ownAddresses_.end();
}

bool ShareNode::isKnown(const NodeRecord& record) const {
    if (isSelf(record)) return true;
    ReadLock lock(knownNodesLock_);
    return std::any_of(knownNodes_.begin(), knownNodes_.end(),
                       [&](const NodeRecord& n) { return sameNode(n, record); });
}

void ShareNode::addNode(const NodeRecord& record) {
    {
        WriteLock lock(knownNodesLock_);
        knownNodes_.push_back(record);
    }
    nodeAdded(record);
}

void ShareNode::removeNode(const NodeRecord& record) {
    nodeRemoved(record);
    WriteLock lock(knownNodesLock_);
    auto it = std::find_if(knownNodes_.begin(), knownNodes_.end(),
                           [&](const NodeRecord& n) { return sameNode(n, record); });
    if (it != knownNodes_.end()) knownNodes_.erase(it);
}

void ShareNode::touchNode(const NodeRecord& record) {
    std::int64_t t = now();
    // The write lock keeps these two stores from racing with readers copying
    // the record.
    WriteLock lock(knownNodesLock_);
    auto it = std::find_if(knownNodes_.begin(), knownNodes_.end(),
                           [&](const NodeRecord& n) { return sameNode(n, record); });
    if (it == knownNodes_.end()) return;
    if (it->origin != record.origin) it->origin = record.origin;
    it->lastSeen = t;
}

void ShareNode::clearNodes() {
    WriteLock lock(knownNodesLock_);
    while (!knownNodes_.empty()) {
        nodeRemoved(knownNodes_.back());
        knownNodes_.pop_back();
    }
}

std::vector<NodeRecord> ShareNode::knownNodes() const {
    ReadLock lock(knownNodesLock_);
    return knownNodes_;
}

}  // namespace svx
