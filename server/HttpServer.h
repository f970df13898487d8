#pragma once
// The node's HTTP server: a listener on the first free port from 9005 up,
// an accept thread and a fixed pool of request workers fed by a job queue
// of accepted connections. One request is read and answered per connection.
//
// Threads: construct, start() and destroy on the node's control thread;
// port() from any thread. The server owns its threads; no thread of it
// outlives the destructor.
#include <memory>

namespace svx {

class ShareNode;
class TcpListener;

inline constexpr int LAST_SERVER_PORT = 65535;
inline constexpr int WORKER_COUNT = 32;
inline constexpr int MSG_CONNECTION = 5;  // payload: one accepted TcpStream
inline constexpr int ACCEPT_POLL_MS = 10;
// A client that sends nothing for this long (before its request, or
// between two of its bytes) is dropped, so it cannot hold a worker for
// ever. Generous: a player may pause between connecting and asking.
inline constexpr int SERVER_IDLE_TIMEOUT_MS = 30000;

class HttpServer {
public:
    // Binds the listener before returning, so port() is known at once.
    // When no port up to 65535 can be bound, logs it as an error and port()
    // is 0; the node then runs without a server and start() does nothing.
    // The node must outlive the server. `idleTimeoutMs` is for tests.
    explicit HttpServer(ShareNode& node, int idleTimeoutMs = SERVER_IDLE_TIMEOUT_MS);
    // Stops accepting, closes every connection in flight (their requests
    // end at once, unanswered or cut short), ends the workers and releases
    // the listener; returns within about a second whatever the clients do.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts the workers and the accept thread. Call once.
    void start();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Binds `listener` to the first port from `firstPort` to LAST_SERVER_PORT
// that is free; returns it, or 0 when none is.
int bindFirstFreePort(TcpListener& listener, int firstPort);

}  // namespace svx
