#pragma once
// The player's tree items of the known servers: one pair {record, item id}
// per server item, in the order they were added.
//
// Threads: the node's threads add and remove pairs (nodeAdded and
// nodeRemoved) while the window thread looks items up, so every operation
// takes the map's lock; any thread.
#include <mutex>
#include <optional>
#include <vector>

#include "core/NodeRecord.h"

namespace svx {

class TreeItemMap {
public:
    void add(const NodeRecord& record, int itemId);
    // Removes the first pair whose record has the address and port of
    // `record` and returns its item id; nullopt when there is none.
    std::optional<int> remove(const NodeRecord& record);
    // The record of the first pair with this item id (a copy).
    std::optional<NodeRecord> recordOf(int itemId) const;
    bool contains(int itemId) const;
    std::size_t size() const;
    void clear();

private:
    struct Entry {
        NodeRecord record;
        int itemId;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // guarded by mutex_
};

// Whether the player's item is the plug-in's: the root or a server item.
inline bool isOurItem(int itemId, int rootId, const TreeItemMap& servers) {
    return itemId == rootId || servers.contains(itemId);
}

}  // namespace svx
