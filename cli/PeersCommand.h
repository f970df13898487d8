#pragma once
// selvix-node peers: the nodes a peer knows, with their details.
#include <string>
#include <vector>

namespace svx {

// Runs the command with the arguments after "peers"; returns the exit status.
int runPeers(const std::vector<std::string>& args);

}  // namespace svx
