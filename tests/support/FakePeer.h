#pragma once
// A scripted HTTP peer on 127.0.0.1 for client-side tests: it records every
// request it receives and answers each as its script says — with given
// bytes, not at all (holding the connection open), or one byte per second.
// Connections are served one after another on one thread. POST requests get
// their body read to the end and no answer, like a node's POST /nodes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpListener.h"

namespace svx::test {

struct FakeReply {
    enum class Kind { Answer, Silent, Trickle };
    Kind kind = Kind::Answer;
    std::string bytes;  // for Answer: sent as they are, then the connection closes

    static FakeReply answer(std::string bytes) { return {Kind::Answer, std::move(bytes)}; }
    static FakeReply silent() { return {Kind::Silent, {}}; }
    static FakeReply trickle() { return {Kind::Trickle, {}}; }
};

struct FakeRequest {
    std::string head;  // every byte up to and including the empty line
    std::string line;  // the request line
    std::string body;  // POST only
};

class FakePeer {
public:
    using Script = std::function<FakeReply(const std::string& requestLine)>;

    // Listens on `port` (0: any free port); throws when it cannot bind.
    explicit FakePeer(Script script, int port = 0);
    // Ends the serving thread within 50 ms, dropping a held connection.
    ~FakePeer();

    int port() const { return listener_.port(); }
    std::vector<FakeRequest> requests() const;
    std::vector<std::string> requestLines() const;
    void clearRequests();

    // A details body as a node writes it, answered to GET /details with a
    // 200 status; any other request gets an empty 200 answer.
    static Script detailsOnly(const std::string& detailsBody);

private:
    void serve();
    void handle(TcpStream& connection);

    Script script_;
    TcpListener listener_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<FakeRequest> requests_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace svx::test
