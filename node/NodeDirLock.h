#pragma once
// One running node per node directory: an exclusive lock on the file
// "selvix-node.lock" in it, held until the program ends. The file also
// tells a second node which port the running one listens on.
#include <string>

namespace svx {

class NodeDirLock {
public:
    // Takes the lock without waiting. Throws CommandError naming the
    // directory (and the running node's port, once it has one) when another
    // process holds it, or when the file cannot be opened.
    explicit NodeDirLock(const std::string& nodeDir);
    ~NodeDirLock();
    NodeDirLock(const NodeDirLock&) = delete;
    NodeDirLock& operator=(const NodeDirLock&) = delete;

    // Records the port this node listens on, for the message of a second node.
    void recordPort(int port);

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace svx
