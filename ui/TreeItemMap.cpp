#include "ui/TreeItemMap.h"

#include <algorithm>

namespace svx {

void TreeItemMap::add(const NodeRecord& record, int itemId) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{record, itemId});
}

std::optional<int> TreeItemMap::remove(const NodeRecord& record) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return sameNode(e.record, record); });
    if (it == entries_.end()) return std::nullopt;
    int id = it->itemId;
    entries_.erase(it);
    return id;
}

std::optional<NodeRecord> TreeItemMap::recordOf(int itemId) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.itemId == itemId) return e.record;
    return std::nullopt;
}

bool TreeItemMap::contains(int itemId) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.itemId == itemId; });
}

std::size_t TreeItemMap::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void TreeItemMap::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace svx
