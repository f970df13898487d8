#pragma once
// Fetching a peer's list or one of its playlists: retries, the password
// prompt on a 401, the passwords kept, and removal of a peer that cannot be
// reached. It knows neither the node nor its queues: it is handed the
// open-request registry, the password store, and the calls below.
//
// Owns nothing but its wiring. Threads: any but the control thread (a fetch
// waits on the peer); stop() ends it by closing the registry.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/ClientConnections.h"
#include "data/ListParser.h"
#include "data/NodeRecord.h"
#include "data/TrackList.h"
#include "node/ListFetchOutcome.h"

namespace svx {

class PasswordStore;

class PeerListFetch {
public:
    struct Wiring {
        // Asks the user for the password of a node; nothing when declined.
        std::function<std::optional<std::string>(const NodeRecord&)> askPassword;
        // A peer that refused the connection: remove it, never waiting.
        std::function<void(const NodeRecord&)> peerUnreachable;
        std::function<void(const std::string&)> logError;
    };
    using PieceSink = std::function<bool(std::shared_ptr<const TrackList>)>;

    PeerListFetch(ClientConnections& connections, PasswordStore& passwords, Wiring wiring);

    // The whole list (or the playlist `playlistId`), in one piece.
    TrackList fetch(NodeRecord& node, bool noPrompt, const std::string& playlistId);
    // As fetch, handing the tracks to `onPiece` in pieces as they are read
    // (false from it stops the parse), within `limits`; says what became of
    // the fetch. Throws std::bad_alloc.
    ListFetchOutcome fetchInPieces(NodeRecord& node, bool noPrompt, const std::string& playlistId,
                                   const ListLimits& limits, const PieceSink& onPiece);
    // "SV:password@" for a node that wants a password, else "".
    std::string credentials(const NodeRecord& node);

private:
    ClientConnections& connections_;
    PasswordStore& passwords_;
    const Wiring wiring_;
};

}  // namespace svx
