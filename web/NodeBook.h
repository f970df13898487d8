#pragma once
// The nodes the page shows: every node this node knows, online, and those
// that left recently, offline, so that a list the user is browsing does not
// vanish without a word. Each look at the known nodes updates it.
//
// Threads: any; guarded by `mutex_`.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "data/NodeRecord.h"

namespace svx {

class NodeBook {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        NodeRecord record;
        bool online = true;
        Clock::time_point since;  // when it joined or left
    };
    // How long a node that left stays listed, offline.
    static constexpr std::chrono::minutes KEEP_OFFLINE{10};

    // Takes the known nodes as they are now; returns every entry, in the
    // order nodes were first seen. `changes` counts joins and leaves.
    std::vector<Entry> update(const std::vector<NodeRecord>& known, Clock::time_point now = Clock::now());
    // The record of a node known now or recently, by "a.b.c.d:port".
    bool find(const std::string& key, NodeRecord& out) const;
    std::uint64_t changes() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> order_;        // guarded by mutex_
    std::map<std::string, Entry> entries_;  // guarded by mutex_
    std::uint64_t changes_ = 0;             // guarded by mutex_
};

}  // namespace svx
