#pragma once
// One running node per node directory: an exclusive lock on the directory
// itself, held until the program ends. A lock on a file inside it could be
// unlinked away while the node runs, letting a second node take a fresh
// file. The file "selvix-node.lock" beside it tells a second node which
// port the running one listens on (and is locked too, for nodes of earlier
// versions, which lock only the file).
#include <string>

namespace svx {

class NodeDirLock {
public:
    // Takes the lock without waiting. Throws CommandError naming the
    // directory (and the running node's port, once it has one) when another
    // process holds it, or when the directory or the file cannot be opened.
    explicit NodeDirLock(const std::string& nodeDir);
    ~NodeDirLock();
    NodeDirLock(const NodeDirLock&) = delete;
    NodeDirLock& operator=(const NodeDirLock&) = delete;

    // Records the port this node listens on, for the message of a second node.
    void recordPort(int port);

    // True when a node holds the lock of `nodeDir` now (the directory
    // exists and another process has it locked). Any thread.
    static bool isHeld(const std::string& nodeDir);

private:
    std::string path_;
    int dirFd_ = -1;
    int fd_ = -1;
};

}  // namespace svx
