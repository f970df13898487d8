#pragma once
// The local commands' way to a running node (servers add/remove, playlists
// share/remove): a request file in the folder "requests" of its node
// directory, written whole (renamed into place), which the node sees through
// inotify, answers in NAME.done, and removes. Never the peers' port.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace svx {

// The folder the requests go to.
std::string requestsFolder(const std::string& nodeDir);

// Puts `request` to the node running on `nodeDir` and waits up to `timeout`
// for its answer; nullopt when none came (the request is then withdrawn).
// Thread of the command.
std::optional<std::string> askRunningNode(const std::string& nodeDir, const std::string& request,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Answers each waiting request with `answer(text)` (text at most 1 MiB).
// Answers no client fetched within a minute are removed. Control thread of
// the node.
void answerRequests(const std::string& nodeDir, const std::function<std::string(const std::string&)>& answer);

}  // namespace svx
