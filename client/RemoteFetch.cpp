// Fetching a peer's list or one of its playlists, with retries, the password
// prompt on a 401, and removal of a peer that cannot be reached.
#include "client/RemoteFetch.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "client/HttpRequest.h"
#include "client/RegisteredRequest.h"
#include "core/ShareNode.h"
#include "data/Compression.h"
#include "data/ListParser.h"
#include "platform/Error.h"
#include "server/Base64.h"
#include "server/PasswordStore.h"

namespace svx {

namespace {

std::atomic<std::size_t> listBodyLimitBytes{MAX_LIST_TEXT};

bool visibleAscii(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

std::string listRequestLine(const std::string& playlistId) {
    if (playlistId.empty()) return "GET /list HTTP/1.0";
    std::string line = "GET /playlist?id=";
    for (unsigned char c : playlistId) {
        if (visibleAscii(c)) {
            line += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            line += escape;
        }
    }
    return line + " HTTP/1.0";
}

std::string basicAuthorizationHeader(const std::string& password) {
    // One line: the encoder's line breaks would end the header early.
    return "Authorization: Basic " + base64Encode(std::string(BASIC_USER) + ":" + password, false);
}

std::string fetchUrlPrefix(const NodeRecord& node, const std::string& credentials) {
    return "http://" + credentials + node.describeNode() + "/fetch?fn=";
}

std::size_t listBodyLimit() { return listBodyLimitBytes.load(); }
void setListBodyLimitForTesting(std::size_t limit) { listBodyLimitBytes.store(limit); }
void restoreListBodyLimit() { listBodyLimitBytes.store(MAX_LIST_TEXT); }

std::string ShareNode::buildCredentials(const NodeRecord& node) {
    if (!node.passwordRequired) return "";
    return std::string(BASIC_USER) + ":" + passwords().passwordFor(node.describeNode()) + "@";
}

TrackList ShareNode::fetchNodeList(NodeRecord& node, bool noPrompt, const std::string& playlistId) {
    std::string body;
    for (int attempt = 1; attempt <= LIST_FETCH_ATTEMPTS; ++attempt) {
        RegisteredRequest request(*this, node.address, node.port);
        try {
            request->open();
        } catch (const StreamError&) {
            // A stopped node opens nothing, and its peers are not at fault.
            if (clientConnectionsClosed()) break;
            // Refused, unreachable or aborted: no retry, and the peer leaves
            // the list; it comes back with its next presence datagram. Not
            // waited for: should the queue be full, the next fetch tries again.
            nodeQueue().tryPost(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE, node));
            break;
        }
        request->setRequestLine(listRequestLine(playlistId));
        if (node.passwordRequired)
            request->addHeader(basicAuthorizationHeader(passwords().passwordFor(node.describeNode())));
        body = request->exchange(listBodyLimit());

        // Closed under us by stop(): the peer is not at fault, and a retry
        // would only wait on it again.
        if (!request->isOpen()) break;
        if (request->succeeded()) break;
        if (request->statusCode() != 401) continue;
        if (noPrompt) break;
        node.passwordRequired = true;
        // A prompt declined, cancelled or not shown (the plug-in is quitting)
        // is no answer: the stored password stays, and asking again would
        // only bring the prompt back.
        std::optional<std::string> answer = askPassword(node);
        if (!answer) break;
        try {
            passwords().setPassword(node.describeNode(), *answer, true);
        } catch (const StreamError& e) {
            // Kept in memory all the same, so the next attempt still sends it.
            logError(std::string("Error saving passwords: ") + e.what());
        }
    }
    // Built now, so a password entered during the attempts is in the addresses.
    return parseTrackList(body, fetchUrlPrefix(node, buildCredentials(node)));
}

}  // namespace svx
