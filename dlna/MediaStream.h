#pragma once
// GET and HEAD /media/KEY/TOKEN on the media server's listener: a shown
// node's track streamed through this node (browse/PeerStream: exact
// ranges, HEAD without the body), with the DLNA headers a player asks for
// (transferMode.dlna.org, contentFeatures.dlna.org).
//
// Threads: a listener worker per stream.
#include <atomic>
#include <string>
#include <string_view>

#include "browse/PeerStream.h"
#include "server/RequestTables.h"

namespace svx {

// The DLNA header lines to add to a track's answer, for the request's
// headers and the track's content type.
std::string dlnaStreamHeaders(const HeaderMap& requestHeaders, std::string_view contentType);

void serveMedia(TcpStream& client, bool headOnly, const HeaderMap& requestHeaders, const PeerTrack& track,
                const std::string& serverHeader, Upstreams& upstreams, const std::atomic<bool>& running);

}  // namespace svx
