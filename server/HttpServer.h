#pragma once
// The node's HTTP server: a listener on the first free port from 9005 up,
// an I/O stage that accepts connections and reads their requests, and a
// fixed pool of request workers fed, by a job queue, with the whole
// requests whose handler may wait (a posted node list). The others are
// answered on the I/O thread that read them. One request is read and
// answered per connection. An answer is written without waiting on the
// client; what the client is slow to take, file bodies above all, the I/O
// stage sends.
//
// Threads: construct, start() and destroy on the node's control thread;
// port() from any thread. The server owns its threads; no thread of it
// outlives the destructor. An idle server wakes no thread.
#include <memory>

#include "server/IoStage.h"

namespace svx {

class ServedNode;
class TcpListener;

inline constexpr int LAST_SERVER_PORT = 65535;
inline constexpr int WORKER_COUNT = 32;
inline constexpr int MSG_CONNECTION = 5;  // payload: one TcpStream with its request read

class HttpServer {
public:
    // Binds the listener before returning, so port() is known at once.
    // When no port up to 65535 can be bound, logs it as an error and port()
    // is 0; the node then runs without a server and start() does nothing.
    // The node must outlive the server. `limits` are shortened by tests.
    explicit HttpServer(ServedNode& node, const IoLimits& limits = IoLimits{});
    // Stops accepting, closes every connection (requests in flight end at
    // once, unanswered or cut short), ends the workers and releases the
    // listener; returns within about a second whatever the clients do.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts the workers and the I/O stage. Call once.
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
