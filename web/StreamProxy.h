#pragma once
// GET /stream/ADDR:PORT/TOKEN: a peer's track for the page's <audio>
// element, a download, or any player on this machine. The web listener asks
// the peer's /fetch for TOKEN with the password this node stores for it,
// passes the Range start on (so seeking works, and answers 206 with the
// peer's Content-Range), and copies the body. No credential of the peer is
// ever in the answer.
//
// Threads: a web worker per stream; Upstreams::closeAll from any thread.
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "data/NodeRecord.h"
#include "platform/TcpStream.h"
#include "web/WebRequest.h"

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

struct StreamTarget {
    NodeRecord peer;
    std::string token;
    std::optional<std::string> password;  // sent when set
    std::string downloadName;             // non-empty: an attachment of this name
};

// A token as a peer hands them out: 1 to 255 bytes of letters, digits and
// "._-~"; anything else could change the request sent to the peer.
bool isPlainToken(const std::string& token);

// The content type a browser plays for a file extension (mp3, ogg, opus,
// flac, wav, m4a, aac, webm, ...); "" when unknown.
std::string audioTypeFor(const std::string& token);

// Copies one track from the peer to `client`. Errors before the answer's
// head is written are answered with a status (403: the peer wants a
// password it was not given; 502/504: the peer failed or did not answer;
// the peer's 404 and 416 pass through); after it, the connection is cut.
void proxyStream(TcpStream& client, const WebRequest& request, const StreamTarget& target, Upstreams& upstreams,
                 const std::atomic<bool>& running);

}  // namespace svx
