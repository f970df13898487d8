/*
 * Decides whether a serving node runs its media server and on which addresses, then builds and
 * starts it.
 */
#include "cli/NodeMediaServer.h"

#include <algorithm>

#include "data/NodeSettings.h"
#include "node/ShareNode.h"
#include "platform/Profile.h"

namespace svx {

bool mediaServerWanted(const ServeOptions& o) {
    if (o.noDlna) return false;
    // Any value other than "0" keeps the server on, and a missing key reads as "1".
    return readProfileString(SETTINGS_SECTION, "dlna", "1", o.settingsFile) != "0";
}

std::vector<IpAddress> mediaServerAddresses(const std::vector<IpAddress>& own, const std::vector<IpAddress>& interfaces) {
    std::vector<IpAddress> out;
    for (IpAddress a : own) {
        // Keeps own's order and drops repeats. Example: own {A, B, A, C} with interfaces {A, C}
        // gives {A, C}.
        if (std::find(interfaces.begin(), interfaces.end(), a) == interfaces.end()) continue;
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    return out;
}

std::unique_ptr<MediaServer> startMediaServer(ShareNode& node, const ServeOptions& o) {
    if (!mediaServerWanted(o)) return nullptr;
    MediaServerOptions options;
    options.addresses = mediaServerAddresses(node.ownAddresses(), interfaceAddresses());
    options.nodeDir = o.nodeDir;
    auto server = std::make_unique<MediaServer>(node, options);
    // The server is returned whatever start does; callers learn of a failure from its state.
    server->start();
    return server;
}

}  // namespace svx
