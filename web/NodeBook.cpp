/*
 * Keeps the page's node list across looks at the known nodes. update adds arrivals as online,
 * marks absent nodes offline with the time they left, and drops those offline longer than
 * KEEP_OFFLINE. entries_ holds each node under its describeNode key, and order_ keeps first-seen
 * order for the returned list. update changes both together under mutex_.
 */
#include "web/NodeBook.h"

#include <algorithm>
#include <set>

namespace svx {

std::vector<NodeBook::Entry> NodeBook::update(const std::vector<NodeRecord>& known, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::set<std::string> present;
    for (const NodeRecord& r : known) {
        std::string key = r.describeNode();
        present.insert(key);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            order_.push_back(key);
            entries_[key] = Entry{r, true, now};
            // A node dropped earlier and seen again counts as new and goes to the end of the
            // order.
            ++changes_;
            continue;
        }
        if (!it->second.online) {
            it->second.online = true;
            it->second.since = now;
            ++changes_;
        }
        // The record is replaced on every look, so find gives the latest one even when no change
        // is counted.
        it->second.record = r;
    }
    for (auto& [key, e] : entries_) {
        if (e.online && !present.count(key)) {
            e.online = false;
            e.since = now;
            ++changes_;
        }
    }
    std::vector<Entry> out;
    for (auto it = order_.begin(); it != order_.end();) {
        // update keeps order_ and entries_ in step, so operator[] here finds an existing entry.
        Entry& e = entries_[*it];
        // A node that left at time t is still returned at exactly t plus 10 minutes, since the
        // test is strictly greater, and is dropped by the first update after that.
        if (!e.online && now - e.since > KEEP_OFFLINE) {
            entries_.erase(*it);
            it = order_.erase(it);
            continue;
        }
        out.push_back(e);
        ++it;
    }
    return out;
}

bool NodeBook::find(const std::string& key, NodeRecord& out) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    out = it->second.record;
    return true;
}

std::uint64_t NodeBook::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

}  // namespace svx
