#pragma once
// The node's UPnP media server, as its host creates it: the HTTP listener
// with its content (MediaHttp), the SSDP responder, the description
// documents and the GENA subscriptions with their notifier, wired together
// and started and stopped as one. Its name is "Selvix Vorov (NAME)" with
// the node's friendly name; its UUID stays the same across restarts (kept in
// the node directory).
//
// Threads: construct, start(), stop() and destroy on the node's control
// thread; the accessors from any thread. The node must outlive it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dlna/EventSubscriptions.h"
#include "dlna/MediaHttp.h"
#include "dlna/SsdpMessage.h"
#include "dlna/SsdpRateLimit.h"
#include "platform/NetAddress.h"

namespace svx {

class ShareNode;

struct MediaServerOptions {
    std::vector<IpAddress> addresses;  // where to listen and announce; network byte order
    int firstPort = DEFAULT_DLNA_PORT; // the listener takes the first free port from here up
    std::string nodeDir;               // keeps the UUID
    int ssdpPort = SSDP_PORT;
    int maxAge = 1800;                 // seconds an announcement holds
    SsdpRateLimits ssdpLimits;
    SubscriptionLimits subscriptions;
};

// "Selvix Vorov (NAME)", cut at a character so that it stays within 64
// characters, as control points show names.
std::string mediaServerName(std::string_view nodeName);

class MediaServer {
public:
    MediaServer(ShareNode& node, MediaServerOptions options);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Starts listening, announcing and eventing. False when it could not
    // (no free port, the SSDP port refused): nothing runs then, and
    // stateText() says why.
    bool start();
    // Says goodbye on SSDP and ends everything. Idempotent; the server is
    // not started again afterwards (a host makes a new one).
    void stop();

    enum class State { Stopped, Running, Failed };
    State state() const;
    // For the log, `status` and the page: "on at http://A:P/description.xml, ...",
    // "off", or "failed: <reason>".
    std::string stateText() const;
    const std::string& name() const { return name_; }
    const std::string& uuid() const { return uuid_; }
    // The listener's port, 0 when not running.
    int port() const;
    // The description's URL on each address, empty when not running.
    std::vector<std::string> locations() const;

    struct Parts;

private:
    const MediaServerOptions options_;
    const std::string name_;
    const std::string uuid_;
    mutable std::mutex stateMutex_;
    State state_ = State::Stopped;  // guarded by stateMutex_
    std::string problem_;            // guarded by stateMutex_
    std::unique_ptr<Parts> parts_;   // last: its threads use the above
};

}  // namespace svx
