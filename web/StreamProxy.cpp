/*
 * Turns a page request for a peer's track into a copy from that peer. The target's address, token
 * and password become a PeerTrack, and the request's method and Range header choose what is sent.
 * streamPeerTrack does the copying and calls back here only to write an error answer.
 */
#include "web/StreamProxy.h"

#include <cctype>

namespace svx {

namespace {

// A name for Content-Disposition: the UTF-8 bytes percent-encoded, and a
// plain-ASCII fallback.
std::string dispositionFor(const std::string& name) {
    std::string ascii, encoded;
    static const char* hex = "0123456789ABCDEF";
    // Each byte is judged alone, and the c < 0x80 tests keep out every non-ASCII byte whatever
    // isalnum says. "Café.mp3" gives the ASCII name "Caf__.mp3", since é is two UTF-8 bytes, and
    // the encoded name "Caf%C3%A9.mp3". A space stays in the first and becomes %20 in the second.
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

}  // namespace

void proxyStream(TcpStream& client, const WebRequest& request, const StreamTarget& target, Upstreams& upstreams,
                 const std::atomic<bool>& running) {
    PeerTrack track{target.peer.address, target.peer.port, target.token, target.password,
                    target.peer.describeNode()};
    StreamAnswerOptions options;
    options.contentType = audioTypeFor(target.token);
    options.serverHeader = "selvixshare/0.943";
    if (!target.downloadName.empty()) options.extraHeaders = dispositionFor(target.downloadName);
    options.headOnly = request.method == "HEAD";
    streamPeerTrack(client, track, parseByteRange(request.headers.get("range")), options, upstreams, running,
                    [&](int status, std::string_view text, std::string_view extra) {
                        // An error with no text, or any error to HEAD, gets its head alone with
                        // the extra headers; any other text goes out as a JSON error.
                        if (text.empty() || options.headOnly) return writeWebAnswer(client, status, "", "", extra);
                        writeJsonError(client, status, text);
                    });
}

}  // namespace svx
