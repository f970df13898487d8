#pragma once
// The answer texts every handler shares, the fixed error answers, and the
// copy of a body held in memory. Each function writes to the request's
// connection on the worker's thread (writes that never wait on the client)
// and throws StreamError when the connection fails.
#include <string_view>

#include "platform/Stream.h"
#include "server/RequestContext.h"

namespace svx {

inline constexpr std::string_view STATUS_OK = "HTTP/1.1 200 OK";
inline constexpr std::string_view SERVER_LINE = "Server: selvixshare/0.943";
inline constexpr std::string_view CONNECTION_CLOSE = "Connection: close";
inline constexpr std::string_view CONTENT_TYPE_OCTETS = "Content-Type: application/octet-stream";
// Seconds a client is asked to wait after a 503.
inline constexpr int UNAVAILABLE_RETRY_AFTER_S = 5;

// Status line, then the Server and Connection lines and the empty line.
void writeNotFound(RequestContext& request);
void writeNotImplemented(RequestContext& request);
void writeServerError(RequestContext& request);
// 503 with "Retry-After": no descriptor is free for the answer's file just
// now. Never a 404: the file is there, the client may come back.
void writeUnavailable(RequestContext& request);

// Writes `body` to the connection, in blocks, for as long as the worker
// runs and the connection is open; stopping early is not a failure.
// Flushes what it wrote.
void copyBody(RequestContext& request, std::string_view body);

}  // namespace svx
