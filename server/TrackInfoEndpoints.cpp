/*
 * Serves the track-info body and cover thumbnails to peers that pass the access check.
 * serveTrackInfo copies the node's shared body with its length. serveArt checks the id and size
 * and reads the thumbnail into memory through readThumbnail. It answers 200 with an ETag, or 304
 * when the client's If-None-Match equals that tag. A request that finds nothing to serve gets 404.
 */
#include "server/TrackInfoEndpoints.h"

#include <exception>
#include <string>

#include "data/TrackInfo.h"
#include "platform/Stream.h"
#include "server/AccessControl.h"
#include "server/HttpAnswers.h"
#include "server/ServedNode.h"

namespace svx {

namespace {

void writeHead(RequestContext& request, std::string_view status) {
    request.connection.writeLine(status);
    request.connection.writeLine(SERVER_LINE);
    request.connection.writeLine(CONNECTION_CLOSE);
}

// A thumbnail file, or "" when it is missing or too large to be ours.
std::string readThumbnail(const std::string& path) {
    try {
        FileInStream in(path);
        std::string bytes;
        char block[16 * 1024];
        // Reads 16 KiB blocks until read returns 0; a file over MAX_THUMBNAIL_FILE is dropped
        // whole rather than cut short.
        for (std::size_t n; (n = in.read(block, sizeof block)) > 0;) {
            if (bytes.size() + n > MAX_THUMBNAIL_FILE) return "";
            bytes.append(block, n);
        }
        return bytes;
    } catch (const StreamError&) {
        return "";
    }
}

}  // namespace

void serveTrackInfo(RequestContext& request, const HeaderMap& headers) {
    if (!checkAuthorization(request, headers)) return;
    // Holding the shared_ptr keeps the body alive for the whole copy even if the node swaps in a
    // new one meanwhile.
    std::shared_ptr<const std::string> body = request.node.trackInfoBody();
    if (!body) return writeNotFound(request);
    writeHead(request, STATUS_OK);
    request.connection.writeLine("Content-Length: " + std::to_string(body->size()));
    request.connection.writeLine(CONTENT_TYPE_OCTETS);
    request.connection.writeLine("");
    copyBody(request, *body);
}

void serveArt(RequestContext& request, const QueryParams& params, const HeaderMap& headers) {
    if (!checkAuthorization(request, headers)) return;
    const std::string* id = params.find("id");
    const std::string* sizeText = params.find("size");
    int size = 0;
    // The size text must equal the decimal form exactly, so "096" or " 96" leave size at 0 and end
    // in 404.
    if (sizeText && *sizeText == std::to_string(ART_SMALL)) size = ART_SMALL;
    if (sizeText && *sizeText == std::to_string(ART_LARGE)) size = ART_LARGE;
    // The key names a file: only a key of hex digits is ever looked up.
    if (!id || !isArtKey(*id) || size == 0) return writeNotFound(request);
    std::string path = request.node.thumbnailFile(*id, size);
    std::string bytes = path.empty() ? "" : readThumbnail(path);
    if (bytes.empty()) return writeNotFound(request);
    // For id "ab12" and size 96 the tag is "ab12-96" with its double quotes included, and the same
    // text is sent and compared.
    const std::string etag = "\"" + *id + "-" + std::to_string(size) + "\"";
    const std::string cache = "Cache-Control: private, max-age=" + std::to_string(ART_MAX_AGE_S);
    // The whole header value must equal the tag, so a list of tags or a W/ form gets the full 200
    // answer. The file is read before this test, so a missing thumbnail is 404 even when the tag
    // matches.
    if (headers.get("if-none-match") == etag) {
        writeHead(request, "HTTP/1.1 304 Not Modified");
        request.connection.writeLine("ETag: " + etag);
        request.connection.writeLine(cache);
        request.connection.writeLine("");
        request.connection.flush();
        return;
    }
    writeHead(request, STATUS_OK);
    request.connection.writeLine("Content-Type: image/jpeg");
    request.connection.writeLine("Content-Length: " + std::to_string(bytes.size()));
    request.connection.writeLine("ETag: " + etag);
    request.connection.writeLine(cache);
    request.connection.writeLine("");
    copyBody(request, bytes);
}

}  // namespace svx
