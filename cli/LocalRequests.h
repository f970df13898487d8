#pragma once
// What a running node does for the local commands' requests (see
// node/NodeRequests.h). A request is lines: its first line names the work,
//   servers add HOST | servers remove HOST
//   playlists share, then the playlist's name, then one shared file a line
//   playlists remove ID
// and the answer is "ok" or "error" on its first line, then words for the
// user. Control thread of the node.
#include <string>

namespace svx {

class FolderNode;

std::string answerLocalRequest(FolderNode& node, const std::string& request);

}  // namespace svx
