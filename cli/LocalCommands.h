#pragma once
// The commands about the user's own node, found through its node directory:
// status, servers list|add|remove, playlists list|share|remove. Changes go to
// a running node as requests (node/NodeRequests.h), which take effect at
// once; with no node running, servers are changed in the node directory's
// file under the node's lock.
#include <string>
#include <vector>

namespace svx {

// Each runs the command with the arguments after its name; returns the exit
// status. Main thread of the command.
int runStatus(const std::vector<std::string>& args);
int runServers(const std::vector<std::string>& args);
int runPlaylists(const std::vector<std::string>& args);

// The local node's web page address from its status file
// ("http://ADDR:PORT/"), or "" when it has written none.
std::string localWebAddress(const std::string& nodeDir);

}  // namespace svx
