#include "cli/NodeDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/CommandError.h"

namespace svx {

namespace {

constexpr const char* LOCK_FILE_NAME = "selvix-node.lock";

// "pid P port N" as written by recordPort; "" when missing or unreadable.
std::string recordedBy(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buf[128];
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    if (n <= 0) return "";
    return std::string(buf, static_cast<std::size_t>(n));
}

[[noreturn]] void refuse(const std::string& nodeDir, const std::string& lockPath) {
    std::string held = recordedBy(lockPath);
    std::string port;
    if (auto at = held.find("port "); at != std::string::npos) {
        port = held.substr(at + 5);
        port = port.substr(0, port.find_first_not_of("0123456789"));
    }
    throw CommandError("another selvix-node runs on the node directory " + nodeDir +
                       (port.empty() ? std::string(" (it is still starting, or its lock file was removed)")
                                     : " (listening on port " + port + ")") +
                       "; give this one its own with --node-dir DIR");
}

// Takes an exclusive lock without waiting: true when taken, false when
// another process holds it; throws on any other failure.
bool tryLock(int fd, const std::string& what) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    int err = errno;
    if (err == EWOULDBLOCK) return false;
    throw CommandError("cannot lock " + what + ": " + std::strerror(err));
}

}  // namespace

NodeDirLock::NodeDirLock(const std::string& nodeDir) : path_(nodeDir + "/" + LOCK_FILE_NAME) {
    // The directory cannot be unlinked while it holds the node's files, and
    // a directory put in its place is another inode: another lock.
    dirFd_ = ::open(nodeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) throw CommandError("cannot open " + nodeDir + ": " + std::strerror(errno));
    try {
        if (!tryLock(dirFd_, nodeDir)) refuse(nodeDir, path_);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw CommandError("cannot open " + path_ + ": " + std::strerror(errno));
        if (!tryLock(fd_, path_)) refuse(nodeDir, path_);
    } catch (...) {
        if (fd_ >= 0) ::close(fd_);
        ::close(dirFd_);
        throw;
    }
    // A port left by an earlier run would mislead a second node's message.
    [[maybe_unused]] int rc = ::ftruncate(fd_, 0);
}

NodeDirLock::~NodeDirLock() {
    if (fd_ >= 0) ::close(fd_);
    if (dirFd_ >= 0) ::close(dirFd_);
}

bool NodeDirLock::isHeld(const std::string& nodeDir) {
    const int fd = ::open(nodeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Taken (and given back at once) only when nobody holds it.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void NodeDirLock::recordPort(int port) {
    std::string text = "pid " + std::to_string(::getpid()) + " port " + std::to_string(port) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] auto n = ::pwrite(fd_, text.data(), text.size(), 0);
    }
}

}  // namespace svx
