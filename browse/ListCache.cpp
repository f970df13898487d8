/*
 * Keeps fetched browse lists in a key-ordered map, with a most-recent-first list of keys that
 * decides eviction once the total bytes pass the limit. get waits while a load of the same key is
 * in flight. It then serves a kept entry younger than maxAge, or marks the key as loading, runs
 * the loader unlocked and keeps a READY result. keep and erase expect the mutex held, and together
 * they keep bytes_ equal to the sum of the kept entries' bytes.
 */
#include "browse/ListCache.h"

namespace svx {

ListCache::ListCache(std::size_t byteLimit, Clock::duration maxAge) : byteLimit_(byteLimit), maxAge_(maxAge) {}

// Removes an entry from the byte total, from uses_ through its stored iterator, and from the map,
// in that order.
void ListCache::erase(std::map<std::string, Entry>::iterator it) {
    bytes_ -= it->second.bytes;
    uses_.erase(it->second.use);
    entries_.erase(it);
}

void ListCache::keep(const std::string& key, const std::shared_ptr<const BrowseList>& list) {
    // Replacing a key drops its old entry first, so its bytes are not counted twice.
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
    const std::size_t bytes = list->bytesHeld();
    // A list larger than the whole limit is returned to the caller but never kept, and nothing is
    // evicted for it. Otherwise keys are dropped from the back of uses_, the least recently used,
    // until the new list fits.
    if (bytes > byteLimit_) return;
    while (bytes_ + bytes > byteLimit_ && !uses_.empty()) erase(entries_.find(uses_.back()));
    uses_.push_front(key);
    // The stored uses_ iterator lets a hit splice its key to the front in constant time, and
    // std::list iterators stay valid across other insertions and removals.
    entries_[key] = Entry{list, bytes, Clock::now(), uses_.begin()};
    bytes_ += bytes;
}

ListResult ListCache::get(const std::string& key, const Loader& load, bool fresh) {
    std::unique_lock lock(mutex_);
    // One load of a key at a time; a fresh request waits for one in flight
    // and takes its result.
    bool waited = false;
    // Rechecked after each wake, since notify_all wakes waiters of every key.
    while (loading_.count(key)) {
        loaded_.wait(lock);
        waited = true;
    }
    if (auto it = entries_.find(key); it != entries_.end()) {
        // A caller that waited takes the finished load even with fresh, so concurrent refreshes
        // cost one fetch. An entry at or past maxAge is erased and loaded again.
        if ((!fresh || waited) && Clock::now() - it->second.loaded < maxAge_) {
            uses_.splice(uses_.begin(), uses_, it->second.use);
            ListResult r;
            r.status = ListResult::Status::READY;
            r.list = it->second.list;
            return r;
        }
        erase(it);
    }
    loading_[key] = 1;
    lock.unlock();
    ListResult result;
    try {
        result = load();
    } catch (...) {
        // If the loader throws, the mark is cleared and waiters are woken before rethrowing; they
        // then find no entry and load themselves.
        lock.lock();
        loading_.erase(key);
        loaded_.notify_all();
        throw;
    }
    lock.lock();
    loading_.erase(key);
    // PASSWORD and FAILED results reach only this caller; waiters find nothing kept and run their
    // own load.
    if (result.status == ListResult::Status::READY && result.list) keep(key, result.list);
    loaded_.notify_all();
    return result;
}

void ListCache::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
}

void ListCache::forgetPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    // Keys sharing a prefix are contiguous in the ordered map, so the walk stops at the first key
    // without it; erase(it++) advances before the iterator is invalidated.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);)
        erase(it++);
}

std::size_t ListCache::bytesHeld() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ListCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace svx
