/*
 * Implements the known-node list over one vector guarded by lock_: the readers take the read lock
 * and add, remove, touch and clear take the write lock. Every lookup matches entries with
 * sameNode. add appends without looking for an equal entry, and remove and touch act on the first
 * match only.
 */
#include "node/KnownNodeList.h"

#include <algorithm>

namespace svx {

bool KnownNodeList::contains(const NodeRecord& record) const {
    ReadLock lock(lock_);
    return std::any_of(records_.begin(), records_.end(), [&](const NodeRecord& n) { return sameNode(n, record); });
}

void KnownNodeList::add(const NodeRecord& record) {
    WriteLock lock(lock_);
    records_.push_back(record);
}

void KnownNodeList::remove(const NodeRecord& record) {
    WriteLock lock(lock_);
    auto it = std::find_if(records_.begin(), records_.end(), [&](const NodeRecord& n) { return sameNode(n, record); });
    if (it != records_.end()) records_.erase(it);
}

// Updates only an entry already in the list, and stores origin only when it differs.
bool KnownNodeList::touch(const NodeRecord& record, std::int64_t now) {
    // The write lock keeps these two stores from racing with readers copying
    // the record.
    WriteLock lock(lock_);
    auto it = std::find_if(records_.begin(), records_.end(), [&](const NodeRecord& n) { return sameNode(n, record); });
    if (it == records_.end()) return false;
    if (it->origin != record.origin) it->origin = record.origin;
    it->lastSeen = now;
    return true;
}

// Pops from the back, so each callback still sees its entry in the list, newest first.
void KnownNodeList::clear(const Visit& beforeRemoving) {
    WriteLock lock(lock_);
    while (!records_.empty()) {
        beforeRemoving(records_.back());
        records_.pop_back();
    }
}

// Returns by value, so the caller may use the records after the lock is released.
std::vector<NodeRecord> KnownNodeList::copy() const {
    ReadLock lock(lock_);
    return records_;
}

void KnownNodeList::forEach(const Visit& visit) const {
    ReadLock lock(lock_);
    for (const NodeRecord& record : records_) visit(record);
}

}  // namespace svx
