#pragma once
// One known node: where it is, what it said about itself in its details, and
// how this node learned of it. A plain value; copies are deep.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/NetAddress.h"

namespace svx {

enum NodeOrigin : std::int32_t {
    ORIGIN_BROADCAST = 0,  // a presence datagram
    ORIGIN_NODE_LIST = 1,  // an entry of a peer's node list, or the peer that posted it
    ORIGIN_MANUAL = 2,     // a manual server check
};

// A shared playlist as a peer announces it in its details.
struct PlaylistRef {
    std::string id;
    std::string name;
    bool operator==(const PlaylistRef&) const = default;
};

struct NodeRecord {
    std::int32_t port = 0;
    std::int32_t trackCount = 0;
    std::int64_t lastSeen = 0;  // seconds since 1970 on the node's clock
    std::string name;
    std::string contact;
    std::string version;
    IpAddress address = 0;
    std::int32_t origin = ORIGIN_BROADCAST;
    bool passwordRequired = false;
    std::vector<PlaylistRef> playlists;

    // "a.b.c.d:port", the key of the passwords store and of fetch URLs.
    std::string describeNode() const;
};

// Same address and port; nothing else is compared.
inline bool sameNode(const NodeRecord& a, const NodeRecord& b) {
    return a.address == b.address && a.port == b.port;
}

}  // namespace svx
