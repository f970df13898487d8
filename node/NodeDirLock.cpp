/*
 * Holds an exclusive flock on selvix-node.lock for the object's life, so a second process on the
 * same node directory fails in the constructor. The file's text is only informative: recordPort
 * writes "pid P port N", and a process that loses the lock reads it back to name the holder's
 * port. The lock is released when the destructor closes the descriptor.
 */
#include "node/NodeDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "node/CommandError.h"

namespace svx {

namespace {

// "pid P port N" as written by recordPort; "" when unreadable.
std::string contentOf(int fd) {
    char buf[128];
    // pread reads from offset 0 without moving the file offset, and leaves one byte of room.
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return "";
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

NodeDirLock::NodeDirLock(const std::string& nodeDir) : path_(nodeDir + "/selvix-node.lock") {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw CommandError("cannot open " + path_ + ": " + std::strerror(errno));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        // A port left by an earlier run would mislead a second node's message.
        [[maybe_unused]] int rc = ::ftruncate(fd_, 0);
        return;
    }
    // errno is saved before contentOf and close can change it.
    int err = errno;
    std::string held = contentOf(fd_);
    ::close(fd_);
    fd_ = -1;
    if (err != EWOULDBLOCK)
        throw CommandError("cannot lock " + path_ + ": " + std::strerror(err));
    std::string port;
    if (auto at = held.find("port "); at != std::string::npos) {
        port = held.substr(at + 5);
        // For "pid 42 port 8080\n" this gives "8080". It stays empty while the holder has not yet
        // recorded its port.
        port = port.substr(0, port.find_first_not_of("0123456789"));
    }
    throw CommandError("another selvix-node runs on the node directory " + nodeDir +
                       (port.empty() ? std::string(" (it is still starting)") : " (listening on port " + port + ")") +
                       "; give this one its own with --node-dir DIR");
}

NodeDirLock::~NodeDirLock() {
    if (fd_ >= 0) ::close(fd_);
}

void NodeDirLock::recordPort(int port) {
    std::string text = "pid " + std::to_string(::getpid()) + " port " + std::to_string(port) + "\n";
    // Truncating first keeps a shorter text from leaving the tail of an older one. A failure is
    // ignored, because the text only serves messages.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] auto n = ::pwrite(fd_, text.data(), text.size(), 0);
    }
}

}  // namespace svx
