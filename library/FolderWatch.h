#pragma once
// Watches folders with inotify and reports that something changed in them,
// bursts coalesced: the report comes once the folders have been quiet for
// QUIET, or MAX_DELAY after the first change of a burst that does not end.
// Folders created inside a watched tree are watched too.
//
// When the kernel's limit of watches (fs.inotify.max_user_watches) or of
// inotify instances is reached, the watch says so once through `warn` and
// stops watching; the caller's periodic rescan then finds changes.
//
// Threads: constructed and destroyed on one thread; `changed` and `warn` run
// on the watch's own thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace svx {

class FolderWatch {
public:
    static constexpr std::chrono::milliseconds QUIET{300};
    static constexpr std::chrono::milliseconds MAX_DELAY{1500};

    // Watches each of `folders`, with every folder below it when `recursive`.
    // `maxWatches` stands in for the kernel's limit (tests).
    FolderWatch(const std::vector<std::string>& folders, bool recursive, std::function<void()> changed,
                std::function<void(const std::string&)> warn, std::size_t maxWatches = SIZE_MAX);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False once the watch gave up (the limit was reached) or never started.
    bool active() const { return active_.load(); }

private:
    void addTree(const std::string& folder);
    bool addOne(const std::string& folder);
    void giveUp(const std::string& why);
    void run();
    void readEvents(bool& sawChange);

    const bool recursive_;
    const std::size_t maxWatches_;
    const std::function<void()> changed_;
    const std::function<void(const std::string&)> warn_;
    int fd_ = -1;
    // watch descriptor -> folder; the constructing thread, then the watch thread
    std::map<int, std::string> folders_;
    std::atomic<bool> active_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace svx
