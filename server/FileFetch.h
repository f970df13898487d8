#pragma once
// GET /fetch?fn=TOKEN: streams one shared file, named by its token, from a
// Range start to its end, in the plain or the ICY form.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/RequestContext.h"
#include "server/RequestTables.h"

namespace svx {

// The handler. Writes the head and leaves the file body to the I/O stage
// (RequestContext::fileBody); failures before the head are logged and
// answered with 404 (416 for a start outside the file, 503 when no
// descriptor is left for the file); after the head
// has begun, a failure ends the connection, never adding an error answer.
// Worker threads.
void serveFetch(RequestContext& request, const QueryParams& params, const HeaderMap& headers);

// The start offset of a Range value ("bytes=START-..."): the text between
// the '=' run and the next '-', as a strict signed 64-bit decimal. Throws
// Error("Invalid number") for an empty or non-numeric text and
// Error("Out of range") when it does not fit; the text ends at the first
// '-', so the result is never negative.
std::int64_t parseRangeStart(std::string_view value);

// Content type of a file extension (case-sensitive substring tests, first
// match wins): mp3, m4a, ogg, else application/octet-stream.
std::string mimeTypeFor(std::string_view extension);

}  // namespace svx
