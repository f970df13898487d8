/*
 * Reads one peer request off the connection, parses it and routes it to its handler.
 * readAndDispatch reads the request line, then the header lines into a HeaderMap. It splits the
 * method and target with leadingWord, fills QueryParams from the target and passes all of it to
 * dispatch, which picks a handler by lower-cased method and path. handleRequest wraps this so that
 * any exception becomes a log line and, while the connection is open, a 500 answer. readHeadLines
 * and isNodeListPost parse heads for other callers without dispatching.
 */
#include "server/RequestHandler.h"

#include <exception>
#include <string>
#include <string_view>

#include "server/ServedNode.h"
#include "data/TextMap.h"
#include "data/TrackInfo.h"
#include "platform/JobQueue.h"
#include "server/FileFetch.h"
#include "server/HttpAnswers.h"
#include "server/LibraryEndpoints.h"
#include "server/RequestTables.h"
#include "server/TrackInfoEndpoints.h"

namespace svx {

namespace {

bool isNameEnd(char c) { return c == ':' || c == ' '; }

// Splits "NAME[: ]+REST": the name is everything before the first ':' or
// ' ', and `pos` ends past the run of ':' and ' ' that follows it.
std::string_view leadingWord(std::string_view line, std::size_t& pos) {
    // For "Host: a.b" the word is "Host" and pos ends on the 'a' at 6; a line starting with ':' or
    // ' ' gives an empty word.
    pos = 0;
    while (pos < line.size() && !isNameEnd(line[pos])) ++pos;
    std::string_view word = line.substr(0, pos);
    while (pos < line.size() && isNameEnd(line[pos])) ++pos;
    return word;
}

// Whether `path` begins with `prefix`, given in lower case, in any case.
bool startsWith(std::string_view path, std::string_view prefix) {
    return path.size() >= prefix.size() && equalsIgnoreCase(path.substr(0, prefix.size()), prefix);
}

// Whether the path before any query is `name`, in any case: our own
// endpoints match whole, not by prefix.
bool pathIs(std::string_view target, std::string_view name) {
    // With no '?', find returns npos and substr(0, npos) keeps the whole target.
    return equalsIgnoreCase(target.substr(0, target.find('?')), name);
}

void dispatch(RequestContext& request, std::string_view method, std::string_view path,
              const QueryParams& params, const HeaderMap& headers) {
    // Prefix tests run before the whole-path tests and the path still carries its query, so
    // "/details?x=1" and also "/listing" go to the first handler whose prefix matches.
    if (method == "get") {
        if (startsWith(path, "/list")) return serveList(request, headers);
        if (startsWith(path, "/details")) return serveDetails(request);
        if (startsWith(path, "/fetch")) return serveFetch(request, params, headers);
        if (startsWith(path, "/nodes")) return serveNodeList(request);
        if (startsWith(path, "/playlist")) return servePlaylist(request, params);
        if (pathIs(path, TRACK_INFO_PATH)) return serveTrackInfo(request, headers);
        if (pathIs(path, ART_PATH)) return serveArt(request, params, headers);
        return writeNotFound(request);
    }
    if (method == "post") {
        if (startsWith(path, "/nodes")) return receiveNodeList(request);
        return writeNotFound(request);
    }
    writeNotImplemented(request);
}

void readAndDispatch(RequestContext& request) {
    TcpStream& in = request.connection;
    std::string requestLine = in.line(LINE_LIMIT);

    HeaderMap headers;
    // Each header is split by leadingWord, so the name ends at the first ':' or ' ' and the value
    // skips the whole run after it: "X: : v" stores "v" under "x". The 257th line throws, so at
    // most MAX_HEADER_LINES are taken.
    for (std::size_t count = 0;; ++count) {
        std::string line = in.line(LINE_LIMIT);
        if (line.empty()) break;
        if (count == MAX_HEADER_LINES) throw StreamError("Too many header lines");
        std::size_t pos;
        std::string_view name = leadingWord(line, pos);
        headers.put(name, std::string_view(line).substr(pos));
    }

    std::size_t pos;
    std::string method = lowerAscii(leadingWord(requestLine, pos));
    // The target runs from the method's end to the next ':' or ' ', so "GET /a?b=1 HTTP/1.0" gives
    // "/a?b=1".
    std::size_t end = pos;
    while (end < requestLine.size() && !isNameEnd(requestLine[end])) ++end;
    std::string_view target = std::string_view(requestLine).substr(pos, end - pos);
    QueryParams params;
    // A repeated query name throws here and ends as a 500 answer from handleRequest.
    parseQuery(target, params);
    dispatch(request, method, target, params, headers);
}

}  // namespace

std::string readHeadLines(InStream& in, HeaderMap& headers) {
    std::string requestLine = in.line(LINE_LIMIT);
    for (std::size_t count = 0;; ++count) {
        std::string line = in.line(LINE_LIMIT);
        if (line.empty()) break;
        if (count == MAX_HEADER_LINES) throw StreamError("Too many header lines");
        std::size_t colon = line.find(':');
        // A line without ':' is skipped, yet it still counts toward MAX_HEADER_LINES because count
        // grows on every pass.
        if (colon == std::string::npos) continue;
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        headers.put(std::string_view(line).substr(0, colon), std::string_view(line).substr(v));
    }
    return requestLine;
}

bool isNodeListPost(std::string_view head) {
    // Only the first line is examined; with no line break yet, find_first_of gives npos and the
    // whole head is taken as the request line.
    std::string_view requestLine = head.substr(0, head.find_first_of("\r\n"));
    std::size_t pos;
    if (!equalsIgnoreCase(leadingWord(requestLine, pos), "post")) return false;
    std::size_t end = pos;
    while (end < requestLine.size() && !isNameEnd(requestLine[end])) ++end;
    return startsWith(requestLine.substr(pos, end - pos), "/nodes");
}

void handleRequest(RequestContext& request) {
    try {
        // atEnd here means the client closed before sending anything, so no 500 is written.
        if (request.connection.atEnd()) return;  // left without a word
        readAndDispatch(request);
    } catch (const std::exception& e) {
        request.node.logError(std::string("Error processing HTTPRequest: ") + e.what());
        if (!request.connection.isOpen()) return;
        // Writing the 500 can itself throw on a broken connection; catching it keeps handleRequest
        // from throwing.
        try {
            writeServerError(request);
        } catch (const std::exception&) {
            // The client is gone; the worker closes the connection anyway.
        }
    }
}

}  // namespace svx
