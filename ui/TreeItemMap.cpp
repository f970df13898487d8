/*
 * Keeps the pairs of server record and tree item under one mutex. A two-step add lets a server
 * leave while the player is still creating its item. beginAdd parks the record with a ticket and a
 * pointer to the id being filled in, and remove or clear marks that pending add. finishAdd then
 * returns false, so the caller deletes the item. Lookups search the completed pairs first, then
 * pending adds whose id is already written.
 */
#include "ui/TreeItemMap.h"

#include <algorithm>

namespace svx {

void TreeItemMap::add(const NodeRecord& record, int itemId) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{record, itemId});
}

std::uint64_t TreeItemMap::beginAdd(const NodeRecord& record, const int* itemId) {
    std::lock_guard lock(mutex_);
    pending_.push_back(Pending{nextTicket_, record, itemId, false});
    // Tickets start at 1 and rise by one per call, so each pending add has a ticket of its own.
    return nextTicket_++;
}

bool TreeItemMap::finishAdd(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.ticket == ticket; });
    // An unknown ticket, including one already finished, gives false.
    if (it == pending_.end()) return false;
    bool kept = !it->removed;
    // The id is read only now, after the player has written it.
    if (kept) entries_.push_back(Entry{it->record, *it->itemId});
    pending_.erase(it);
    return kept;
}

std::optional<int> TreeItemMap::remove(const NodeRecord& record) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return sameNode(e.record, record); });
    if (it == entries_.end()) {
        // A server leaving while its item is being added: the adder deletes it.
        for (Pending& p : pending_)
            if (!p.removed && sameNode(p.record, record)) {
                p.removed = true;
                break;
            }
        return std::nullopt;
    }
    int id = it->itemId;
    entries_.erase(it);
    return id;
}

std::optional<NodeRecord> TreeItemMap::recordOf(int itemId) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.itemId == itemId) return e.record;
    for (const Pending& p : pending_)
        if (!p.removed && *p.itemId != 0 && *p.itemId == itemId) return p.record;
    return std::nullopt;
}

bool TreeItemMap::contains(int itemId) const { return recordOf(itemId).has_value(); }

std::size_t TreeItemMap::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TreeItemMap::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Pending adds are marked rather than dropped, so each finishAdd still finds its ticket and
    // returns false. size counts only completed pairs.
    for (Pending& p : pending_) p.removed = true;
}

}  // namespace svx
