#include "node/PeerListFetch.h"

#include <exception>
#include <memory>

#include "client/HttpRequest.h"
#include "client/RegisteredRequest.h"
#include "client/RemoteFetch.h"
#include "data/ListParser.h"
#include "data/PasswordStore.h"
#include "platform/Error.h"

namespace svx {

PeerListFetch::PeerListFetch(ClientConnections& connections, PasswordStore& passwords, Wiring wiring)
    : connections_(connections), passwords_(passwords), wiring_(std::move(wiring)) {}

std::string PeerListFetch::credentials(const NodeRecord& node) {
    if (!node.passwordRequired) return "";
    return std::string(BASIC_USER) + ":" + passwords_.passwordFor(node.describeNode()) + "@";
}

TrackList PeerListFetch::fetch(NodeRecord& node, bool noPrompt, const std::string& playlistId) {
    TrackList whole;
    ListLimits limits = receivedListLimits();
    limits.firstPiece = limits.piece = static_cast<std::size_t>(-1);  // one piece
    fetchInPieces(node, noPrompt, playlistId, limits, [&](std::shared_ptr<const TrackList> piece) {
        whole = std::move(const_cast<TrackList&>(*piece));  // the only piece, held by no one else
        return true;
    });
    return whole;
}

ListFetchOutcome PeerListFetch::fetchInPieces(NodeRecord& node, bool noPrompt, const std::string& playlistId,
                                              const ListLimits& limits, const PieceSink& onPiece) {
    ListFetchOutcome outcome;
    outcome.kind = ListFetchOutcome::Kind::NO_ANSWER;
    std::string body;
    bool opened = false;
    for (int attempt = 1; attempt <= LIST_FETCH_ATTEMPTS; ++attempt) {
        RegisteredRequest request(connections_, node.address, node.port);
        try {
            request->open();
        } catch (const StreamError&) {
            // A stopped node opens nothing, and its peers are not at fault.
            if (connections_.closed()) {
                outcome.kind = ListFetchOutcome::Kind::STOPPED;
                break;
            }
            if (!opened) outcome.kind = ListFetchOutcome::Kind::UNREACHABLE;
            // Refused, unreachable or aborted: no retry, and the peer leaves
            // the list; it comes back with its next presence datagram. Not
            // waited for: should the queue be full, the next fetch tries again.
            wiring_.peerUnreachable(node);
            break;
        }
        opened = true;
        request->setRequestLine(listRequestLine(playlistId));
        if (node.passwordRequired)
            request->addHeader(basicAuthorizationHeader(passwords_.passwordFor(node.describeNode())));
        const std::size_t bodyLimit = listBodyLimit();
        body = request->exchange(bodyLimit);
        outcome.status = request->statusCode();
        outcome.bodyCut = body.size() >= bodyLimit;
        outcome.kind = request->succeeded()              ? ListFetchOutcome::Kind::WHOLE
                       : request->statusCode() == 401    ? ListFetchOutcome::Kind::REFUSED
                       : request->statusCode() > 0       ? ListFetchOutcome::Kind::HTTP_ERROR
                                                         : ListFetchOutcome::Kind::NO_ANSWER;

        // Closed under us by stop(): the peer is not at fault, and a retry
        // would only wait on it again.
        if (!request->isOpen()) {
            if (connections_.closed()) outcome.kind = ListFetchOutcome::Kind::STOPPED;
            break;
        }
        if (request->succeeded()) break;
        if (request->statusCode() != 401) continue;
        if (noPrompt) break;
        node.passwordRequired = true;
        // A prompt declined, cancelled or not shown (the plug-in is quitting)
        // is no answer: the stored password stays, and asking again would
        // only bring the prompt back.
        std::optional<std::string> answer = wiring_.askPassword(node);
        if (!answer) break;
        try {
            passwords_.setPassword(node.describeNode(), *answer, true);
        } catch (const StreamError& e) {
            // Kept in memory all the same, so the next attempt still sends it.
            wiring_.logError(std::string("Error saving passwords: ") + e.what());
        }
    }
    if (outcome.kind != ListFetchOutcome::Kind::WHOLE) {
        body.clear();
        body.shrink_to_fit();
        return outcome;
    }
    // Built now, so a password entered during the attempts is in the addresses.
    bool stoppedEarly = false;
    ListParseSummary summary =
        parseTrackListInPieces(body, fetchUrlPrefix(node, credentials(node)), limits,
                               [&](std::shared_ptr<const TrackList> piece) {
                                   if (onPiece(std::move(piece))) return true;
                                   stoppedEarly = true;
                                   return false;
                               });
    outcome.kept = summary.kept;
    outcome.seen = summary.seen;
    outcome.damaged = !summary.whole && !stoppedEarly && !outcome.bodyCut;
    if (stoppedEarly)
        outcome.kind = ListFetchOutcome::Kind::STOPPED;
    else if (summary.kept < summary.seen || outcome.bodyCut || outcome.damaged)
        outcome.kind = ListFetchOutcome::Kind::CUT;
    return outcome;
}

}  // namespace svx
