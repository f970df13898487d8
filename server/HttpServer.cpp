#include "server/HttpServer.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/ShareNode.h"
#include "platform/JobQueue.h"
#include "platform/TcpListener.h"
#include "platform/Thread.h"
#include "server/RequestHandler.h"

namespace svx {

namespace {

// A connection waiting in the queue; destroying it closes the connection.
using ConnectionMessage = PayloadMessage<std::unique_ptr<TcpStream>>;

}  // namespace

int bindFirstFreePort(TcpListener& listener, int firstPort) {
    for (int port = firstPort; port <= LAST_SERVER_PORT; ++port) {
        if (listener.bindAll(port)) return port;
    }
    return 0;
}

struct HttpServer::Impl {
    Impl(ShareNode& node, int idleTimeoutMs) : node(node), idleTimeoutMs(idleTimeoutMs) {}

    void acceptLoop(const std::atomic<bool>& running);
    void workerLoop(const std::atomic<bool>& running);
    // Registers a connection a worker is about to handle; false (and the
    // connection closed) once the server is stopping.
    bool track(TcpStream& connection);
    void untrack(TcpStream& connection);
    void stop();

    ShareNode& node;
    const int idleTimeoutMs;
    TcpListener listener;  // used by the accept thread once started
    int port = 0;          // fixed by the constructor
    JobQueue queue{QUEUE_LIMIT};

    std::mutex connectionsMutex;
    std::set<TcpStream*> inFlight;  // guarded by connectionsMutex
    bool stopping = false;          // guarded by connectionsMutex

    // Declared last: their bodies use everything above.
    std::vector<std::unique_ptr<Thread>> workers;  // control thread only
    std::unique_ptr<Thread> acceptThread;          // control thread only
};

void HttpServer::Impl::acceptLoop(const std::atomic<bool>& running) {
    while (running.load()) {
        try {
            std::unique_ptr<TcpStream> connection = listener.accept(ACCEPT_POLL_MS);
            if (!connection || !connection->isOpen()) continue;
            // Waits while the queue is full; a stop closes the queue, and the
            // refused connection is then closed unanswered.
            queue.post(std::make_unique<ConnectionMessage>(MSG_CONNECTION, std::move(connection)));
        } catch (const std::exception& e) {
            node.logError(std::string("Error serving requests: ") + e.what());
            // A listener that keeps failing must not flood the log.
            sleepMs(ACCEPT_POLL_MS);
        }
    }
}

void HttpServer::Impl::workerLoop(const std::atomic<bool>& running) {
    while (running.load()) {
        std::unique_ptr<Message> message = queue.take();
        if (!message || message->id != MSG_CONNECTION) continue;
        TcpStream& connection = *static_cast<ConnectionMessage&>(*message).payload;
        if (!track(connection)) continue;
        try {
            connection.setReadTimeout(idleTimeoutMs);
            RequestContext request{node, connection, running};
            handleRequest(request, idleTimeoutMs);
            if (connection.isOpen()) connection.flush();
        } catch (...) {
            // handleRequest answers what it can; a failing last flush means
            // the client left, and nothing more can be done for it.
        }
        untrack(connection);
        connection.close();
    }
}

bool HttpServer::Impl::track(TcpStream& connection) {
    std::lock_guard lock(connectionsMutex);
    if (stopping) {
        connection.close();
        return false;
    }
    inFlight.insert(&connection);
    return true;
}

void HttpServer::Impl::untrack(TcpStream& connection) {
    std::lock_guard lock(connectionsMutex);
    inFlight.erase(&connection);
}

void HttpServer::Impl::stop() {
    if (acceptThread) acceptThread->requestStop();
    for (auto& worker : workers) worker->requestStop();
    queue.close();  // wakes an accept loop waiting on a full queue
    {
        // Wakes workers blocked on a silent or slow client; the streams stay
        // valid because a worker unregisters before it destroys one.
        std::lock_guard lock(connectionsMutex);
        stopping = true;
        for (TcpStream* connection : inFlight) connection->close();
    }
    acceptThread.reset();
    workers.clear();
    // Connections still queued are closed unanswered with the queue.
}

HttpServer::HttpServer(ShareNode& node, int idleTimeoutMs)
    : impl_(std::make_unique<Impl>(node, idleTimeoutMs)) {
    impl_->port = bindFirstFreePort(impl_->listener, DEFAULT_SERVER_PORT);
    if (impl_->port == 0) {
        node.logError("Error serving requests: no free port from " + std::to_string(DEFAULT_SERVER_PORT) +
                      " to " + std::to_string(LAST_SERVER_PORT));
    }
}

HttpServer::~HttpServer() { impl_->stop(); }

void HttpServer::start() {
    Impl& impl = *impl_;
    if (impl.port == 0 || impl.acceptThread) return;
    for (int i = 0; i < WORKER_COUNT; ++i) {
        auto worker = std::make_unique<Thread>(
            "RequestWorker", [&impl](const std::atomic<bool>& running) { impl.workerLoop(running); });
        worker->start();
        impl.workers.push_back(std::move(worker));
    }
    impl.acceptThread = std::make_unique<Thread>(
        "HttpServer", [&impl](const std::atomic<bool>& running) { impl.acceptLoop(running); });
    impl.acceptThread->start();
}

int HttpServer::port() const { return impl_->port; }

}  // namespace svx
