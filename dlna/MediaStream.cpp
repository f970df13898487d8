/*
 * Answers a media request for a peer track. It builds the answer options (content type from the
 * track's token, server name, DLNA header lines, HEAD flag) and passes them, with the parsed Range
 * header, to streamPeerTrack. When streaming cannot go on, streamPeerTrack calls back with a
 * status, and a short plain-text answer is written that closes the connection.
 */
#include "dlna/MediaStream.h"

#include "dlna/Didl.h"

namespace svx {

std::string dlnaStreamHeaders(const HeaderMap& h, std::string_view contentType) {
    std::string lines;
    // A player asks for a track's features before it plays it, and names the
    // way it takes the bytes; an audio track is streamed.
    const std::string mode = h.get("transfermode.dlna.org");
    // Any value of the request's transfer-mode header gets the streaming mode back; when the
    // header is absent, nothing is added.
    if (!mode.empty()) lines += "transferMode.dlna.org: Streaming\r\n";
    if (h.get("getcontentfeatures.dlna.org") == "1") {
        const std::string info = protocolInfoFor(contentType);
        // Only the text after the last ':' of the protocol info is sent. With no ':', rfind gives
        // npos, npos + 1 wraps to 0, and the whole string is taken.
        lines += "contentFeatures.dlna.org: " + info.substr(info.rfind(':') + 1) + "\r\n";
    }
    return lines;
}

void serveMedia(TcpStream& client, bool headOnly, const HeaderMap& h, const PeerTrack& track,
                const std::string& serverHeader, Upstreams& upstreams, const std::atomic<bool>& running) {
    StreamAnswerOptions options;
    options.contentType = audioTypeFor(track.token);
    // A token with no known audio type is still streamed, as generic bytes.
    if (options.contentType.empty()) options.contentType = "application/octet-stream";
    options.serverHeader = serverHeader;
    options.extraHeaders = dlnaStreamHeaders(h, options.contentType);
    options.headOnly = headOnly;
    streamPeerTrack(client, track, parseByteRange(h.get("range")), options, upstreams, running,
                    [&](int status, std::string_view text, std::string_view extra) {
                        // A HEAD answer, or one with no text, has an empty body and Content-Length
                        // 0. For status 416 with text "bad range" the body is "bad range\n" and
                        // Content-Length is 10.
                        std::string body = headOnly || text.empty() ? "" : std::string(text) + "\n";
                        // Any status other than the five named ones is given the reason Bad
                        // Gateway. The extra lines from the stream go in before Connection: close.
                        std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                                           (status == 404   ? "Not Found"
                                            : status == 403 ? "Forbidden"
                                            : status == 416 ? "Range Not Satisfiable"
                                            : status == 503 ? "Service Unavailable"
                                            : status == 504 ? "Gateway Timeout"
                                                            : "Bad Gateway") +
                                           "\r\nServer: " + serverHeader + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                                           "Content-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
                                           "Connection: close\r\n\r\n";
                        client.write(head);
                        client.write(body);
                        client.flush();
                    });
}

}  // namespace svx
