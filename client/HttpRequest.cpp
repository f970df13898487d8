/*
 * Drives one request and reply over the inherited TCP stream. The constructor sets the default
 * headers and time-outs. exchange writes the head, reads the status line through parseStatusCode,
 * skips header lines up to the empty one, then reads the body under a limit. The default time-outs
 * are process-wide atomics, so a change made by a test applies to requests constructed afterwards
 * on any thread.
 */
#include "client/HttpRequest.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace svx {

namespace {

std::atomic<int> defaultConnectTimeoutMs{CLIENT_CONNECT_TIMEOUT_MS};
std::atomic<int> defaultIdleTimeoutMs{CLIENT_IDLE_TIMEOUT_MS};

// Status lines are split on runs of ':' and space: in "HTTP/1.0 200 OK" the first token is
// "HTTP/1.0" and the second is "200".
const CharSet STATUS_WORD = CharSet::allBut(": ");
const CharSet STATUS_GAP = CharSet::of(": ");

// C atoi without its undefined overflow: out-of-range values saturate.
int toInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

HttpRequest::HttpRequest(IpAddress address, int port) : TcpStream(address, port) {
    headers_.push_back("Connection: Keep-Alive");
    headers_.push_back("User-Agent: SelvixShare (Mozilla)");
    headers_.push_back("Accept: */*");
    setConnectTimeout(defaultConnectTimeoutMs.load());
    setReadTimeout(defaultIdleTimeoutMs.load());
}

void HttpRequest::writeHead() {
    writeLine(requestLine_);
    for (const std::string& header : headers_) writeLine(header);
    writeLine("");
}

std::string HttpRequest::exchange(std::size_t bodyLimit) {
    if (!isOpen()) return {};
    try {
        writeHead();
        flush();

        bool statusRead = false;
        bool headEnded = false;
        std::size_t headBytes = 0;
        while (isOpen() && !atEnd()) {
            std::string line = this->line(MAX_REPLY_HEAD);
            // Counts two bytes per line for its line end, so many short header lines reach
            // MAX_REPLY_HEAD just as one long line would.
            headBytes += line.size() + 2;
            if (headBytes > MAX_REPLY_HEAD) throw StreamError("Reply header too long");
            if (!statusRead) {
                statusRead = true;
                statusCode_ = parseStatusCode(line);
                succeeded_ = statusCode_ == 200;
                continue;
            }
            if (line.empty()) {
                headEnded = true;
                break;
            }
        }
        // A stream that ends or closes before the empty line gives "" even when a status line was
        // read, so statusCode() may be set with no body.
        if (!headEnded) return {};

        std::string body = readAll(bodyLimit);
        // A close from another thread may look like the peer's end of stream;
        // an aborted request must not pass a cut body off as whole.
        if (!isOpen()) return {};
        return body;
    } catch (const StreamError&) {
        return {};
    }
}

void HttpRequest::sendWithBody(const std::string& body) {
    if (!isOpen()) return;
    writeHead();
    write(body);
    flush();
}

void HttpRequest::setDefaultTimeoutsForTesting(int connectMs, int idleMs) {
    defaultConnectTimeoutMs.store(connectMs);
    defaultIdleTimeoutMs.store(idleMs);
}

void HttpRequest::restoreDefaultTimeouts() {
    setDefaultTimeoutsForTesting(CLIENT_CONNECT_TIMEOUT_MS, CLIENT_IDLE_TIMEOUT_MS);
}

int parseStatusCode(const std::string& statusLine) {
    MemoryInStream in(statusLine);
    in.token(STATUS_WORD);
    in.skip(STATUS_GAP);
    // A line with no second token, or one without leading digits, gives 0.
    return toInt(in.token(STATUS_WORD));
}

}  // namespace svx
