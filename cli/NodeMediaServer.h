#pragma once
// The media server of a serving node: whether it runs (on unless --no-dlna
// or dlna=0 in the settings), and where: on the addresses the node
// multicasts from that are on this machine's interfaces.
//
// Threads: the control thread.
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "dlna/MediaServer.h"

namespace svx {

class ShareNode;

// False for --no-dlna or dlna=0 in the settings file.
bool mediaServerWanted(const ServeOptions& options);

// `own` (the node's addresses) without those no interface of this machine
// has (a host name may resolve elsewhere), in order, each once.
std::vector<IpAddress> mediaServerAddresses(const std::vector<IpAddress>& own,
                                            const std::vector<IpAddress>& interfaces);

// Makes and starts the node's media server; null when it is not wanted.
// It is returned also when it failed to start: its stateText says why.
std::unique_ptr<MediaServer> startMediaServer(ShareNode& node, const ServeOptions& options);

}  // namespace svx
