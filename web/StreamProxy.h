#pragma once
// GET /stream/ADDR:PORT/TOKEN: a peer's track for the page's <audio>
// element, a download, or any player on this machine. The web listener asks
// the peer's /fetch for TOKEN with the password this node stores for it and
// answers exactly the range asked for (closed, open or suffix: a phone's
// "bytes=0-1" gets two bytes); HEAD gets the head alone. No credential of
// the peer is ever in the answer.
//
// Threads: a web worker per stream; Upstreams::closeAll from any thread.
#include <atomic>
#include <optional>
#include <string>

#include "data/NodeRecord.h"
#include "browse/PeerStream.h"
#include "platform/TcpStream.h"
#include "web/WebRequest.h"

namespace svx {

struct StreamTarget {
    NodeRecord peer;
    std::string token;
    std::optional<std::string> password;  // sent when set
    std::string downloadName;             // non-empty: an attachment of this name
};

// Copies one track from the peer to `client`. Errors before the answer's
// head is written are answered with a status (403: the peer wants a
// password it was not given; 502/504: the peer failed or did not answer;
// the peer's 404 and 416 pass through); after it, the connection is cut.
void proxyStream(TcpStream& client, const WebRequest& request, const StreamTarget& target, Upstreams& upstreams,
                 const std::atomic<bool>& running);

}  // namespace svx
