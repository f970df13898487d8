#pragma once
// selvix-node m3u: a peer's tracks (all, a search's, an album's or a shared
// playlist's) as an extended M3U of play URLs that any player can open.
#include <string>
#include <vector>

#include "data/MediaItem.h"
#include "data/TrackInfo.h"

namespace svx {

// The playlist text: "#EXTM3U", then for each item "#EXTINF:-1,Artist -
// Title" and its URL. For a peer that asks for a password, `proxy` is the
// local node's web address ("http://127.0.0.1:9080/") and each URL is
// PROXY + "stream/ADDR:PORT/TOKEN", through which the node plays it with the
// stored password; otherwise the item's own play URL, which carries no
// password. Texts that are not UTF-8 are read as Latin-1. Pure; any thread.
// Each #EXTINF carries the track's length from `info` in whole seconds, or
// -1 where it is not known (a peer that tells no lengths).
std::string m3uText(const ItemList& items, const std::string& peerAddress, const std::string& proxy,
                    const TrackInfoMap& info = {});

// Runs the command with the arguments after "m3u"; returns the exit status.
// Main thread of the command.
int runM3u(const std::vector<std::string>& args);

}  // namespace svx
