#pragma once
// The client side of our own nodes' extension beyond the list: what a peer
// knows of its tracks (GET /trackinfo) and its covers' thumbnails (GET /art).
// For the command line, the web page's proxy and the media server alike.
//
// A peer that answers 404 is an older node (or one with the extension
// switched off): its tracks are shown as today, without numbers, lengths or
// covers. Nothing here retries or asks for a password: a 401 comes back as
// such, for the caller's own password rules (say, PeerClient::withPassword).
//
// Threads: any thread; each call opens its own connection, registered in
// `registry` so that the node's stop aborts it.
#include <cstddef>
#include <optional>
#include <string>

#include "client/ClientConnections.h"
#include "data/NodeRecord.h"
#include "data/TrackInfo.h"

namespace svx {

// Bounds of what a peer can make us hold: the compressed body, the tracks
// kept from it, and a thumbnail.
inline constexpr std::size_t MAX_TRACK_INFO_BODY = 32u << 20;
inline constexpr std::size_t MAX_TRACK_INFO_ENTRIES = 1'000'000;
inline constexpr std::size_t MAX_ART_BODY = 1u << 20;

template <typename T>
struct PeerAnswer {
    // The HTTP status; -1 when no answer came. 404: an older peer.
    int status = -1;
    // With a 200 that reads as what was asked for; else nullopt.
    std::optional<T> value;
};

// GET /trackinfo of `peer`, presenting `password` when given.
PeerAnswer<TrackInfoMap> fetchTrackInfo(ClientConnections& registry, const NodeRecord& peer,
                                        const std::optional<std::string>& password, int timeoutMs = 0);

// GET /art?id=KEY&size=SIZE of `peer`: the JPEG thumbnail. A key that
// isArtKey refuses, or a size other than ART_SMALL or ART_LARGE, is not
// asked for (status 404). A body that is not a JPEG is no value.
PeerAnswer<std::string> fetchArt(ClientConnections& registry, const NodeRecord& peer, const std::string& key,
                                 int size, const std::optional<std::string>& password, int timeoutMs = 0);

// The token of a track by its play URL ("...fetch?fn=TOKEN"): the key of
// a TrackInfoMap. "" when the URL holds none.
std::string trackTokenOf(const std::string& location);

}  // namespace svx
