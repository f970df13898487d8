#pragma once
// The server's I/O stage: a few threads (one per processor) that each wait
// on many connections at once. They accept, read each request head (and the
// body of a posted node list) within one deadline, hand whole requests to
// the sink, and send what the answer could not send at once, file bodies
// above all. So a client slow to send its request or slow to read its
// answer costs memory and a descriptor, never a thread.
//
// Threads: construct, start(), stop() and destroy on one control thread;
// finish() from any thread. The sink and the callbacks run on an I/O
// thread and must not wait on a client.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/TcpListener.h"
#include "platform/TcpStream.h"
#include "server/RequestContext.h"

namespace svx {

// The whole request head must arrive within this time, however its bytes
// trickle in; the body of a posted node list shares the same deadline.
inline constexpr int HEAD_DEADLINE_MS = 10000;
// A connection whose answer makes no progress for this long (a player
// paused for good, a client gone without a word) is closed.
inline constexpr int SEND_STALL_LIMIT_MS = 10 * 60 * 1000;
// An answer that makes no progress for this long lets go of its file's
// descriptor (the file is opened again when the client reads on), so
// readers that stop hold a socket each, not a socket and a file.
inline constexpr int PARK_FILE_AFTER_MS = 1000;
// When every connection is taken, the answer stalled longest gives way to a
// new client, if it has made no progress for this long.
inline constexpr int EVICT_STALLED_AFTER_MS = 10 * 1000;

struct IoLimits {
    int headDeadlineMs = HEAD_DEADLINE_MS;
    int sendStallMs = SEND_STALL_LIMIT_MS;
    // Connections held at once, including those with a worker; past it new
    // ones are closed at accept. 0: derived from the descriptor limit.
    std::size_t maxConnections = 0;
    // 0: one per processor, at most 4 (1 on Windows).
    int ioThreads = 0;
    int parkFileAfterMs = PARK_FILE_AFTER_MS;
    int evictStalledAfterMs = EVICT_STALLED_AFTER_MS;
    // The descriptors the process may hold; 0: its limit, after raising the
    // soft limit to the hard one.
    std::size_t descriptors = 0;
    // A request whose head gives a Content-Length of at most this has its
    // body read too, within the head's deadline, before it is handed over
    // (the media server's SOAP). 0: no body is read (but a node list's).
    std::size_t maxBody = 0;
};

// How the descriptors of a process are shared out: a reserve for the node's
// own work (the log, the list files, the scan, discovery, requests to
// peers), client connections, and files of answers being sent.
struct DescriptorShares {
    std::size_t reserved = 0;
    std::size_t connections = 0;
    std::size_t files = 0;
};
DescriptorShares shareDescriptors(std::size_t descriptors);

class IoStage {
public:
    // Takes a connection whose request is read (TcpStream::setReceived);
    // the taker answers it there or passes it on, and hands it back through
    // finish(). Runs on an I/O thread.
    // `nodeListPost`: the request posts a node list (isNodeListPost).
    using Sink = std::function<void(std::unique_ptr<TcpStream>, bool nodeListPost)>;
    // A request that sent some bytes but missed its deadline;
    // `nodeListBody` tells whether its head was whole (a node list body was
    // still arriving). The callback logs and answers as it sees fit, through
    // writes that do not wait; the stage then closes the connection.
    using TimedOut = std::function<void(TcpStream&, bool nodeListBody)>;
    using Log = std::function<void(const std::string&)>;

    // `listener` must be bound and outlive the stage.
    IoStage(TcpListener& listener, const IoLimits& limits, Sink sink, TimedOut timedOut, Log log);
    ~IoStage();
    IoStage(const IoStage&) = delete;
    IoStage& operator=(const IoStage&) = delete;

    void start();
    // Ends the I/O thread and closes every connection it holds; returns at
    // once (nothing waits on clients). Later finish() calls close at once.
    void stop();

    // A worker is done with a connection: `unsent` (its answer bytes the
    // socket did not take) and then `body` are sent, and the connection is
    // closed. Sends what it can on the calling thread first; passes the rest
    // to the I/O thread. Any thread; never waits on the client.
    void finish(std::unique_ptr<TcpStream> connection, std::string unsent, FileBody body);

    // The limit in force, for the log and tests.
    std::size_t maxConnections() const;

    struct Loop;  // one I/O thread; private to the implementation

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace svx
