#pragma once
// The lists the page fetched from peers, kept for a while so that every
// keystroke, sort and scroll reads memory instead of the network; bounded
// by the bytes they hold (least recently used first out). One fetch per
// list at a time: a second asker waits for the first one's result.
//
// Threads: any; every member is guarded by `mutex_`. A loader runs without
// the lock held.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "browse/BrowseList.h"

namespace svx {

struct ListResult {
    enum class Status { READY, PASSWORD, FAILED };
    Status status = Status::FAILED;
    std::shared_ptr<const BrowseList> list;  // with READY
    std::string message;                     // why, in words, otherwise; a note with READY
};

class ListCache {
public:
    using Loader = std::function<ListResult()>;
    using Clock = std::chrono::steady_clock;

    // `byteLimit`: lists beyond it are let go, oldest use first (a list
    // larger than the limit alone is handed out, not kept). `maxAge`: a list
    // older than this is fetched again.
    ListCache(std::size_t byteLimit, Clock::duration maxAge);

    // The list under `key`: the kept one, else what `load` gives (kept
    // when READY). With `fresh`, a kept list is fetched again.
    ListResult get(const std::string& key, const Loader& load, bool fresh = false);
    // Forgets `key` (a list that changed), or every list with `prefix`.
    void forget(const std::string& key);
    void forgetPrefix(const std::string& prefix);

    std::size_t bytesHeld() const;
    std::size_t size() const;

private:
    struct Entry {
        std::shared_ptr<const BrowseList> list;
        std::size_t bytes = 0;
        Clock::time_point loaded;
        std::list<std::string>::iterator use;  // in uses_
    };
    void keep(const std::string& key, const std::shared_ptr<const BrowseList>& list);  // under mutex_
    void erase(std::map<std::string, Entry>::iterator it);                          // under mutex_

    const std::size_t byteLimit_;
    const Clock::duration maxAge_;
    mutable std::mutex mutex_;
    std::condition_variable loaded_;        // signalled when a load ends
    std::map<std::string, Entry> entries_;  // guarded by mutex_
    std::list<std::string> uses_;           // guarded by mutex_; most recent first
    std::map<std::string, int> loading_;    // guarded by mutex_; keys being loaded
    std::size_t bytes_ = 0;                 // guarded by mutex_
};

}  // namespace svx
