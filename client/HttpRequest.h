#pragma once
// One outgoing HTTP/1.0 request on its own TCP connection: a request line,
// header lines, optionally a body; for requests that expect an answer, the
// status line is read, headers skipped, and the rest is the body.
//
// Used by one thread; close() may also be called from another thread (the
// node's stop) and ends a blocked exchange at once.
#include <string>
#include <vector>

#include "platform/TcpStream.h"

namespace svx {

// Generous limits so that a silent or trickling peer cannot hold a thread.
inline constexpr int CLIENT_CONNECT_TIMEOUT_MS = 5000;
inline constexpr int CLIENT_IDLE_TIMEOUT_MS = 30000;

class HttpRequest : public TcpStream {
public:
    HttpRequest(IpAddress address, int port);

    void setRequestLine(const std::string& line) { requestLine_ = line; }
    void addHeader(const std::string& line) { headers_.push_back(line); }
    // Sends the request and reads the reply; the body, or "" on failure.
    // `bodyLimit` caps the bytes kept (the rest is dropped).
    std::string exchange(std::size_t bodyLimit = NO_LIMIT);
    // Sends the request followed by the body; reads nothing.
    void sendWithBody(const std::string& body);

    int statusCode() const { return statusCode_; }
    bool succeeded() const { return succeeded_; }
    const std::vector<std::string>& headers() const { return headers_; }

private:
    void writeHead();

    std::string requestLine_;
    std::vector<std::string> headers_;
    int statusCode_ = -1;
    bool succeeded_ = false;
};

// The status code of a status line: the second run of characters that are
// neither ':' nor space, as a C atoi value.
int parseStatusCode(const std::string& statusLine);

}  // namespace svx
