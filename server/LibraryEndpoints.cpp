#include "server/LibraryEndpoints.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/NodeRecord.h"
#include "server/ServedNode.h"
#include "data/FieldCodec.h"
#include "platform/JobQueue.h"
#include "platform/NetAddress.h"
#include "platform/ServedFile.h"
#include "platform/Stream.h"
#include "server/AccessControl.h"
#include "data/Base64.h"
#include "server/HttpAnswers.h"

namespace svx {

namespace {

void writeOkHead(RequestContext& request) {
    request.connection.writeLine(STATUS_OK);
    request.connection.writeLine(SERVER_LINE);
    request.connection.writeLine(CONNECTION_CLOSE);
}

// One token of the details body: the text and its ':'.
void appendToken(std::string& body, std::string_view token) {
    body += token;
    body += ':';
}

std::string buildDetails(ServedNode& node) {
    auto settings = node.settings();
    const std::string& name = settings->friendlyname.empty() ? node.hostName() : settings->friendlyname;
    const bool showContact = settings->passwordEnabled && !settings->contact.empty();
    std::vector<SharedPlaylist> playlists = node.sharedPlaylists();

    std::string body;
    appendToken(body, percentEncode(PROTOCOL_VERSION, DETAILS_ENCODE_BUFFER));
    appendToken(body, percentEncode(name, DETAILS_ENCODE_BUFFER));
    appendToken(body, std::to_string(settings->trackcount));
    appendToken(body, settings->passwordEnabled ? "1" : "0");
    appendToken(body, percentEncode(showContact ? settings->contact : " ", DETAILS_ENCODE_BUFFER));
    appendToken(body, std::to_string(playlists.size()));
    for (const SharedPlaylist& playlist : playlists) {
        // With line breaks, as peers have always received long names.
        appendToken(body, base64Encode(playlist.name));
        appendToken(body, playlist.id);
    }
    return body;
}

// Reads what the client sends until it closes its side. Throws StreamError
// past MAX_NODE_LIST_BODY bytes or when the connection fails.
std::string readPostedBody(RequestContext& request) {
    std::string body;
    char block[16 * 1024];
    while (request.live()) {
        std::size_t n = request.connection.read(block, sizeof block);
        if (n == 0) break;
        if (body.size() + n > MAX_NODE_LIST_BODY) throw StreamError("node list over 1 MiB");
        body.append(block, n);
    }
    return body;
}

// The node list's "ADDRESS:PORT:" pairs as texts, before any name is
// resolved. Throws StreamError for a token over NODE_LIST_TOKEN_LIMIT bytes
// or more than MAX_NODE_LIST_ENTRIES pairs.
std::vector<std::pair<std::string, std::string>> splitNodeList(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> entries;
    MemoryInStream in(body);
    while (!in.atEnd()) {
        if (entries.size() == MAX_NODE_LIST_ENTRIES) throw StreamError("node list over 10000 entries");
        std::string address = in.token(FIELD_SET, NODE_LIST_TOKEN_LIMIT);
        in.skip(SEPARATOR_SET);
        std::string port = in.token(FIELD_SET, NODE_LIST_TOKEN_LIMIT);
        in.skip(SEPARATOR_SET);
        entries.emplace_back(std::move(address), std::move(port));
    }
    return entries;
}

}  // namespace

void serveList(RequestContext& request, const HeaderMap& headers) {
    if (!checkAuthorization(request, headers)) return;
    try {
        // Opened before the head, so that a shortage of descriptors can
        // still be answered as one.
        std::unique_ptr<ServedFile> list;
        std::string failure;
        try {
            list = std::make_unique<ServedFile>(request.node.listFilePath());
        } catch (const NoDescriptorLeft&) {
            request.node.logError("Error in serving list: no descriptor left for a file");
            writeUnavailable(request);
            return;
        } catch (const StreamError& e) {
            failure = e.what();
        }
        writeOkHead(request);
        request.connection.writeLine(CONTENT_TYPE_OCTETS);
        request.connection.writeLine("");
        if (!list) throw StreamError(failure);
        std::uint64_t size = list->size();
        request.fileBody = FileBody{std::move(list), 0, size};
    } catch (const std::exception& e) {
        if (request.running.load()) request.node.logError(std::string("Error in serving list: ") + e.what());
    }
}

void serveDetails(RequestContext& request) {
    writeOkHead(request);
    request.connection.writeLine(CONTENT_TYPE_OCTETS);
    std::string body = buildDetails(request.node);
    request.connection.writeLine("");
    request.connection.write(body);
    request.connection.flush();
}

void serveNodeList(RequestContext& request) {
    try {
        writeOkHead(request);
        std::string body = request.node.buildKnownNodesList(request.connection.peerAddress());
        request.connection.writeLine("Content-Length: " + std::to_string(body.size()));
        request.connection.writeLine(CONTENT_TYPE_OCTETS);
        request.connection.writeLine("");
        copyBody(request, body);
    } catch (const std::exception& e) {
        request.node.logError(std::string("Error in do KnownNodes: ") + e.what());
    }
}

void receiveNodeList(RequestContext& request) {
    try {
        std::string body = readPostedBody(request);
        // An empty list still tells us of the poster: a new node knows nobody
        // yet, and without this the first node it contacts would never learn it.
        auto entries = splitNodeList(body);
        std::vector<NodeRecord> received;
        for (const auto& [addressText, portText] : entries) {
            if (!request.running.load()) return;  // name lookups may be slow; a stop wins
            NodeRecord record;
            record.address = resolveHost(addressText);
            record.port = std::atoi(portText.c_str());
            record.origin = ORIGIN_NODE_LIST;
            if (record.address != IP_NONE) received.push_back(std::move(record));
        }
        if (!request.running.load()) return;
        // The poster's own server port is not in the request; assume the usual one.
        NodeRecord poster;
        poster.address = request.connection.peerAddress();
        poster.port = MANUAL_SERVER_PORT;
        poster.origin = ORIGIN_NODE_LIST;
        received.push_back(std::move(poster));
        // Never waits: a worker must not hang on the refresh queue.
        request.node.queueReceivedNodes(request.connection.peerAddress(), std::move(received));
    } catch (const std::exception& e) {
        request.node.logError(std::string("Error in known nodes fetch: ") + e.what());
    }
}

void servePlaylist(RequestContext& request, const QueryParams& params) {
    const std::string* id = params.find("id");
    if (id) {
        for (const SharedPlaylist& playlist : request.node.sharedPlaylists()) {
            if (playlist.id != *id) continue;
            try {
                std::string content = request.node.loadPlaylistContent(playlist.id);
                writeOkHead(request);
                request.connection.writeLine("Content-Type: text/html");
                request.connection.writeLine("");
                copyBody(request, content);
                return;
            } catch (const std::exception& e) {
                request.node.logError(std::string("Error in serving list: ") + e.what());
            }
        }
    }
    writeNotFound(request);
}

}  // namespace svx
