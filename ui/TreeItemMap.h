#pragma once
// The player's tree items of the known servers: one pair {record, item id}
// per server item, in the order they were added.
//
// Threads: the node's threads add and remove pairs (nodeAdded and
// nodeRemoved) while the window thread looks items up, so every operation
// takes the map's lock, which is never held while the player is asked
// anything; any thread, except where an operation says otherwise.
//
// An item is added in two steps around the player's own work: between
// them the player has filled in the id, and may already send messages
// about the item, so lookups see it while it is pending.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "data/NodeRecord.h"

namespace svx {

class TreeItemMap {
public:
    void add(const NodeRecord& record, int itemId);
    // Before the player is asked to add the item: `itemId` is the field the
    // player fills in, and must live until finishAdd.
    std::uint64_t beginAdd(const NodeRecord& record, const int* itemId);
    // After the player has added it: records the pair. False when the
    // server was removed meanwhile; then the pair is not kept and the
    // caller deletes the item.
    bool finishAdd(std::uint64_t ticket);
    // Removes the first pair whose record has the address and port of
    // `record` and returns its item id; nullopt when there is none.
    std::optional<int> remove(const NodeRecord& record);
    // The record of the first pair with this item id (a copy); pending
    // adds count. Window thread, where the player fills in the ids.
    std::optional<NodeRecord> recordOf(int itemId) const;
    // Window thread, like recordOf.
    bool contains(int itemId) const;
    std::size_t size() const;
    void clear();

private:
    struct Entry {
        NodeRecord record;
        int itemId;
    };
    struct Pending {
        std::uint64_t ticket;
        NodeRecord record;
        const int* itemId;  // written by the player on the window thread
        bool removed;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;    // guarded by mutex_
    std::vector<Pending> pending_;  // guarded by mutex_
    std::uint64_t nextTicket_ = 1;  // guarded by mutex_
};

// Whether the player's item is the plug-in's: the root or a server item.
inline bool isOurItem(int itemId, int rootId, const TreeItemMap& servers) {
    return itemId == rootId || servers.contains(itemId);
}

}  // namespace svx
