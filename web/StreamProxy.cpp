#include "web/StreamProxy.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "client/RemoteFetch.h"
#include "platform/Error.h"

namespace svx {

namespace {

// A peer that sends nothing for this long is given up.
constexpr int PEER_IDLE_MS = 30000;
constexpr int PEER_CONNECT_MS = 5000;
constexpr std::size_t PEER_HEADER_LINES = 64;
constexpr std::size_t COPY_BLOCK = 64 * 1024;

bool allDigits(std::string_view s) {
    return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "bytes=N-" or "bytes=N-M" (a single range), as the peer reads its start;
// anything else is not passed on (the peer then sends the whole file).
bool isSimpleRange(std::string_view v) {
    if (!v.starts_with("bytes=")) return false;
    v.remove_prefix(6);
    std::size_t dash = v.find('-');
    if (dash == std::string_view::npos || !allDigits(v.substr(0, dash))) return false;
    std::string_view end = v.substr(dash + 1);
    return end.empty() || allDigits(end);
}

// "bytes S-E/SIZE" with numbers only.
bool isContentRange(std::string_view v) {
    if (!v.starts_with("bytes ")) return false;
    v.remove_prefix(6);
    std::size_t dash = v.find('-'), slash = v.find('/');
    return dash != std::string_view::npos && slash != std::string_view::npos && dash < slash &&
           allDigits(v.substr(0, dash)) && allDigits(v.substr(dash + 1, slash - dash - 1)) &&
           allDigits(v.substr(slash + 1));
}

// A name for Content-Disposition: the UTF-8 bytes percent-encoded, and a
// plain-ASCII fallback.
std::string dispositionFor(const std::string& name) {
    std::string ascii, encoded;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : name) {
        bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == ' ' || c == '(' || c == ')';
        ascii += (plain && c < 0x80) ? static_cast<char>(c) : '_';
        if (plain && c != ' ' && c < 0x80) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return "Content-Disposition: attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded + "\r\n";
}

struct Registered {
    Upstreams& set;
    TcpStream* stream;
    ~Registered() { set.remove(stream); }
};

}  // namespace

bool Upstreams::add(TcpStream* s) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    open_.insert(s);
    return true;
}

void Upstreams::remove(TcpStream* s) {
    std::lock_guard lock(mutex_);
    open_.erase(s);
}

void Upstreams::closeAll() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (TcpStream* s : open_) s->close();
}

bool isPlainToken(const std::string& token) {
    if (token.empty() || token.size() > 255) return false;
    return std::all_of(token.begin(), token.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~';
    });
}

std::string audioTypeFor(const std::string& token) {
    std::size_t dot = token.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = token.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "ogg" || ext == "oga" || ext == "opus") return "audio/ogg";
    if (ext == "flac") return "audio/flac";
    if (ext == "wav") return "audio/wav";
    if (ext == "m4a" || ext == "aac" || ext == "mp4") return "audio/mp4";
    if (ext == "webm") return "audio/webm";
    if (ext == "wma") return "audio/x-ms-wma";
    if (ext == "aif" || ext == "aiff") return "audio/aiff";
    return "";
}

void proxyStream(TcpStream& client, const WebRequest& request, const StreamTarget& target, Upstreams& upstreams,
                 const std::atomic<bool>& running) {
    if (!isPlainToken(target.token)) return writeJsonError(client, 404, "no such track");
    TcpStream peer(target.peer.address, target.peer.port);
    if (!upstreams.add(&peer)) return writeJsonError(client, 503, "stopping");
    Registered registered{upstreams, &peer};
    peer.setConnectTimeout(PEER_CONNECT_MS);
    peer.setReadTimeout(PEER_IDLE_MS);

    int status = 0;
    std::string contentRange, contentLength, retryAfter;
    try {
        peer.open();
        std::string head = "GET /fetch?fn=" + target.token + " HTTP/1.0\r\n";
        const std::string range = request.headers.get("range");
        if (isSimpleRange(range)) head += "Range: " + range + "\r\n";
        if (target.password) head += basicAuthorizationHeader(*target.password) + "\r\n";
        head += "\r\n";
        peer.write(head);
        peer.flush();
        std::string statusLine = peer.line(4096);
        // "HTTP/1.1 200 OK", or "ICY 200 OK" should a peer answer so.
        std::size_t sp = statusLine.find(' ');
        if (sp != std::string::npos) status = std::atoi(statusLine.c_str() + sp + 1);
        for (std::size_t n = 0;; ++n) {
            std::string line = peer.line(4096);
            if (line.empty()) break;
            if (n == PEER_HEADER_LINES) throw StreamError("Too many header lines");
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            std::string value = line.substr(v);
            if (name == "content-range" && isContentRange(value)) contentRange = value;
            if (name == "content-length" && allDigits(value)) contentLength = value;
            if (name == "retry-after" && allDigits(value)) retryAfter = value;
        }
    } catch (const StreamError& e) {
        if (!running.load()) return;
        std::string what = e.what();
        bool silent = what.find("Timed out") != std::string::npos;
        return writeJsonError(client, silent ? 504 : 502, target.peer.describeNode() + " did not answer: " + what);
    }

    if (status == 401) return writeJsonError(client, 403, "the node wants a password");
    if (status == 404) return writeJsonError(client, 404, "the node no longer shares this track");
    if (status == 416) {
        std::string extra = contentRange.empty() ? "" : "Content-Range: " + contentRange + "\r\n";
        // The peer says "bytes */SIZE", which isContentRange does not take.
        return writeWebAnswer(client, 416, "", "", extra);
    }
    if (status == 503)
        return writeWebAnswer(client, 503, "", "", retryAfter.empty() ? "" : "Retry-After: " + retryAfter + "\r\n");
    if (status != 200 && status != 206) return writeJsonError(client, 502, "the node answered " + std::to_string(status));

    const bool partial = !request.headers.get("range").empty() && !contentRange.empty();
    std::string type = audioTypeFor(target.token);
    if (type.empty()) type = "application/octet-stream";
    std::string headText = "HTTP/1.1 " + std::string(partial ? "206 Partial Content" : "200 OK") + "\r\n";
    headText += "Server: selvixshare/0.943\r\n";
    headText += "Content-Type: " + type + "\r\n";
    headText += "Accept-Ranges: bytes\r\n";
    if (partial) headText += "Content-Range: " + contentRange + "\r\n";
    if (!contentLength.empty()) headText += "Content-Length: " + contentLength + "\r\n";
    if (!target.downloadName.empty()) headText += dispositionFor(target.downloadName);
    headText += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    client.write(headText);
    client.flush();

    // The body: as much as the peer announced, or to its end.
    std::uint64_t left = contentLength.empty() ? UINT64_MAX : std::stoull(contentLength);
    std::vector<char> block(COPY_BLOCK);
    try {
        while (left > 0 && running.load()) {
            std::size_t k = peer.read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
            if (k == 0) break;
            client.write(block.data(), k);
            client.flush();
            left -= k;
        }
    } catch (const StreamError&) {
        // The listener or the peer went away: the answer ends short, which
        // the client sees as a cut transfer.
    }
}

}  // namespace svx
