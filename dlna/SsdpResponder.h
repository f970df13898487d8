#pragma once
// The SSDP half of the media server: announces the device when it starts
// (twice, as datagrams get lost) and again well within max-age, answers
// searches spread over their MX, and says goodbye when it stops.
//
// Bounds: each source address earns only so many answers a second
// (SsdpRateLimit), answers waiting for their moment are at most
// `maxPending`, and a datagram is read at most 2 KiB deep.
//
// Threads: construct, start(), stop() and destroy on one control thread;
// the counters from any thread. One thread of its own answers and
// announces while it runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dlna/SsdpMessage.h"
#include "dlna/SsdpRateLimit.h"
#include "platform/NetAddress.h"

namespace svx {

struct SsdpResponderConfig {
    SsdpIdentity identity;
    // Where the description is served (and where the group is joined): the
    // LOCATION of an answer is the one the asker's datagram arrived on.
    std::vector<IpAddress> addresses;
    int httpPort = 0;
    std::string descriptionPath = "/description.xml";
    std::string server;  // the SERVER header
    int maxAge = 1800;
    std::uint32_t bootId = 1;
    std::uint32_t configId = 1;
    SsdpRateLimits limits;
    std::size_t maxPending = 512;
    int port = SSDP_PORT;
};

class SsdpResponder {
public:
    explicit SsdpResponder(SsdpResponderConfig config);
    ~SsdpResponder();
    SsdpResponder(const SsdpResponder&) = delete;
    SsdpResponder& operator=(const SsdpResponder&) = delete;

    // Binds the socket and starts announcing and answering. Throws
    // StreamError when the socket cannot be made; nothing runs then.
    void start();
    // Ends the thread, then sends ssdp:byebye for every target from every
    // address. Idempotent; the destructor calls it.
    void stop();

    // Answers sent, and searches or answers dropped by the limits.
    std::uint64_t answersSent() const { return answersSent_.load(); }
    std::uint64_t answersRefused() const { return answersRefused_.load(); }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<std::uint64_t> answersSent_{0};
    std::atomic<std::uint64_t> answersRefused_{0};
};

// The LOCATION of the description as seen from `local`.
std::string descriptionUrl(IpAddress local, int port, const std::string& path);

}  // namespace svx
