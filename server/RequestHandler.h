#pragma once
// Reads the one request of a connection, dispatches it by method and path
// prefix to its handler, and writes the fixed error answers. Called by a
// request worker on a request the I/O stage has read; the worker hands the
// connection back to the I/O stage afterwards.
#include <string_view>

#include <string>

#include "platform/Stream.h"
#include "server/RequestContext.h"
#include "server/RequestTables.h"

namespace svx {

// Longest request line or header line, in bytes.
inline constexpr std::size_t LINE_LIMIT = 4096;
// Most header lines read for one request: past it the request fails, so a
// client cannot grow the header table without bound.
inline constexpr std::size_t MAX_HEADER_LINES = 256;

// Reads a request line and its header lines as the page's and the media
// server's listeners take them: each header split at its first ':', the
// blanks after it skipped, a line without ':' passed over. Returns the
// request line. Throws StreamError past MAX_HEADER_LINES, or as `in` does.
// (The peers' requests are read by handleRequest, word by word.)
std::string readHeadLines(InStream& in, HeaderMap& headers);

// Reads the request line and the header lines, and calls the handler. A
// client that sent nothing gets no answer; every other failure is logged
// ("Error processing HTTPRequest: ...") and answered with the 500 answer
// while the connection is open. Never throws.
void handleRequest(RequestContext& request);

// Whether a request starting with `head` posts a node list, whose body the
// handler reads to the end of the connection. Any thread.
bool isNodeListPost(std::string_view head);

}  // namespace svx
