/*
 * Writes the shared fixed answers (status line, Server and Connection lines, blank line, flush)
 * and copies bodies held in memory to a request's connection.
 */
#include "server/HttpAnswers.h"

#include <string>

namespace svx {

namespace {

// Big enough that a large body moves in few calls, small enough that a
// stop is noticed within a moment.
constexpr std::size_t COPY_BLOCK = 64 * 1024;

void writeFixedAnswer(RequestContext& request, std::string_view status) {
    TcpStream& out = request.connection;
    out.writeLine(status);
    out.writeLine(SERVER_LINE);
    out.writeLine(CONNECTION_CLOSE);
    out.writeLine("");
    out.flush();
}

}  // namespace

void writeNotFound(RequestContext& request) { writeFixedAnswer(request, "HTTP/1.1 404 Not Found"); }

void writeNotImplemented(RequestContext& request) {
    writeFixedAnswer(request, "HTTP/1.1 501 Method not implemented");
}

void writeServerError(RequestContext& request) { writeFixedAnswer(request, "HTTP/1.1 500 Server Error"); }

// Written out rather than through writeFixedAnswer because the Retry-After line must come before
// the blank line.
void writeUnavailable(RequestContext& request) {
    TcpStream& out = request.connection;
    out.writeLine("HTTP/1.1 503 Service Unavailable");
    out.writeLine(SERVER_LINE);
    out.writeLine(CONNECTION_CLOSE);
    out.writeLine("Retry-After: " + std::to_string(UNAVAILABLE_RETRY_AFTER_S));
    out.writeLine("");
    out.flush();
}

void copyBody(RequestContext& request, std::string_view body) {
    // request.live() is checked before each block, so once it turns false no further block is
    // written. substr clamps the last block, so a 150 KiB body goes as 64, 64 and 22 KiB.
    for (std::size_t pos = 0; pos < body.size() && request.live(); pos += COPY_BLOCK) {
        request.connection.write(body.substr(pos, COPY_BLOCK));
    }
    if (request.connection.isOpen()) request.connection.flush();
}

}  // namespace svx
