/*
 * Talks to one peer for the command-line tools through a BrowserNode that only makes client
 * connections. Small unauthenticated GETs (/details, /nodes) go through getSmallBody. List,
 * track-info and art requests go through withPassword, which reruns an attempt callback on 401
 * with the given, stored or typed password. The passwords each peer accepted and the peers already
 * prompted for live in two maps for the PeerClient's lifetime, so later requests in the same run
 * reuse them without asking again.
 */
#include "cli/PeerClient.h"

#include <cstdio>
#include <filesystem>

#include "client/RegisteredRequest.h"
#include "client/RemoteFetch.h"
#include "client/TrackInfoFetch.h"
#include "node/ServerDetails.h"
#include "data/ListParser.h"
#include "cli/CommandError.h"
#include "cli/PasswordPrompt.h"
#include "data/PasswordStore.h"

namespace svx {

namespace {

// Runs inside the member initialiser, so the folder exists before ShareNode is built; a creation
// error is ignored and the path returned as given.
std::string makeNodeDir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace

BrowserNode::BrowserNode(const std::string& nodeDir) : ShareNode(makeNodeDir(nodeDir), Use::Commands) {}

// Stops the node's threads while the derived object still exists, before the ShareNode base is
// destroyed.
BrowserNode::~BrowserNode() { shutdownThreads(); }

// Only a single space maps to empty; "  " or "" come back unchanged.
std::string emptyFieldAsEmpty(const std::string& field) { return field == " " ? std::string() : field; }

bool looksLikeDetails(const std::string& body) {
    // "0.943:name:count:flag:..." — the version is digits with one dot.
    std::size_t i = 0, dots = 0, digits = 0;
    // Scans up to the first ':', accepting only digits and dots. "0.943:x" passes (4 digits, 1
    // dot), "1.2.3:x" fails on dots, "v1:x" fails at 'v', and a body with no ':' fails because i
    // reaches the end.
    for (; i < body.size() && body[i] != ':'; ++i) {
        if (body[i] == '.')
            ++dots;
        else if (body[i] >= '0' && body[i] <= '9')
            ++digits;
        else
            return false;
    }
    return i < body.size() && digits > 0 && dots <= 1;
}

PeerClient::PeerClient(const std::string& nodeDir) : node_(nodeDir) {}

NodeRecord PeerClient::peerAt(const std::string& host, int port) {
    NodeRecord record;
    record.address = resolveHost(host);
    record.port = port;
    if (record.address == IP_NONE) throw CommandError("cannot resolve " + host);
    return record;
}

// Any Error from open or exchange leaves the status at -1, so callers see it only as "no answer";
// body keeps its old value when the exchange throws.
int PeerClient::getSmallBody(const NodeRecord& record, const char* path, std::string& body) {
    int status = -1;
    try {
        RegisteredRequest request(node_.clientConnections(), record);
        request->open();
        request->setRequestLine(std::string("GET ") + path + " HTTP/1.0");
        body = request->exchange(MAX_PEER_SMALL_BODY);
        status = request->statusCode();
    } catch (const Error&) {
    }
    return status;
}

bool PeerClient::tryReadDetails(NodeRecord& record, std::string* why) {
    std::string body;
    const int status = getSmallBody(record, "/details", body);
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // A negative status means no connection or exchange happened; any other status or a malformed
    // body means something answered that is not a node.
    if (status < 0) return fail("no answer from " + record.describeNode());
    if (status != 200 || !looksLikeDetails(body))
        return fail(record.describeNode() + " is not a Selvix node (its answer to GET /details is not a node's)");
    readServerDetails(body, record);
    // readServerDetails leaves the codec's one-space empty fields, which are normalised here.
    record.name = emptyFieldAsEmpty(record.name);
    record.contact = emptyFieldAsEmpty(record.contact);
    return true;
}

void PeerClient::readDetails(NodeRecord& record) {
    std::string why;
    if (!tryReadDetails(record, &why)) throw CommandError(why);
}

int PeerClient::withPassword(NodeRecord& record, const std::optional<std::string>& given,
                             const std::function<int(const std::optional<std::string>&)>& attempt) {
    const std::string key = record.describeNode();
    std::optional<std::string> stored;
    // A password accepted earlier in this run wins over the passwords file; an empty stored value
    // counts as none.
    if (auto it = accepted_.find(key); it != accepted_.end())
        stored = it->second;
    else if (std::string s = node_.passwords().passwordFor(key); !s.empty())
        stored = s;

    std::optional<std::string> current = given;
    bool storedTried = false;
    // Without --password, the first attempt goes bare unless the record already says a password is
    // needed. Trace for an unknown protected peer: attempt(nullopt) gives 401, then
    // passwordRequired is set and the stored password is tried, and a second 401 leads to the
    // prompt.
    if (!given && record.passwordRequired && stored) {
        current = stored;
        storedTried = true;
    }
    bool typed = false;
    for (;;) {
        int status = attempt(current);
        if (status != 401) {
            if (status == 200 && current) {
                // operator[] inserts "" for a new key, so a first acceptance of a non-empty
                // password counts as changed.
                bool changed = accepted_[key] != *current;
                accepted_[key] = *current;
                // Only a typed, new, non-empty password is written to the store; a store failure
                // is reported but the status still returned.
                if (typed && changed && !current->empty()) {
                    try {
                        node_.passwords().setPassword(key, *current, true);
                    } catch (const Error& e) {
                        std::fprintf(stderr, "selvix-node: the password was not stored: %s\n", e.what());
                    }
                }
            }
            return status;
        }
        record.passwordRequired = true;
        // A password from the command line is the only one ever tried.
        if (given) throw CommandError(key + " refused the password given with --password");
        if (!storedTried && stored) {
            current = stored;
            storedTried = true;
            continue;
        }
        // asked_ survives across calls, so a peer prompted for in an earlier request of this run
        // is not prompted again.
        if (typed || asked_[key]) throw CommandError(key + " refused the password typed");
        asked_[key] = true;
        std::string who = record.name.empty() ? key : record.name + " (" + key + ")";
        auto answer = readPasswordNoEcho("Password for " + who + ": ");
        // nullopt here means standard input is not a terminal or has ended.
        if (!answer) {
            throw CommandError(key + (storedTried ? " refused the stored password" : " asks for a password") +
                               "; give it with --password");
        }
        if (answer->empty()) throw CommandError("no password given for " + key);
        current = answer;
        typed = true;
    }
}

ItemList PeerClient::fetchList(NodeRecord& record, const std::string& playlistId,
                               const std::optional<std::string>& given) {
    std::string body;
    bool answered = false;
    // A failed open returns -1, which withPassword hands back as a non-401 status without
    // retrying.
    int status = withPassword(record, given, [&](const std::optional<std::string>& password) {
        RegisteredRequest request(node_.clientConnections(), record);
        try {
            request->open();
        } catch (const Error&) {
            return -1;
        }
        request->setRequestLine(listRequestLine(playlistId));
        if (password) request->addHeader(basicAuthorizationHeader(*password));
        body = request->exchange(listBodyLimit());
        // Set by each attempt, so it reflects the last one, whose status withPassword returned.
        answered = request->statusCode() >= 0;
        return request->statusCode();
    });
    if (!answered) throw CommandError("no answer from " + record.describeNode());
    // 404 is read as a missing playlist only when one was asked for; for the main list it falls to
    // the generic status error.
    if (status == 404 && !playlistId.empty())
        throw CommandError(record.describeNode() + " has no shared playlist " + playlistId);
    if (status != 200)
        throw CommandError(record.describeNode() + " answered the list request with status " +
                           std::to_string(status));
    ItemList items = parseItemList(body, fetchUrlPrefix(record, ""));
    for (auto& item : items) {
        item.title = emptyFieldAsEmpty(item.title);
        item.artist = emptyFieldAsEmpty(item.artist);
        item.album = emptyFieldAsEmpty(item.album);
    }
    return items;
}

std::optional<TrackInfoMap> PeerClient::fetchTrackInfo(NodeRecord& record,
                                                       const std::optional<std::string>& given) {
    PeerAnswer<TrackInfoMap> answer;
    try {
        withPassword(record, given, [&](const std::optional<std::string>& password) {
            answer = svx::fetchTrackInfo(node_.clientConnections(), record, password);
            return answer.status;
        });
    } catch (const CommandError&) {
        return std::nullopt;  // the list came, so the extension is only extra
    }
    // Any final status other than 200, such as 404 from an older peer, gives nullopt.
    return answer.status == 200 ? std::move(answer.value) : std::nullopt;
}

std::optional<std::string> PeerClient::fetchArt(NodeRecord& record, const std::string& key, int size,
                                                const std::optional<std::string>& given) {
    PeerAnswer<std::string> answer;
    try {
        withPassword(record, given, [&](const std::optional<std::string>& password) {
            answer = svx::fetchArt(node_.clientConnections(), record, key, size, password);
            return answer.status;
        });
    } catch (const CommandError&) {
        return std::nullopt;
    }
    return answer.status == 200 ? std::move(answer.value) : std::nullopt;
}

std::optional<std::string> PeerClient::acceptedPassword(const NodeRecord& record) const {
    auto it = accepted_.find(record.describeNode());
    if (it == accepted_.end()) return std::nullopt;
    return it->second;
}

// Unlike readDetails, no check that the answer looks like a node's; the body goes straight to
// parseNodeList.
std::vector<NodeRecord> PeerClient::fetchNodes(const NodeRecord& record) {
    std::string body;
    const int status = getSmallBody(record, "/nodes", body);
    if (status < 0) throw CommandError("no answer from " + record.describeNode());
    if (status != 200)
        throw CommandError(record.describeNode() + " answered GET /nodes with status " + std::to_string(status));
    return parseNodeList(body);
}

}  // namespace svx
