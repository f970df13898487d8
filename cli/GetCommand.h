#pragma once
// selvix-node get: downloads a track from a play URL, resuming a partial file.
#include <string>
#include <vector>

namespace svx {

// Runs the command with the arguments after "get"; returns the exit status.
int runGet(const std::vector<std::string>& args);

}  // namespace svx
