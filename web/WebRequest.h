#pragma once
// One request to the web listener as its handlers see it, read from the
// head the I/O stage received, and the answers they write. Query values are
// percent-decoded ('+' is a space), as browsers send them.
//
// Threads: one web worker per request.
#include <map>
#include <string>
#include <string_view>

#include "platform/TcpStream.h"
#include "server/RequestTables.h"

namespace svx {

struct WebRequest {
    std::string method;  // as sent, upper case expected ("GET", "POST")
    std::string path;    // percent-decoded, without the query
    std::map<std::string, std::string> query;  // a repeated name keeps its last value
    HeaderMap headers;

    // The query value of `name`, or `fallback`.
    std::string param(const std::string& name, const std::string& fallback = "") const;
};

// Reads the request line and headers. Throws StreamError on a line over
// 4096 bytes or more than 256 header lines.
WebRequest readWebRequest(InStream& connection);

// Percent-decoding; with `plusIsSpace`, '+' becomes a space. A '%' not
// followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text, bool plusIsSpace);

// A whole answer with a body held in memory. `extraHeaders`: lines, each
// ending in CR LF. Every answer says Connection: close, never to sniff the
// type, and never to be cached unless `cacheable`.
void writeWebAnswer(TcpStream& out, int status, std::string_view contentType, std::string_view body,
                    std::string_view extraHeaders = "", bool cacheable = false);
// A JSON answer.
void writeJson(TcpStream& out, int status, std::string_view json);
// {"error": text} with the status.
void writeJsonError(TcpStream& out, int status, std::string_view text);
// The reason phrase of a status code.
const char* statusText(int status);

}  // namespace svx
