#pragma once
// The GENA subscriptions of the media server's services: SUBSCRIBE (new
// and renewed), UNSUBSCRIBE, expiry, and the sequence numbers of each
// subscriber's events.
//
// Bounds: at most `total` subscriptions, `perPeer` of them from one
// address; a full table answers 503. Durations are what the subscriber
// asked for, within [minSeconds, maxSeconds]. The callback must name the
// subscriber's own address: events are never sent to a third party.
//
// Threads: every member may be called from any thread (one mutex, never
// held while anything is sent).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dlna/MediaServerHooks.h"

namespace svx {

struct SubscriptionLimits {
    std::size_t total = 64;
    std::size_t perPeer = 8;
    int minSeconds = 10;
    int maxSeconds = 1800;
};

// Where one event goes, and with which SEQ.
struct EventDelivery {
    std::string sid;          // "uuid:..."
    std::string servicePath;  // the event path subscribed to
    IpAddress address = 0;    // the callback's, network byte order
    int port = 80;
    std::string callbackPath; // begins with '/'
    std::uint32_t seq = 0;
};

// A callback URL the subscriber gave, once checked.
struct CallbackUrl {
    IpAddress address = 0;
    int port = 80;
    std::string path;
};

// The first URL of a CALLBACK header ("<URL><URL>...") that is plain
// http://A.B.C.D[:PORT]/PATH with A.B.C.D equal to `peer` and a path of
// printable characters; nullopt when there is none.
std::optional<CallbackUrl> acceptableCallback(std::string_view header, IpAddress peer);

// The seconds a TIMEOUT header asks for ("Second-N", "infinite"), made to fit
// the limits; `maxSeconds` when it is absent or unreadable.
int grantedSeconds(std::string_view header, const SubscriptionLimits& limits);

class EventSubscriptions {
public:
    EventSubscriptions(std::vector<std::string> eventPaths, SubscriptionLimits limits,
                       std::function<std::string()> newSid);

    // Answers a SUBSCRIBE or UNSUBSCRIBE at `nowSeconds` (a steady clock).
    // A new subscription also gives the delivery of its initial event (SEQ 0)
    // in `initial`, to be sent after the answer.
    EventAnswer handle(const EventRequest& request, std::int64_t nowSeconds,
                       std::optional<EventDelivery>* initial = nullptr);
    // Drops the subscriptions that have expired by `nowSeconds`; how many.
    std::size_t expire(std::int64_t nowSeconds);
    // An event of `servicePath` for every live subscription of it, each
    // with its next SEQ (after 4294967295 comes 1).
    std::vector<EventDelivery> nextEvents(std::string_view servicePath, std::int64_t nowSeconds);
    std::size_t size() const;

private:
    struct Subscription {
        std::string servicePath;
        IpAddress peer = 0;
        CallbackUrl callback;
        std::int64_t expires = 0;
        std::uint32_t nextSeq = 0;
    };
    void expireLocked(std::int64_t nowSeconds);

    const std::vector<std::string> eventPaths_;
    const SubscriptionLimits limits_;
    const std::function<std::string()> newSid_;
    mutable std::mutex mutex_;
    std::map<std::string, Subscription> bySid_;  // guarded by mutex_
};

}  // namespace svx
