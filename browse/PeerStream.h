#pragma once
// A peer's track streamed through this node to a client: the web page's
// /stream and the media server's /media. The peer's /fetch reads only the
// start of a Range, so the exact range a client asks for (closed, open or
// suffix) is cut here: the peer is asked from the first byte wanted, and
// only the bytes wanted are copied. HEAD gets the same head and no body.
//
// Threads: a worker per stream; Upstreams::closeAll from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/NetAddress.h"
#include "platform/TcpStream.h"

namespace svx {

// Open connections (to peers, or of clients), so that a stop ends every
// transfer at once.
class Upstreams {
public:
    // False once closeAll was called: the stream must not start.
    bool add(TcpStream* s);
    void remove(TcpStream* s);
    void closeAll();

private:
    std::mutex mutex_;
    std::set<TcpStream*> open_;  // guarded by mutex_
    bool closed_ = false;        // guarded by mutex_
};

// One range of a Range header. Several ranges, other units or anything
// malformed are NONE: the whole file is sent, as HTTP allows.
struct ByteRange {
    enum class Kind { NONE, FROM, CLOSED, SUFFIX };
    Kind kind = Kind::NONE;
    std::uint64_t first = 0;  // FROM, CLOSED
    std::uint64_t last = 0;   // CLOSED (inclusive)
    std::uint64_t count = 0;  // SUFFIX: the last `count` bytes
};
ByteRange parseByteRange(std::string_view header);

// A token as a peer hands them out: 1 to 255 bytes of letters, digits and
// "._-~"; anything else could change the request sent to the peer.
bool isPlainToken(const std::string& token);

// The content type a player plays for a file extension (mp3, ogg, opus,
// flac, wav, m4a, aac, webm, ...); "" when unknown.
std::string audioTypeFor(const std::string& token);

struct PeerTrack {
    IpAddress address = 0;
    int port = 0;
    std::string token;
    std::optional<std::string> password;  // sent when set
    std::string name;                     // the peer, for error texts
};

struct StreamAnswerOptions {
    std::string contentType;   // of the answer; octet-stream when empty
    std::string serverHeader;  // the Server header's value
    std::string extraHeaders;  // lines ending in CR LF, added to a 200 or 206
    bool headOnly = false;     // HEAD: the head alone
};

// Writes an answer that is not the track: a status with a short text and
// header lines (ending in CR LF).
using StreamErrorWriter = std::function<void(int status, std::string_view text, std::string_view extraHeaders)>;

// Copies `range` of the peer's track to `client`. Errors before the answer's
// head is written go to `error` (403: the peer wants a password it was not
// given; 502/504: the peer failed or did not answer; the peer's 404 and a
// range past the end, 416, pass through); after it, the connection is cut.
void streamPeerTrack(TcpStream& client, const PeerTrack& track, const ByteRange& range,
                     const StreamAnswerOptions& options, Upstreams& upstreams, const std::atomic<bool>& running,
                     const StreamErrorWriter& error);

}  // namespace svx
