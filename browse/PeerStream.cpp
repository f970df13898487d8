/*
 * Relays a peer's track over HTTP/1.0 to a client while serving the client's single byte range.
 * streamPeerTrack registers each peer connection in Upstreams so that closeAll can close it during
 * a stop. It asks the peer from the first wanted byte, and for a suffix range it first learns the
 * size from one answer and then asks again. It maps the peer's status to an error answer or writes
 * its own 200 or 206 head. It then skips any body bytes before the range and copies at most the
 * counted bytes in 64 KiB blocks while running stays true.
 */
#include "browse/PeerStream.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "client/RemoteFetch.h"
#include "platform/Error.h"

namespace svx {

namespace {

// A peer that sends nothing for this long is given up.
constexpr int PEER_IDLE_MS = 30000;
constexpr int PEER_CONNECT_MS = 5000;
// A head with more header lines than this is rejected with a StreamError.
constexpr std::size_t PEER_HEADER_LINES = 64;
constexpr std::size_t COPY_BLOCK = 64 * 1024;
// Marks a size or length the peer did not give; parsed numbers stay below it because allDigits
// allows at most 19 digits.
constexpr std::uint64_t UNKNOWN = UINT64_MAX;

bool allDigits(std::string_view s) {
    // Nineteen digits keep number below 2^64 (9999999999999999999 fits), and rejecting empty text
    // keeps a missing field from reading as 0.
    return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t number(std::string_view s) {
    std::uint64_t v = 0;
    // Does no checking of its own; every caller tests allDigits first.
    for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// What the peer's answer head said.
struct PeerHead {
    int status = 0;
    std::uint64_t first = 0;        // of a Content-Range "bytes F-L/S"
    std::uint64_t size = UNKNOWN;   // the file's, from a Content-Range (also "bytes */S")
    std::uint64_t length = UNKNOWN;  // Content-Length
    std::string retryAfter;
    bool ranged = false;  // a Content-Range "bytes F-L/S" came
};

// "bytes F-L/S" or "bytes */S".
void readContentRange(std::string_view v, PeerHead& head) {
    if (!v.starts_with("bytes ")) return;
    v.remove_prefix(6);
    std::size_t slash = v.find('/');
    if (slash == std::string_view::npos || !allDigits(v.substr(slash + 1))) return;
    std::string_view span = v.substr(0, slash);
    if (span == "*") {
        head.size = number(v.substr(slash + 1));
        return;
    }
    std::size_t dash = span.find('-');
    // The last byte is checked but not stored: the copy length comes from the file size and the
    // client's range instead.
    if (dash == std::string_view::npos || !allDigits(span.substr(0, dash)) || !allDigits(span.substr(dash + 1)))
        return;
    head.first = number(span.substr(0, dash));
    head.size = number(v.substr(slash + 1));
    head.ranged = true;
}

// Asks the peer for the track from `start` (none: the whole file) and reads
// the answer's head. Throws StreamError when the peer fails.
PeerHead askPeer(TcpStream& peer, const PeerTrack& track, std::optional<std::uint64_t> start) {
    peer.setConnectTimeout(PEER_CONNECT_MS);
    peer.setReadTimeout(PEER_IDLE_MS);
    peer.open();
    // The token goes into the request line as it is; streamPeerTrack tests it with isPlainToken
    // before calling here.
    std::string request = "GET /fetch?fn=" + track.token + " HTTP/1.0\r\n";
    // Only an open range is asked; the end of a closed range is enforced while copying.
    if (start) request += "Range: bytes=" + std::to_string(*start) + "-\r\n";
    if (track.password) request += basicAuthorizationHeader(*track.password) + "\r\n";
    request += "\r\n";
    peer.write(request);
    peer.flush();
    PeerHead head;
    std::string statusLine = peer.line(4096);
    // "HTTP/1.1 200 OK", or "ICY 200 OK" should a peer answer so.
    std::size_t sp = statusLine.find(' ');
    // The status is the number after the first space; atoi gives 0 when none follows, and 0 ends
    // as a 502.
    if (sp != std::string::npos) head.status = std::atoi(statusLine.c_str() + sp + 1);
    for (std::size_t n = 0;; ++n) {
        std::string line = peer.line(4096);
        if (line.empty()) break;
        // Tested after the end check, so 64 header lines pass and a 65th throws.
        if (n == PEER_HEADER_LINES) throw StreamError("Too many header lines");
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Names are lowercased so that the matches below ignore case.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
        if (name == "content-range") readContentRange(value, head);
        if (name == "content-length" && allDigits(value)) head.length = number(value);
        // A Retry-After that is not all digits is dropped, and the 503 then goes out without one.
        if (name == "retry-after" && allDigits(value)) head.retryAfter = value;
    }
    return head;
}

// Takes the stream out of the Upstreams set on destruction, so it must be destroyed before the
// stream it points to; in streamPeerTrack it is declared after the stream, so it goes first.
struct Registered {
    Upstreams& set;
    TcpStream* stream;
    ~Registered() { set.remove(stream); }
};

// Reads and drops `n` bytes of the peer's body; false when it ended first.
bool skip(TcpStream& peer, std::uint64_t n, std::vector<char>& block, const std::atomic<bool>& running) {
    // A stop ends the loop with n still above zero, so false is returned as for a body that ended
    // early.
    while (n > 0 && running.load()) {
        std::size_t k = peer.read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, block.size())));
        if (k == 0) return false;
        n -= k;
    }
    return n == 0;
}

}  // namespace

bool Upstreams::add(TcpStream* s) {
    std::lock_guard lock(mutex_);
    // Refusing after closeAll keeps a stream that starts late from escaping the stop.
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
    // Streams are closed but stay in the set until their owners call remove; closed_ is never
    // reset, so later adds fail.
    for (TcpStream* s : open_) s->close();
}

// Examples: "bytes=500-" gives FROM 500, "bytes=-500" SUFFIX 500 and "bytes=0-499" CLOSED 0 to
// 499, while "bytes=-" gives NONE. The unit is matched without regard to case.
ByteRange parseByteRange(std::string_view v) {
    ByteRange r;
    v = trimmed(v);
    if (v.size() < 6) return r;
    std::string unit(v.substr(0, 6));
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    if (unit != "bytes=") return r;
    v = trimmed(v.substr(6));
    if (v.find(',') != std::string_view::npos) return r;  // several ranges: the whole file
    std::size_t dash = v.find('-');
    if (dash == std::string_view::npos) return r;
    std::string_view a = trimmed(v.substr(0, dash)), b = trimmed(v.substr(dash + 1));
    if (a.empty()) {
        if (!allDigits(b)) return r;
        r.kind = ByteRange::Kind::SUFFIX;
        r.count = number(b);
        return r;
    }
    if (!allDigits(a)) return r;
    if (b.empty()) {
        r.kind = ByteRange::Kind::FROM;
        r.first = number(a);
        return r;
    }
    if (!allDigits(b) || number(b) < number(a)) return r;  // a last before the first: ignored
    r.kind = ByteRange::Kind::CLOSED;
    r.first = number(a);
    r.last = number(b);
    return r;
}

bool isPlainToken(const std::string& token) {
    if (token.empty() || token.size() > 255) return false;
    return std::all_of(token.begin(), token.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~';
    });
}

std::string audioTypeFor(const std::string& token) {
    // The type is taken from the text after the last dot, lowercased; no dot or an unlisted
    // extension gives "".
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

void streamPeerTrack(TcpStream& client, const PeerTrack& track, const ByteRange& range,
                     const StreamAnswerOptions& options, Upstreams& upstreams, const std::atomic<bool>& running,
                     const StreamErrorWriter& error) {
    if (!isPlainToken(track.token)) return error(404, "no such track", "");
    using K = ByteRange::Kind;
    // The first byte to ask the peer for; a suffix needs the size first.
    std::optional<std::uint64_t> start;
    if (range.kind == K::FROM || range.kind == K::CLOSED) start = range.first;
    // The first request for a suffix sends a Range from byte 0, so its head can carry the file
    // size.
    if (range.kind == K::SUFFIX) start = 0;

    auto peer = std::make_unique<TcpStream>(track.address, track.port);
    // Fails with 503 once closeAll has run.
    if (!upstreams.add(peer.get())) return error(503, "stopping", "");
    // Registered holds a reference and cannot be assigned, so it sits behind a unique_ptr that can
    // be reset and replaced.
    auto registered = std::make_unique<Registered>(Registered{upstreams, peer.get()});
    PeerHead head;
    try {
        head = askPeer(*peer, track, start);
        if (range.kind == K::SUFFIX && (head.status == 200 || head.status == 206)) {
            // The Content-Range size is preferred; Content-Length is used only without it.
            const std::uint64_t size = head.size != UNKNOWN ? head.size : head.length;
            // Example: size 1000 and count 300 ask again from 700. A count at or above the size
            // keeps the first answer, which starts at 0, so the whole file is sent.
            if (size != UNKNOWN && range.count > 0 && range.count < size) {
                // Asked again from where the suffix begins.
                start = size - range.count;
                // The old registration goes before the assignment below frees the old stream, so
                // Upstreams never holds a freed pointer.
                registered.reset();
                peer = std::make_unique<TcpStream>(track.address, track.port);
                if (!upstreams.add(peer.get())) return error(503, "stopping", "");
                registered = std::make_unique<Registered>(Registered{upstreams, peer.get()});
                head = askPeer(*peer, track, start);
            } else if (size != UNKNOWN && range.count == 0) {
                // A suffix of zero bytes cannot be served: 416 with the size.
                return error(416, "", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
            }
        }
    } catch (const StreamError& e) {
        // During a stop the failure comes from closed connections, and nothing is written.
        if (!running.load()) return;
        std::string what = e.what();
        // A message containing "Timed out" gives 504; any other failure gives 502.
        bool silent = what.find("Timed out") != std::string::npos;
        return error(silent ? 504 : 502, track.name + " did not answer: " + what, "");
    }

    if (head.status == 401) return error(403, "the node wants a password", "");
    if (head.status == 404) return error(404, "the node no longer shares this track", "");
    // The peer's size is passed on only when it gave one.
    if (head.status == 416)
        return error(416, "", head.size == UNKNOWN ? "" : "Content-Range: bytes */" + std::to_string(head.size) + "\r\n");
    if (head.status == 503)
        return error(503, "", head.retryAfter.empty() ? "" : "Retry-After: " + head.retryAfter + "\r\n");
    if (head.status != 200 && head.status != 206)
        return error(502, "the node answered " + std::to_string(head.status), "");

    // The peer's body starts at `from` (its first byte of the file), and the
    // file is `size` long when known. Our peers name the range they send
    // under a 200 as well.
    const std::uint64_t from = head.ranged ? head.first : 0;
    // Example: bytes=100-199 answered with 206 "bytes 100-999/1000" gives from 100, size 1000,
    // first 100, last 199 and count 100.
    std::uint64_t size = head.size;
    // A 200 without Content-Range is the whole file, so its length is the size.
    if (size == UNKNOWN && head.status == 200 && head.length != UNKNOWN) size = head.length;
    std::uint64_t first = 0, count = UNKNOWN;
    bool partial = false;
    // Without a known size no Content-Range can be written, so a ranged request is answered as a
    // 200 with the peer's length, if any.
    if (range.kind != K::NONE && size != UNKNOWN) {
        first = start.value_or(0);
        // For an empty file first >= size always holds, so every range gets 416.
        std::uint64_t last = size == 0 ? 0 : size - 1;
        if (range.kind == K::CLOSED) last = std::min(last, range.last);
        // A peer body starting after the first wanted byte cannot supply it.
        if (first >= size || from > first) {
            return error(416, "", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
        }
        // Example: size 1000 and a suffix of 300 asked from 700 give last 999 and count 300.
        count = last - first + 1;
        partial = true;
    } else if (head.length != UNKNOWN) {
        count = head.length;
    }

    std::string type = options.contentType.empty() ? "application/octet-stream" : options.contentType;
    std::string text = "HTTP/1.1 " + std::string(partial ? "206 Partial Content" : "200 OK") + "\r\n";
    text += "Server: " + options.serverHeader + "\r\n";
    text += "Content-Type: " + type + "\r\n";
    text += "Accept-Ranges: bytes\r\n";
    // The end first + count - 1 equals last.
    if (partial)
        text += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" +
                std::to_string(size) + "\r\n";
    // Without Content-Length, the body ends when the connection closes.
    if (count != UNKNOWN) text += "Content-Length: " + std::to_string(count) + "\r\n";
    text += options.extraHeaders;
    text += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    client.write(text);
    client.flush();
    // HEAD stops here, after the peer's head, without reading its body.
    if (options.headOnly) return;

    std::vector<char> block(COPY_BLOCK);
    try {
        // A peer that sent more than was asked (its whole file) is read past
        // the bytes before the range.
        if (partial && !skip(*peer, first - from, block, running)) return;
        std::uint64_t left = count;
        // With count unknown, left stays UNKNOWN and is never lowered, so copying runs until the
        // peer's end or a stop.
        while (left > 0 && running.load()) {
            std::size_t k =
                peer->read(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
            if (k == 0) break;
            // Each block is flushed at once, so the client receives data as it arrives.
            client.write(block.data(), k);
            client.flush();
            if (left != UNKNOWN) left -= k;
        }
    } catch (const StreamError&) {
        // The listener or the peer went away: the answer ends short, which
        // the client sees as a cut transfer.
    }
}

}  // namespace svx
