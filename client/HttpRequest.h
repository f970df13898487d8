#pragma once
// One outgoing HTTP/1.0 request on its own TCP connection: a request line,
// header lines, optionally a body; for requests that expect an answer, the
// status line is read, headers skipped, and the rest is the body.
//
// Lifecycle: construct → register with the node → open → setRequestLine →
// addHeader (optional) → exchange or sendWithBody → close → unregister →
// destroy. One request per object.
//
// Threads: used by one thread; close() may also be called from another
// thread (the node's stop): it ends a blocked open or exchange at once, and a
// request closed before open() never connects.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/TcpStream.h"

namespace svx {

// Generous limits so that a silent or trickling peer cannot hold a thread.
inline constexpr int CLIENT_CONNECT_TIMEOUT_MS = 5000;
inline constexpr int CLIENT_IDLE_TIMEOUT_MS = 30000;

// The most a details answer or a node list may bring: far more than any real
// network needs, yet a peer cannot make us buffer without bound.
inline constexpr std::size_t MAX_PEER_SMALL_BODY = 1024 * 1024;

// The status line and header lines of a reply together, so that a peer that
// sends headers forever fails instead of holding the thread.
inline constexpr std::size_t MAX_REPLY_HEAD = 64 * 1024;

class HttpRequest : public TcpStream {
public:
    // Nothing is connected yet. Carries the three default header lines and
    // the current default time-outs.
    HttpRequest(IpAddress address, int port);

    void setRequestLine(const std::string& line) { requestLine_ = line; }
    // Appends a copy of `line` after the existing header lines.
    void addHeader(const std::string& line) { headers_.push_back(line); }
    // Sends the request and reads the reply; the body, or "" when the stream
    // is not open, the reply has no complete header part, or the stream
    // fails or is aborted. Sets statusCode() and succeeded() as far as the
    // status line was read. `bodyLimit` caps the bytes kept; reading stops
    // there and the rest is never read.
    std::string exchange(std::size_t bodyLimit = NO_LIMIT);
    // Sends the request followed by the body and flushes; reads nothing.
    // Does nothing when the stream is not open; throws StreamError when
    // sending fails.
    void sendWithBody(const std::string& body);

    // -1 until a status line is read.
    int statusCode() const { return statusCode_; }
    // True when statusCode() is 200.
    bool succeeded() const { return succeeded_; }
    const std::vector<std::string>& headers() const { return headers_; }

    // Time-outs given to requests constructed from now on; process-wide.
    // Tests shorten them so that a silent peer costs a second, not a minute.
    static void setDefaultTimeoutsForTesting(int connectMs, int idleMs);
    static void restoreDefaultTimeouts();

private:
    // Writes the request line, the header lines and the empty line.
    void writeHead();

    std::string requestLine_;
    std::vector<std::string> headers_;
    int statusCode_ = -1;
    bool succeeded_ = false;
};

// The status code of a status line: the second run of characters that are
// neither ':' nor space, as a C atoi value (0 when it has no leading digits).
int parseStatusCode(const std::string& statusLine);

}  // namespace svx
