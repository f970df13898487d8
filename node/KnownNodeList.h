#pragma once
// The nodes this node knows, in the order they were learned. Owns the
// records only: it neither asks peers nor tells the host; its owner calls
// the host's hooks around add and remove, and hands in the time for touch.
//
// Threads: the readers (contains, copy, forEach) and touch from any thread;
// add and remove from the node's message thread, clear from the control
// thread. A read-write lock guards the records; forEach and clear call back
// inside it, so their callbacks must not come back to the list.
#include <cstdint>
#include <functional>
#include <vector>

#include "data/NodeRecord.h"
#include "platform/RwLock.h"

namespace svx {

class KnownNodeList {
public:
    using Visit = std::function<void(const NodeRecord& record)>;

    // True when an entry is the same node (address and port).
    bool contains(const NodeRecord& record) const;
    void add(const NodeRecord& record);
    // Removes the entry of the same node, if any.
    void remove(const NodeRecord& record);
    // Sets lastSeen to `now` and takes the record's origin, for the entry of
    // the same node, if any; false when there is none.
    bool touch(const NodeRecord& record, std::int64_t now);
    // Empties the list last entry first, calling `beforeRemoving` for each
    // inside the write lock.
    void clear(const Visit& beforeRemoving);
    // A copy of the list in order.
    std::vector<NodeRecord> copy() const;
    // Calls `visit` for each entry in order, inside the read lock.
    void forEach(const Visit& visit) const;

private:
    mutable RwLock lock_;
    std::vector<NodeRecord> records_;  // guarded by lock_
};

}  // namespace svx
