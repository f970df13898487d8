#pragma once
// The media server's HTTP listener: a listener of its own (never the peers'
// port, never the page's), made of the same hardened I/O stage as the peers'
// server. It answers SOAP control of ContentDirectory and ConnectionManager,
// streams tracks through this node (with HEAD and exact ranges), and hands
// descriptions and GENA requests to the device half through MediaServerHooks.
//
// Threads: construct, start(), stop() and destroy on the node's control
// thread; the accessors from any thread. The node must outlive it.
#include <cstdint>
#include <memory>
#include <vector>

#include "dlna/MediaServerHooks.h"
#include "platform/NetAddress.h"

namespace svx {

class ShareNode;

inline constexpr int DEFAULT_DLNA_PORT = 9200;

struct MediaHttpOptions {
    std::vector<IpAddress> addresses;  // where to listen, network byte order
    int firstPort = DEFAULT_DLNA_PORT;  // the first free port from here up is taken
};

class MediaHttp {
public:
    MediaHttp(ShareNode& node, MediaHttpOptions options, MediaServerHooks hooks);
    ~MediaHttp();
    MediaHttp(const MediaHttp&) = delete;
    MediaHttp& operator=(const MediaHttp&) = delete;

    // Binds and starts serving; false (nothing started) when it cannot bind.
    bool start();
    // Ends serving; the workers are joined. Idempotent.
    void stop();
    // The bound port, 0 before start().
    int port() const;
    // Changes whenever what a browse shows may have changed: a node came or
    // went, a list or a setting that shapes the tree changed. Any thread.
    std::uint32_t systemUpdateId() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace svx
