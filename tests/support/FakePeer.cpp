/*
 * Runs a TCP peer on a background thread that takes one connection at a time, reads its request
 * head, asks the script how to reply, and records the request under mutex_ for the test thread to
 * read. The 50 ms accept time-out lets serve notice stop_, which the destructor sets before
 * joining. Held and trickling replies also check stop_ and MAX_HOLD, so neither a forgetful test
 * nor a client that stays connected keeps the thread alive for ever.
 */
#include "FakePeer.h"

#include <chrono>
#include <stdexcept>

namespace svx::test {

namespace {

using Clock = std::chrono::steady_clock;

// Longest a held or trickling connection lasts, so a test that forgets one
// still ends.
constexpr auto MAX_HOLD = std::chrono::seconds(40);
// Limit on the bytes read for a request head and, separately, for a POST body.
constexpr std::size_t MAX_HEAD = 64 * 1024;

}  // namespace

FakePeer::FakePeer(Script script, int port) : script_(std::move(script)) {
    if (!listener_.bindAll(port))
        throw std::runtime_error("FakePeer cannot bind port " + std::to_string(port));
    // The thread starts only after binding succeeds, so a throwing constructor leaves no thread to
    // join.
    thread_ = std::thread([this] { serve(); });
}

FakePeer::~FakePeer() {
    stop_ = true;
    thread_.join();
}

std::vector<FakeRequest> FakePeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> FakePeer::requestLines() const {
    std::vector<std::string> lines;
    for (const auto& r : requests()) lines.push_back(r.line);
    return lines;
}

void FakePeer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

FakePeer::Script FakePeer::detailsOnly(const std::string& detailsBody) {
    return [detailsBody](const std::string& line) {
        // The request line must match exactly, so the same request sent as HTTP/1.1 falls through
        // to the empty answer.
        if (line == "GET /details HTTP/1.0")
            return FakeReply::answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + detailsBody);
        return FakeReply::answer("HTTP/1.1 200 OK\r\n\r\n");
    };
}

void FakePeer::serve() {
    while (!stop_) {
        try {
            // A null stream means no client arrived within 50 ms; the loop then checks stop_
            // again.
            std::unique_ptr<TcpStream> connection = listener_.accept(50);
            if (connection) handle(*connection);
        } catch (const std::exception&) {
            // A client that went away mid-request: serve the next one.
        }
    }
}

void FakePeer::handle(TcpStream& connection) {
    connection.setReadTimeout(2000);
    FakeRequest request;
    while (request.head.size() < MAX_HEAD) {
        int c = connection.get();
        if (c < 0) break;
        request.head += static_cast<char>(c);
        // Reading stops at the blank line, at end of stream or time-out, or at MAX_HEAD; a head
        // cut short is still recorded.
        if (request.head.ends_with("\r\n\r\n")) break;
    }
    request.line = request.head.substr(0, request.head.find("\r\n"));
    bool post = request.line.starts_with("POST");
    if (post) request.body = connection.readAll(MAX_HEAD);
    // A POST gets an empty Answer, which closes the connection without sending a byte; the script
    // only ever sees other request lines.
    FakeReply reply = post ? FakeReply::answer("") : script_(request.line);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded before any reply is sent, so a client that has seen the answer
        // finds it already in requests().
        requests_.push_back(request);
    }

    auto until = Clock::now() + MAX_HOLD;
    switch (reply.kind) {
        case FakeReply::Kind::Answer:
            connection.write(reply.bytes);
            connection.flush();
            connection.close();
            return;
        case FakeReply::Kind::Silent:
            // Holds the connection until the client closes it.
            while (!stop_ && Clock::now() < until) {
                // get() below 0 means the client closed its end, which ends the hold early.
                if (connection.waitReadable(50) && connection.get() < 0) return;
            }
            return;
        case FakeReply::Kind::Trickle:
            for (int tick = 0; !stop_ && Clock::now() < until; ++tick) {
                // One byte every 20 ticks of 50 ms, that is one per second.
                if (tick % 20 == 0) {
                    connection.put('H');
                    connection.flush();  // throws once the client has gone
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return;
    }
}

}  // namespace svx::test
