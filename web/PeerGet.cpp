/*
 * Makes one plain HTTP/1.0 GET to a peer node and returns its status and body only when the whole
 * answer came within the limits. Every other outcome returns an empty PeerAnswer. The stream is
 * registered in upstreams while the call runs, and Registered removes it on every return once
 * added. The body loop checks running and the overall deadline between blocks, and stream errors
 * become the same empty answer.
 */
#include "web/PeerGet.h"

#include <algorithm>
#include <cctype>

#include "client/RemoteFetch.h"
#include "platform/Error.h"

namespace svx {

namespace {

constexpr std::size_t HEADER_LINES = 64;

struct Registered {
    Upstreams& set;
    TcpStream* stream;
    ~Registered() { set.remove(stream); }
};

}  // namespace

PeerAnswer peerGet(const NodeRecord& peer, const std::string& target, const std::optional<std::string>& password,
                   const PeerGetLimits& limits, Upstreams& upstreams, const std::atomic<bool>& running) {
    PeerAnswer answer;
    const auto end = std::chrono::steady_clock::now() + limits.deadline;
    TcpStream stream(peer.address, peer.port);
    // When upstreams refuses the stream, no connection is tried.
    if (!upstreams.add(&stream)) return answer;
    Registered registered{upstreams, &stream};
    stream.setConnectTimeout(limits.connectMs);
    stream.setReadTimeout(limits.idleMs);
    try {
        stream.open();
        std::string head = "GET " + target + " HTTP/1.0\r\n";
        if (password) head += basicAuthorizationHeader(*password) + "\r\n";
        head += "\r\n";
        stream.write(head);
        stream.flush();
        std::string statusLine = stream.line(4096);
        std::size_t sp = statusLine.find(' ');
        // "HTTP/1.1 404 Not Found" gives 404, and a status line without a space gives 0.
        int status = sp == std::string::npos ? 0 : std::atoi(statusLine.c_str() + sp + 1);
        // SIZE_MAX stands for no Content-Length: the body is then read until the peer closes.
        std::size_t length = SIZE_MAX;
        for (std::size_t n = 0;; ++n) {
            std::string line = stream.line(4096);
            if (line.empty()) break;
            // A blank line ends the head. Up to 64 header lines are taken, and a 65th drops the
            // answer.
            if (n == HEADER_LINES) return answer;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::size_t v = line.find_first_not_of(" \t", colon + 1);
            std::string value = v == std::string::npos ? "" : line.substr(v);
            if (name == "content-type") answer.contentType = value;
            if (name == "content-length" && !value.empty() && value.size() <= 12 &&
                value.find_first_not_of("0123456789") == std::string::npos)
                length = std::stoull(value);
        }
        // A declared length above maxBody is refused before any body is read.
        if (length != SIZE_MAX && length > limits.maxBody) return answer;
        std::string body;
        char block[16384];
        // At most maxBody+1 bytes are read: one byte over is enough to know the body is too long.
        // With a 2 MiB limit and no length, reading stops at 2 MiB plus one byte and the check
        // below refuses it.
        while (body.size() < std::min(length, limits.maxBody + 1)) {
            if (!running.load() || std::chrono::steady_clock::now() > end) return answer;
            std::size_t k = stream.read(block, std::min(sizeof block, std::min(length, limits.maxBody + 1) - body.size()));
            // A read of 0 means the peer closed; a declared length not yet reached is caught
            // below.
            if (k == 0) break;
            body.append(block, k);
        }
        // Over the limit, or shorter than it said: no answer to trust.
        if (body.size() > limits.maxBody || (length != SIZE_MAX && body.size() != length)) return answer;
        // The status is set only after the body passed, so a refused answer never carries the
        // peer's status.
        answer.status = status;
        answer.body = std::move(body);
    } catch (const StreamError&) {
        answer = PeerAnswer{};
    }
    return answer;
}

}  // namespace svx
