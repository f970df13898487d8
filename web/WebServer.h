#pragma once
// The node's web page: a second HTTP listener, never on the peers' port,
// that serves the page's files (built into the program) and its API, and
// streams peers' tracks through this node. It is made of the same I/O
// stage as the peers' server (bounded heads, deadlines, descriptor shares),
// with its own request table and a pool of workers (started by the first
// request, so an unopened page costs no threads), since its answers wait
// on peers.
//
// Threads: construct, start() and destroy on the node's control thread;
// the accessors from any thread. The node and host must outlive it.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/NetAddress.h"

namespace svx {

class ShareNode;
class WebHost;

inline constexpr int DEFAULT_WEB_PORT = 9080;

struct WebOptions {
    IpAddress address = 0x0100007Fu;  // 127.0.0.1 in network byte order
    int firstPort = DEFAULT_WEB_PORT;  // the first free port from here up is taken
    bool exactPort = false;            // only firstPort (given with --web)
    std::string password;              // "webpassword": when set, every request needs it
    std::size_t cacheBytes = 512u << 20;
    int workers = 16;
};

class WebServer {
public:
    WebServer(ShareNode& node, WebHost& host, WebOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts serving; false (nothing started) when no port is free.
    bool start();
    int port() const;
    // "http://ADDR:PORT/"
    std::string url() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether `address` (network byte order) is a loopback address (127/8).
bool isLoopback(IpAddress address);

}  // namespace svx
