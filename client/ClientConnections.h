#pragma once
// The requests a node has open to its peers, so that stopping the node can
// cut every one of them at once, even one blocked in a read. Owns nothing:
// each request is registered by its owner (RegisteredRequest) for as long as
// it lives.
//
// Threads: any; one mutex guards the set and the closed flag, and it is
// taken after the node's lifecycle lock, never before it.
#include <mutex>
#include <vector>

namespace svx {

class HttpRequest;

class ClientConnections {
public:
    // Adds a request; one added while closed is closed at once, so it never
    // connects.
    void add(HttpRequest* connection);
    void remove(HttpRequest* connection);
    // Closes every open request; new ones are still allowed.
    void abortAll();
    // Closes every open request and refuses new ones until reopen().
    void closeAll();
    void reopen();
    // True from closeAll() until reopen().
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::vector<HttpRequest*> active_;  // guarded by mutex_
    bool closed_ = false;               // guarded by mutex_
};

}  // namespace svx
