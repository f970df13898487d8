// The page's albums, the details of tracks, and covers: what our own nodes
// tell each other beyond the list, merged into the rows the page shows.
#include <algorithm>
#include <cstdlib>

#include "data/PasswordStore.h"
#include "browse/AlbumIndex.h"
#include "web/PeerGet.h"
#include "web/WebServerImpl.h"

namespace svx {

namespace {

const char* const SELF_KEY = "self";
// Albums of one window; the grid asks for what it shows.
constexpr std::size_t MAX_ALBUM_WINDOW = 1000;
// A node's details body: about 80 bytes a track packed; beyond this a peer
// is not believed.
constexpr std::size_t MAX_TRACK_INFO_BODY = 64u << 20;
// The largest thumbnail a peer may send (512 px JPEGs are far smaller).
constexpr std::size_t MAX_ART_BYTES = 2u << 20;
// Thumbnails are named by their content: a browser may keep them for good.
constexpr const char* ART_CACHE_CONTROL = "Cache-Control: private, max-age=31536000, immutable\r\n";

std::size_t numberParam(const WebRequest& r, const std::string& name, std::size_t fallback, std::size_t most) {
    std::string v = r.param(name);
    if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::min<std::size_t>(std::strtoull(v.c_str(), nullptr, 10), most);
}

// Whether `body` begins as a JPEG does: nothing else is handed to a browser as a cover.
bool looksLikeJpeg(std::string_view body) {
    return body.size() > 3 && static_cast<unsigned char>(body[0]) == 0xFF &&
           static_cast<unsigned char>(body[1]) == 0xD8 && static_cast<unsigned char>(body[2]) == 0xFF;
}

// A cover's answer (304 without `body`). Its head is written here:
// writeWebAnswer forbids keeping what it sends.
void writeArt(TcpStream& out, const std::string& etag, const std::optional<std::string>& body) {
    std::string head = body ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 304 Not Modified\r\n";
    head += "Server: selvixshare/0.943\r\n";
    if (body) head += "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
    head += "ETag: " + etag + "\r\n" + ART_CACHE_CONTROL;
    head += "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'none'\r\n";
    head += "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    out.write(head);
    if (body) out.write(*body);
    out.flush();
}

}  // namespace

void writeTrackRow(JsonWriter& j, const BrowseList& list, const BrowseList::Row& row) {
    TrackList::Track t = list.track(row);
    const BrowseList::Source& s = list.source(row.source);
    j.beginArray().value(shownText(t.artist)).value(shownText(t.title)).value(shownText(t.album));
    j.value(shownText(s.nodeName)).value(s.nodeKey).value(t.token);
    const TrackInfo* info = list.info(row);
    const TrackInfo none;
    const TrackInfo& i = info ? *info : none;
    j.value(static_cast<int>(i.track)).value(static_cast<int>(i.disc)).value(static_cast<int>(i.year));
    j.value(shownText(i.genre)).value(static_cast<std::int64_t>(i.durationMs));
    // Only a key that can name nothing but a cover reaches the page.
    j.value(isArtKey(i.artKey) ? std::string_view(i.artKey) : std::string_view()).endArray();
}

std::optional<std::string> WebServer::Impl::passwordFor(const std::string& key, const NodeRecord& record) {
    if (!record.passwordRequired) return std::nullopt;
    if (key == SELF_KEY) return node.settings()->password;
    return node.passwords().passwordFor(key);
}

std::shared_ptr<const TrackInfoMap> WebServer::Impl::trackInfoOf(
    const std::string& key, const NodeRecord& record, const std::vector<std::shared_ptr<const TrackList>>& pieces) {
    std::size_t tracks = 0;
    for (const auto& piece : pieces) tracks += piece->size();
    PeerGetLimits limits;
    limits.maxBody = MAX_TRACK_INFO_BODY;
    limits.deadline = std::chrono::seconds(30);
    PeerAnswer answer =
        peerGet(record, std::string(TRACK_INFO_PATH), passwordFor(key, record), limits, upstreams, answering);
    // 404: a node of before the details; anything else: shown without them.
    if (answer.status != 200) return nullptr;
    // The details are of the node's whole list, which a playlist is a part
    // of: as many entries as it says it shares are read (within the most a
    // list may hold), and only those of these tracks are kept.
    const std::size_t shared = key == SELF_KEY ? static_cast<std::size_t>(std::max(0, node.settings()->trackcount))
                                               : static_cast<std::size_t>(std::max(0, record.trackCount));
    const std::size_t most = std::min<std::size_t>(std::max(tracks, shared), MAX_SUPER_ROWS) + 16;
    std::optional<TrackInfoMap> info = decodeTrackInfoBody(answer.body, most);
    if (!info) {
        node.logError("Web page: " + record.describeNode() + " sent track details that cannot be read");
        return nullptr;
    }
    if (info->size() > tracks) {
        TrackInfoMap kept;
        kept.reserve(tracks);
        for (const auto& piece : pieces) {
            for (std::size_t i = 0; i < piece->size(); ++i) {
                auto it = info->find(std::string((*piece)[i].token));
                if (it != info->end()) kept.insert(*it);
            }
        }
        info = std::move(kept);
    }
    return std::make_shared<const TrackInfoMap>(std::move(*info));
}

void WebServer::Impl::apiAlbums(TcpStream& out, const WebRequest& r) {
    std::optional<ListResult> ready = readyList(out, r, r.param("playlist"), r.param("fresh") == "1");
    if (!ready) return;
    ListResult& result = *ready;
    JsonWriter j;
    j.beginObject();
    const BrowseList& list = *result.list;
    auto albums = list.albums();
    auto found = albums->matching(r.param("q"));
    const std::size_t offset = numberParam(r, "offset", 0, SIZE_MAX / 2);
    const std::size_t limit = numberParam(r, "limit", 100, MAX_ALBUM_WINDOW);
    j.key("status").value("ready").key("message").value(result.message);
    j.key("total").value(albums->size()).key("matched").value(found->size()).key("offset").value(offset);
    // Albums as arrays: name, artist ("" for several), node name, node key,
    // cover key, tracks, known length in ms, tracks of unknown length, year, id.
    j.key("albums").beginArray();
    for (std::size_t i = offset; i < found->size() && i - offset < limit; ++i) {
        const std::uint32_t index = (*found)[i];
        const AlbumIndex::Album& a = albums->album(index);
        const BrowseList::Row& first = list.row(albums->rows(a)[0]);
        TrackList::Track t = list.track(first);
        const BrowseList::Source& s = list.source(first.source);
        std::string_view art;
        for (std::uint32_t k = 0; k < a.count && art.empty(); ++k) {
            const TrackInfo* ti = list.info(list.row(albums->rows(a)[k]));
            if (ti && isArtKey(ti->artKey)) art = ti->artKey;
        }
        j.beginArray().value(shownText(t.album)).value(a.variousArtists ? std::string_view() : shownText(t.artist));
        j.value(shownText(s.nodeName)).value(s.nodeKey).value(art).value(static_cast<std::int64_t>(a.count));
        j.value(static_cast<std::int64_t>(a.durationMs)).value(static_cast<std::int64_t>(a.unknownLengths));
        j.value(static_cast<int>(a.year)).value(albums->id(index)).endArray();
    }
    j.endArray().endObject();
    writeJson(out, 200, j.text());
}

void WebServer::Impl::apiAlbum(TcpStream& out, const WebRequest& r) {
    // One node's album, from that node's whole list: by its id, or as the
    // album of the track `token`.
    std::optional<ListResult> ready = readyList(out, r, "", false);
    if (!ready) return;
    ListResult& result = *ready;
    JsonWriter j;
    j.beginObject();
    const BrowseList& list = *result.list;
    auto albums = list.albums();
    std::size_t index = albums->size();
    if (const std::string id = r.param("id"); !id.empty()) {
        index = albums->find(id);
    } else if (const std::string token = r.param("token"); !token.empty()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list.track(list.row(i)).token == token) {
                index = albums->albumOfRow(i);
                break;
            }
        }
    }
    if (index == albums->size()) return writeJsonError(out, 404, "no such album");
    const AlbumIndex::Album& a = albums->album(index);
    const TrackList::Track first = list.track(list.row(albums->rows(a)[0]));
    j.key("status").value("ready").key("id").value(albums->id(index));
    j.key("album").value(shownText(first.album)).key("artist").value(a.variousArtists ? std::string_view() : shownText(first.artist));
    j.key("year").value(static_cast<int>(a.year)).key("durationMs").value(static_cast<std::int64_t>(a.durationMs));
    j.key("unknownLengths").value(static_cast<std::int64_t>(a.unknownLengths));
    j.key("rows").beginArray();
    for (std::uint32_t k = 0; k < a.count; ++k) {
        // A whole album stops at a size, whatever texts peers send.
        if (j.text().size() > MAX_QUEUE_ANSWER_BYTES) break;
        writeTrackRow(j, list, list.row(albums->rows(a)[k]));
    }
    j.endArray().endObject();
    writeJson(out, 200, j.text());
}

void WebServer::Impl::apiArt(TcpStream& out, const WebRequest& r, const std::atomic<bool>& running) {
    const std::string key = r.param("node"), id = r.param("id"), size = r.param("size");
    // Only a cover's key and one of the two sizes ever reach a peer.
    if (!isArtKey(id) || (size != std::to_string(ART_SMALL) && size != std::to_string(ART_LARGE)))
        return writeJsonError(out, 400, "a cover key and a size of 96 or 512, please");
    NodeRecord record;
    if (!recordOf(key, record)) return writeJsonError(out, 404, "no such node");
    const std::string etag = "\"" + id + "-" + size + "\"";
    // A cover is named by its content: the copy the browser holds is the one.
    if (r.headers.get("if-none-match") == etag) return writeArt(out, etag, std::nullopt);
    PeerGetLimits limits;
    limits.maxBody = MAX_ART_BYTES;
    limits.deadline = std::chrono::seconds(10);
    PeerAnswer answer = peerGet(record, std::string(ART_PATH) + "?id=" + id + "&size=" + size,
                                passwordFor(key, record), limits, upstreams, running);
    if (answer.status == 0) return writeJsonError(out, 504, "the node did not answer");
    if (answer.status == 404) return writeJsonError(out, 404, "no such cover");
    if (answer.status == 401) return writeJsonError(out, 403, "the node wants a password");
    if (answer.status != 200 || !looksLikeJpeg(answer.body)) return writeJsonError(out, 502, "the node sent no cover");
    writeArt(out, etag, answer.body);
}

}  // namespace svx
