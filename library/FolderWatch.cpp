#include "library/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace svx {

namespace {

// A file written and closed, created, moved, deleted, or its folder gone.
constexpr std::uint32_t EVENTS = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// How long the thread sleeps between looks at the stop flag.
constexpr int POLL_MS = 100;

}  // namespace

FolderWatch::FolderWatch(const std::vector<std::string>& folders, bool recursive, std::function<void()> changed,
                         std::function<void(const std::string&)> warn, std::size_t maxWatches)
    : recursive_(recursive), maxWatches_(maxWatches), changed_(std::move(changed)), warn_(std::move(warn)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        giveUp(std::string("cannot watch the folders (") + std::strerror(errno) + ")");
        return;
    }
    active_ = true;
    for (const std::string& folder : folders) {
        if (!active_) break;
        addTree(folder);
    }
    if (!active_) return;
    thread_ = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::giveUp(const std::string& why) {
    // Said once: the watch is over after this.
    if (active_.exchange(false) || fd_ < 0) {
        if (warn_) warn_(why);
    }
    // The watches it holds are the user's, shared with every other program:
    // give them back.
    for (const auto& [wd, folder] : folders_) ::inotify_rm_watch(fd_, wd);
    folders_.clear();
}

bool FolderWatch::addOne(const std::string& folder) {
    if (!active_) return false;
    const int wd = folders_.size() < maxWatches_ ? ::inotify_add_watch(fd_, folder.c_str(), EVENTS) : -1;
    if (wd >= 0) {
        folders_[wd] = folder;
        return true;
    }
    if (folders_.size() >= maxWatches_ || errno == ENOSPC || errno == ENOMEM)
        giveUp("the kernel's limit of inotify watches is reached (fs.inotify.max_user_watches); "
               "changes are found by the periodic rescan instead");
    // A folder that went away or cannot be read is the scan's to report.
    return false;
}

void FolderWatch::addTree(const std::string& folder) {
    if (!addOne(folder) || !recursive_) return;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!active_) return;
        std::error_code typeError;
        // Links are not followed, as the scan does not follow them.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) addOne(it->path().string());
    }
}

void FolderWatch::readEvents(bool& sawChange) {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;  // EAGAIN: read everything there was
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                sawChange = true;  // events were lost: rescan
                continue;
            }
            if (event->mask & IN_IGNORED) {
                folders_.erase(event->wd);
                continue;
            }
            sawChange = true;
            // A folder made or moved in: watch it and what it already holds.
            if (recursive_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len) {
                auto parent = folders_.find(event->wd);
                if (parent != folders_.end()) addTree(parent->second + "/" + event->name);
                if (!active_) return;
            }
        }
    }
}

void FolderWatch::run() {
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point first{}, last{};
    while (!stop_ && active_) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, POLL_MS);
        const auto now = Clock::now();
        if (ready > 0) {
            bool sawChange = false;
            readEvents(sawChange);
            if (sawChange) {
                if (!pending) first = now;
                pending = true;
                last = now;
            }
        }
        if (pending && (now - last >= QUIET || now - first >= MAX_DELAY)) {
            pending = false;
            changed_();
        }
    }
}

}  // namespace svx
