// The page's API: nodes, lists (a window of rows, searched and sorted here),
// passwords, this node, and the streams of tracks.
#include <algorithm>
#include <cstdlib>

#include "client/RemoteFetch.h"
#include "data/ListParser.h"
#include "platform/Stream.h"
#include "data/PasswordStore.h"
#include "web/Json.h"
#include "web/WebServerImpl.h"

namespace svx {

namespace {

const char* const SELF_KEY = "self";
const char* const ALL_KEY = "all";

// Reads a count from the query. Only up to 12 decimal digits are taken, which strtoull cannot
// overflow, and the result is capped at `most`. An empty, signed or non-numeric value gives
// `fallback`: with most 200, "500" gives 200 and "-1" gives the fallback.
std::size_t numberParam(const WebRequest& r, const std::string& name, std::size_t fallback, std::size_t most) {
    std::string v = r.param(name);
    if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::min<std::size_t>(std::strtoull(v.c_str(), nullptr, 10), most);
}

// Writes a "playlists" key and array, so it must be called inside an open object.
void writePlaylists(JsonWriter& j, const std::vector<PlaylistRef>& playlists) {
    j.key("playlists").beginArray();
    for (const PlaylistRef& p : playlists) j.beginObject().key("id").value(p.id).key("name").value(p.name).endObject();
    j.endArray();
}

// A sentence for each failed kind, a count for a cut list, and an empty text for a whole one, so a
// whole list carries no note.
std::string outcomeText(const ListFetchOutcome& o, const std::string& name) {
    using K = ListFetchOutcome::Kind;
    switch (o.kind) {
        case K::UNREACHABLE: return "Could not reach " + name;
        case K::REFUSED: return name + " did not accept the password";
        case K::HTTP_ERROR: return name + " refused the list (HTTP " + std::to_string(o.status) + ")";
        case K::NO_ANSWER: return name + " did not answer";
        case K::STOPPED: return "The node is stopping";
        case K::CUT:
            // A damaged list reports only the rows kept; a list cut at a limit reports kept
            // against seen, as in "Showing 500 of 800 tracks".
            return o.damaged ? name + " sent a damaged list: showing " + std::to_string(o.kept) + " tracks"
                             : "Showing " + std::to_string(o.kept) + " of " + std::to_string(o.seen) + " tracks";
        case K::WHOLE: return "";
    }
    return "";
}

}  // namespace

// Cuts to MAX_SHOWN_TEXT bytes without splitting a UTF-8 character: while the first dropped byte
// is a continuation byte (10xxxxxx), the cut moves back, at most four places. If a three-byte
// character starts one byte before the limit, the cut steps back once onto its lead byte and drops
// it whole.
std::string_view shownText(std::string_view text) {
    if (text.size() <= MAX_SHOWN_TEXT) return text;
    std::size_t end = MAX_SHOWN_TEXT;
    while (end > MAX_SHOWN_TEXT - 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "self" is built from this node's settings and loopback address and fails while the node has no
// server port; any other key is looked up in the book after refreshing it from the known nodes.
bool WebServer::Impl::recordOf(const std::string& key, NodeRecord& out) {
    if (key == SELF_KEY) {
        out = NodeRecord{};
        out.address = loopbackAddress();
        out.port = node.serverPort();
        out.name = node.settings()->friendlyname;
        auto s = node.settings();
        out.passwordRequired = s->passwordEnabled;
        return out.port > 0;
    }
    book.update(node.knownNodes());
    return book.find(key, out);
}

// The piece callback returns whether the listener is still answering, so a stop ends the
// reception. A refused password becomes the PASSWORD status, a whole or cut list becomes READY
// with its note, and every other outcome becomes an error message.
ListResult WebServer::Impl::fetchOne(const std::string& key, const std::string& playlist) {
    ListResult result;
    NodeRecord record;
    if (!recordOf(key, record)) {
        result.message = "No such node";
        return result;
    }
    if (key == SELF_KEY) return ownList(record, playlist);
    auto list = std::make_shared<BrowseList>();
    std::vector<std::shared_ptr<const TrackList>> pieces;
    ListFetchOutcome outcome = node.fetchNodeListInPieces(
        record, true, playlist, receivedListLimits(), [&](std::shared_ptr<const TrackList> piece) {
            pieces.push_back(std::move(piece));
            return answering.load();
        });
    if (outcome.kind == ListFetchOutcome::Kind::REFUSED) {
        result.status = ListResult::Status::PASSWORD;
        result.message = (record.name.empty() ? key : record.name) + " asks for a password";
        return result;
    }
    if (outcome.kind != ListFetchOutcome::Kind::WHOLE && outcome.kind != ListFetchOutcome::Kind::CUT) {
        result.message = outcomeText(outcome, record.name.empty() ? key : record.name);
        return result;
    }
    auto info = trackInfoOf(key, record, pieces);
    for (auto& piece : pieces) list->add({key, record.name, std::move(piece), info});
    result.status = ListResult::Status::READY;
    result.list = list;
    result.message = outcomeText(outcome, record.name);
    return result;
}

// The shared list comes from the list file, whose read failure is the only error here; a playlist
// comes from its stored content. Every parsed piece is kept.
ListResult WebServer::Impl::ownList(const NodeRecord& self, const std::string& playlist) {
    // This node's list as it publishes it, read from its own files: no
    // request to itself, no password of its own anywhere.
    ListResult result;
    std::string body;
    if (playlist.empty()) {
        try {
            body = readFile(node.listFilePath());
        } catch (const StreamError& e) {
            result.message = std::string("This node's list cannot be read: ") + e.what();
            return result;
        }
    } else {
        body = node.loadPlaylistContent(playlist);
    }
    auto list = std::make_shared<BrowseList>();
    std::vector<std::shared_ptr<const TrackList>> pieces;
    parseTrackListInPieces(body, "", receivedListLimits(), [&](std::shared_ptr<const TrackList> piece) {
        pieces.push_back(std::move(piece));
        return true;
    });
    auto info = trackInfoOf(SELF_KEY, self, pieces);
    for (auto& piece : pieces) list->add({SELF_KEY, self.name, std::move(piece), info});
    result.status = ListResult::Status::READY;
    result.list = list;
    return result;
}

// This node is first, when the settings include it and it has a port, then each known node. A node
// that fails adds its message to the notes, joined by "; ". Duplicates are dropped unless
// ignoreDuplicateRemoteItems is set.
ListResult WebServer::Impl::superList(bool fresh) {
    // Each node's list comes through the cache; the combined rows refer to
    // the same tracks.
    std::vector<std::string> keys;
    if (node.settings()->selfInSuperList && node.serverPort() > 0) keys.push_back(SELF_KEY);
    for (const NodeRecord& r : node.knownNodes()) keys.push_back(r.describeNode());
    const bool dropDuplicates = !node.settings()->ignoreDuplicateRemoteItems;
    auto all = std::make_shared<BrowseList>();
    std::string notes;
    std::size_t left = 0;
    for (const std::string& key : keys) {
        // The same cache entries serve the single-node views, so one fetch of a node's list feeds
        // both.
        ListResult one = cache.get("list " + key, [&] { return fetchOne(key, ""); }, fresh);
        if (one.status != ListResult::Status::READY) {
            notes += (notes.empty() ? "" : "; ") + one.message;
            continue;
        }
        for (std::uint32_t s = 0; s < one.list->sourceCount(); ++s) {
            const BrowseList::Source& source = one.list->source(s);
            // Bounded like one node's list: the rest is counted, not kept.
            if (all->size() + source.tracks->size() > MAX_SUPER_ROWS) {
                left += source.tracks->size();
                continue;
            }
            all->add(source, dropDuplicates);
        }
    }
    if (left > 0)
        notes += (notes.empty() ? "" : "; ") + std::string("Showing ") + std::to_string(all->size()) + " tracks; " +
                 std::to_string(left) + " more left out";
    ListResult result;
    result.status = ListResult::Status::READY;
    result.list = all;
    result.message = notes;
    return result;
}

// Cache keys are "all", "list KEY" and "playlist ID KEY": playlist "7" of node K is under
// "playlist 7 K". With `fresh`, the combined list also refetches every node's list.
ListResult WebServer::Impl::listOf(const std::string& key, const std::string& playlist, bool fresh) {
    if (key == ALL_KEY) return cache.get("all", [&] { return superList(fresh); }, fresh);
    return cache.get((playlist.empty() ? "list " : "playlist " + playlist + " ") + key,
                     [&] { return fetchOne(key, playlist); }, fresh);
}

void WebServer::Impl::apiNodes(TcpStream& out) {
    std::vector<NodeBook::Entry> entries = book.update(node.knownNodes());
    auto s = node.settings();
    JsonWriter j;
    j.beginObject();
    j.key("self").beginObject().key("key").value(SELF_KEY).key("name").value(s->friendlyname);
    j.key("port").value(node.serverPort()).key("tracks").value(static_cast<std::int64_t>(s->trackcount));
    j.key("password").value(s->passwordEnabled);
    std::vector<PlaylistRef> own;
    for (const SharedPlaylist& p : node.sharedPlaylists()) own.push_back({p.id, p.name});
    writePlaylists(j, own);
    j.endObject();
    j.key("changes").value(static_cast<std::int64_t>(book.changes()));
    j.key("nodes").beginArray();
    for (const NodeBook::Entry& e : entries) {
        const NodeRecord& r = e.record;
        j.beginObject().key("key").value(r.describeNode()).key("name").value(r.name);
        j.key("address").value(ipToString(r.address)).key("port").value(static_cast<int>(r.port));
        j.key("tracks").value(static_cast<int>(r.trackCount)).key("password").value(r.passwordRequired);
        j.key("online").value(e.online);
        writePlaylists(j, r.playlists);
        j.endObject();
    }
    j.endArray().endObject();
    writeJson(out, 200, j.text());
}

// Returns the list only when READY; otherwise it has already answered. A missing node is a 400. A
// list that needs a password or failed is a 200 whose JSON status is "password" or "error", with
// the message.
std::optional<ListResult> WebServer::Impl::readyList(TcpStream& out, const WebRequest& r, const std::string& playlist,
                                                     bool fresh) {
    const std::string key = r.param("node");
    if (key.empty()) {
        writeJsonError(out, 400, "which node?");
        return std::nullopt;
    }
    ListResult result = listOf(key, playlist, fresh);
    if (result.status == ListResult::Status::READY) return result;
    JsonWriter j;
    j.beginObject();
    j.key("status").value(result.status == ListResult::Status::PASSWORD ? "password" : "error");
    j.key("message").value(result.message).endObject();
    writeJson(out, 200, j.text());
    return std::nullopt;
}

void WebServer::Impl::apiList(TcpStream& out, const WebRequest& r, bool whole) {
    std::optional<ListResult> ready = readyList(out, r, r.param("playlist"), r.param("fresh") == "1");
    if (!ready) return;
    ListResult& result = *ready;
    JsonWriter j;
    j.beginObject();
    const BrowseList& list = *result.list;
    const std::string search = r.param("q");
    const BrowseColumn column = browseColumnNamed(r.param("sort"));
    const bool descending = r.param("dir") == "desc";
    // /api/tracks (whole) takes rows from 0 up to MAX_QUEUE_ROWS. Otherwise the limit defaults to
    // 100 under MAX_WINDOW_ROWS, and the offset is capped at half the size_t range, keeping offset
    // plus limit below its maximum.
    const std::size_t offset = whole ? 0 : numberParam(r, "offset", 0, SIZE_MAX / 2);
    const std::size_t limit = whole ? MAX_QUEUE_ROWS : numberParam(r, "limit", 100, MAX_WINDOW_ROWS);
    BrowseList::Window w = list.query(search, column, descending, offset, limit);
    j.key("status").value("ready").key("message").value(result.message);
    j.key("total").value(w.total).key("matched").value(w.matched).key("offset").value(offset);
    // Rows as arrays (writeTrackRow).
    j.key("rows").beginArray();
    bool cut = false;
    for (const BrowseList::Row& row : w.rows) {
        // A whole queue stops at a size, whatever texts peers send.
        if (whole && j.text().size() > MAX_QUEUE_ANSWER_BYTES) {
            cut = true;
            break;
        }
        writeTrackRow(j, list, row);
    }
    j.endArray().key("cut").value(cut).endObject();
    writeJson(out, 200, j.text());
}

// Tries a password before keeping it. It is set without saving, the node's cached lists and the
// combined list are dropped, and the list is fetched fresh. A refusal restores the old password
// and answers accepted:false. Any other outcome, an unreachable peer included, keeps the new one
// and saves it; a failed save is only logged. This node's own key is a 404.
void WebServer::Impl::apiPassword(TcpStream& out, const WebRequest& r) {
    const std::string key = r.param("node");
    NodeRecord record;
    if (key == SELF_KEY || !recordOf(key, record)) return writeJsonError(out, 404, "no such node");
    // In a header, percent-encoded, so that it is in no URL and no log.
    const std::string password = percentDecoded(r.headers.get("x-password"), false);
    const std::string before = node.passwords().passwordFor(key);
    node.passwords().setPassword(key, password, false);
    cache.forgetPrefix("list " + key);
    cache.forget("all");
    ListResult result = listOf(key, "", true);
    if (result.status == ListResult::Status::PASSWORD) {
        node.passwords().setPassword(key, before, false);
        return writeJson(out, 200, "{\"accepted\":false}");
    }
    try {
        node.passwords().setPassword(key, password, true);
    } catch (const std::exception& e) {
        node.logError(std::string("Error saving passwords: ") + e.what());
    }
    writeJson(out, 200, "{\"accepted\":true}");
}

void WebServer::Impl::apiSelf(TcpStream& out) {
    WebHost::LocalState local = host.localState();
    auto s = node.settings();
    JsonWriter j;
    j.beginObject().key("name").value(s->friendlyname).key("port").value(node.serverPort());
    j.key("folders").beginArray();
    for (const std::string& f : local.folders) j.value(f);
    j.endArray();
    j.key("tracks").value(static_cast<std::int64_t>(local.tracks)).key("lastScan").value(local.lastScan);
    j.key("scanning").value(local.scanning);
    j.key("mediaServer").beginObject().key("name").value(local.mediaServerName);
    j.key("state").value(local.mediaServerState).endObject();
    j.key("servers").beginArray();
    for (const std::string& m : node.manualServers()) j.value(m);
    j.endArray().endObject();
    writeJson(out, 200, j.text());
}

// The rescan is only requested; dropping the cached own and combined lists makes the next read
// fetch them again.
void WebServer::Impl::apiRescan(TcpStream& out) {
    host.requestRescan();
    cache.forgetPrefix("list self");
    cache.forget("all");
    writeJson(out, 200, "{\"ok\":true}");
}

// When both are given, add wins. A name to add must be 1 to 253 letters, digits, dots or hyphens;
// it is added only if not already known, and the servers are checked either way. The answer is
// apiSelf's, so the page sees the new server list.
void WebServer::Impl::apiServers(TcpStream& out, const WebRequest& r) {
    const std::string add = r.param("add"), remove = r.param("remove");
    auto plainHost = [](const std::string& h) {
        return !h.empty() && h.size() <= 253 &&
               h.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                   std::string::npos;
    };
    if (!add.empty()) {
        if (!plainHost(add)) return writeJsonError(out, 400, "a host name or address, please");
        auto known = node.manualServers();
        if (std::find(known.begin(), known.end(), add) == known.end()) node.addManualServer(add, true);
        node.checkManualServers();
    } else if (!remove.empty()) {
        node.removeManualServer(remove);
    } else {
        return writeJsonError(out, 400, "add or remove?");
    }
    apiSelf(out);
}

void WebServer::Impl::stream(TcpStream& out, const WebRequest& r, const std::atomic<bool>& running) {
    // /stream/KEY/TOKEN
    // A refusal of HEAD is its head alone.
    auto refuse = [&](int status, std::string_view text) {
        if (r.method == "HEAD") return writeWebAnswer(out, status, "", "");
        writeJsonError(out, status, text);
    };
    // The rest of the path is split at its first slash: the key before it, the token after, which
    // may hold further slashes. This node's stream takes its password from its settings, a peer's
    // from the store, each only when the record requires one.
    std::string rest = r.path.substr(std::string("/stream/").size());
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return refuse(404, "no such track");
    StreamTarget target;
    const std::string key = rest.substr(0, slash);
    target.token = rest.substr(slash + 1);
    if (!recordOf(key, target.peer)) return refuse(404, "no such node");
    if (key == SELF_KEY) {
        if (target.peer.passwordRequired) target.password = node.settings()->password;
    } else if (target.peer.passwordRequired) {
        target.password = node.passwords().passwordFor(key);
    }
    target.downloadName = r.param("download");
    // The limit is workers times MAX_STREAMS_SHARE_NUM over four, rounded down, and never below
    // one; a request over it gets 503 and Retry-After with no body.
    const int most = std::max(1, options.workers * MAX_STREAMS_SHARE_NUM / 4);
    // fetch_add returns the count before this stream, so the test and the claim are one step; a
    // refused claim is undone.
    if (streams.fetch_add(1) >= most) {
        streams.fetch_sub(1);
        return writeWebAnswer(out, 503, "", "", "Retry-After: 2\r\n");
    }
    try {
        proxyStream(out, r, target, upstreams, running);
    } catch (...) {
        // The slot is released on an exception too, before it is thrown on.
        streams.fetch_sub(1);
        throw;
    }
    streams.fetch_sub(1);
}

}  // namespace svx
