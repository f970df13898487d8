#pragma once
// One small GET to a peer on behalf of the page (its track details, a
// cover): the peer's password when it wants one, a bounded body, and a
// deadline for the whole answer, so a peer that trickles or never ends
// cannot hold a web worker. The connection is registered with the
// listener's upstreams, so a stop cuts it.
//
// Threads: a web worker per request.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "data/NodeRecord.h"
#include "web/StreamProxy.h"

namespace svx {

struct PeerGetLimits {
    std::size_t maxBody = 1u << 20;
    std::chrono::milliseconds deadline{10000};  // the whole answer
    int connectMs = 3000;
    int idleMs = 5000;  // no byte for this long ends it
};

struct PeerAnswer {
    // 0: no answer (unreachable, timed out, cut, over the limit, stopping).
    int status = 0;
    std::string contentType;
    std::string body;
};

// GET `target` (path and query, plain ASCII) from `peer`.
PeerAnswer peerGet(const NodeRecord& peer, const std::string& target, const std::optional<std::string>& password,
                   const PeerGetLimits& limits, Upstreams& upstreams, const std::atomic<bool>& running);

}  // namespace svx
