#pragma once
// One peer as the user's commands (browse, get, peers) talk to it: its
// details, its lists, and the password it asks for.
//
// Passwords: one given on the command line is the only one tried; else the
// stored one (or the networkPassword setting), then, on a terminal, one
// typed at a prompt, asked at most once per peer in a run. A typed password
// is stored once the peer took it; an empty one never is. A password the
// peer refuses is a CommandError.
//
// Threads: the main thread of a command.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "data/TrackInfo.h"
#include "node/ShareNode.h"

namespace svx {

// A node that only fetches: it shares nothing, and never starts its server.
class BrowserNode : public ShareNode {
public:
    explicit BrowserNode(const std::string& nodeDir);
    ~BrowserNode() override;
    void refreshLocalMedia() override {}
};

class PeerClient {
public:
    // nodeDir: where the passwords file is (created when missing).
    explicit PeerClient(const std::string& nodeDir);

    // The peer at host:port. Throws CommandError when the name does not resolve.
    static NodeRecord peerAt(const std::string& host, int port);

    // Fills the record from the peer's details. Throws CommandError when the
    // peer does not answer, or answers as something other than a node.
    void readDetails(NodeRecord& record);
    // As readDetails; false instead of an exception.
    bool tryReadDetails(NodeRecord& record, std::string* why = nullptr);

    // The peer's list, or one of its shared playlists, with locations that
    // carry no credentials. Throws CommandError when the list cannot be had.
    ItemList fetchList(NodeRecord& record, const std::string& playlistId,
                       const std::optional<std::string>& givenPassword);

    // The password the peer took in this run (nullopt: none was needed or
    // none has been tried yet).
    std::optional<std::string> acceptedPassword(const NodeRecord& record) const;

    // What the peer knows of its tracks beyond the list (client/TrackInfoFetch.h),
    // with the password rules above. nullopt for an older peer (404) and for
    // any failure: its tracks are then shown as today. Call after fetchList.
    std::optional<TrackInfoMap> fetchTrackInfo(NodeRecord& record, const std::optional<std::string>& givenPassword);
    // A cover's thumbnail (JPEG) from the peer; nullopt when there is none.
    std::optional<std::string> fetchArt(NodeRecord& record, const std::string& key, int size,
                                        const std::optional<std::string>& givenPassword);

    // The peer's node list (GET /nodes). Throws CommandError.
    std::vector<NodeRecord> fetchNodes(const NodeRecord& record);

    // Runs `attempt` with the password to present (nullopt: none) until it
    // returns something other than 401, choosing passwords as described
    // above; returns that last status.
    int withPassword(NodeRecord& record, const std::optional<std::string>& givenPassword,
                     const std::function<int(const std::optional<std::string>&)>& attempt);

private:
    // GET `path` of the peer, its body (up to MAX_PEER_SMALL_BODY) into
    // `body`; the status, or -1 when no answer came.
    int getSmallBody(const NodeRecord& record, const char* path, std::string& body);

    BrowserNode node_;
    std::map<std::string, std::string> accepted_;  // peer key → the password it took in this run
    std::map<std::string, bool> asked_;            // peer keys already prompted for
};

// Texts a peer sends for an empty field: the list codec writes an empty
// field as one space.
std::string emptyFieldAsEmpty(const std::string& field);

// True when a details body reads as a node's: a version number, then the
// other fields.
bool looksLikeDetails(const std::string& body);

}  // namespace svx
