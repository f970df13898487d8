#include "server/HttpServer.h"

#include <exception>
#include <string>
#include <vector>

#include "server/ServedNode.h"
#include "platform/JobQueue.h"
#include "platform/TcpListener.h"
#include "platform/Thread.h"
#include "server/HttpAnswers.h"
#include "server/RequestHandler.h"

namespace svx {

namespace {

// A connection waiting in the queue; destroying it closes the connection.
using ConnectionMessage = PayloadMessage<std::unique_ptr<TcpStream>>;

// File bodies up to this size are read into the answer rather than sent
// from the file: one send instead of two, where the copy costs less than
// the second call.
constexpr std::size_t INLINE_BODY = 16 * 1024;

}  // namespace

int bindFirstFreePort(TcpListener& listener, int firstPort) {
    for (int port = firstPort; port <= LAST_SERVER_PORT; ++port) {
        if (listener.bindAll(port)) return port;
    }
    return 0;
}

struct HttpServer::Impl {
    Impl(ServedNode& node, const IoLimits& limits) : node(node), limits(limits) {}

    void workerLoop(const std::atomic<bool>& running);
    // On an I/O thread: a request is read. Answers it there, or queues it
    // for a worker when its handler may wait.
    void received(std::unique_ptr<TcpStream> connection, bool nodeListPost);
    // Runs the handler and hands the connection back to the I/O stage.
    void answer(std::unique_ptr<TcpStream> connection, const std::atomic<bool>& running);
    // Moves a small file body into the answer's buffer, after its head, so
    // head and body leave in one send. False, logged, when the file fails.
    bool readBodyIntoHead(TcpStream& connection, FileBody& body);
    // On the I/O thread: a request missed its deadline.
    void timedOut(TcpStream& connection, bool nodeListBody);
    void stop();

    ServedNode& node;
    // The running flag of answers given on the I/O threads: cleared by a stop.
    std::atomic<bool> answering{true};
    const IoLimits limits;
    TcpListener listener;  // bound by the constructor, then used by the I/O stage
    int port = 0;          // fixed by the constructor
    // Bounded by the connection limit of the I/O stage, so a post never
    // finds it full.
    JobQueue queue{1 << 20};

    // Declared last: their threads use everything above.
    std::unique_ptr<IoStage> io;                   // control thread only
    std::vector<std::unique_ptr<Thread>> workers;  // control thread only
};

void HttpServer::Impl::received(std::unique_ptr<TcpStream> connection, bool nodeListPost) {
    // Every handler but the node list's only reads memory and local files,
    // and writes without waiting: a hand-off to a worker would cost more
    // than the answer. The node list's resolves names and feeds a queue.
    if (!nodeListPost) return answer(std::move(connection), answering);
    if (!queue.tryPost(std::make_unique<ConnectionMessage>(MSG_CONNECTION, std::move(connection)))) {
        // Closed by a stop: the connection goes unanswered with the message.
    }
}

void HttpServer::Impl::timedOut(TcpStream& connection, bool nodeListBody) {
    // The words and the answer of a request whose bytes stopped coming.
    if (nodeListBody) {
        node.logError("Error in known nodes fetch: Timed out");
        return;
    }
    node.logError("Error processing HTTPRequest: Timed out");
    std::atomic<bool> running{true};
    RequestContext request{node, connection, running, {}};
    writeServerError(request);
}

void HttpServer::Impl::workerLoop(const std::atomic<bool>& running) {
    while (running.load()) {
        std::unique_ptr<Message> message = queue.takeOrWaitForClose();
        if (!message) return;
        if (message->id != MSG_CONNECTION || !running.load()) continue;
        answer(std::move(static_cast<ConnectionMessage&>(*message).payload), running);
    }
}

void HttpServer::Impl::answer(std::unique_ptr<TcpStream> connection, const std::atomic<bool>& running) {
    connection->deferWrites();
    RequestContext request{node, *connection, running, {}};
    handleRequest(request);
    std::string unsent;
    try {
        FileBody& body = request.fileBody;
        if (body.file && body.length > 0 && body.length <= INLINE_BODY && !readBodyIntoHead(*connection, body)) {
            io->finish(std::move(connection), {}, {});
            return;
        }
        // The connection is closed right after: the system sends the last
        // bytes with the closing FIN, in one segment. A body still to come
        // is sent by the I/O stage, which pushes its end.
        connection->setMoreFollows(true);
        if (connection->isOpen()) connection->flush();
        unsent = connection->takeUnsent();
    } catch (const std::exception&) {
        // The client left; the connection is closed by finish().
        request.fileBody = FileBody{};
        unsent.clear();
    }
    io->finish(std::move(connection), std::move(unsent), std::move(request.fileBody));
}

bool HttpServer::Impl::readBodyIntoHead(TcpStream& connection, FileBody& body) {
    char bytes[INLINE_BODY];
    const auto length = static_cast<std::size_t>(body.length);
    try {
        std::size_t got = 0;
        while (got < length) {
            std::size_t k = body.file->readAt(bytes + got, length - got, body.offset + got);
            if (k == 0) throw StreamError("File " + body.file->path() + " ended early");
            got += k;
        }
    } catch (const std::exception& e) {
        node.logError(std::string("Error in serving list: ") + e.what());
        return false;
    }
    connection.write(bytes, length);
    body = FileBody{};
    return true;
}

void HttpServer::Impl::stop() {
    answering.store(false);
    for (auto& worker : workers) worker->requestStop();
    queue.close();  // wakes idle workers; queued connections close unanswered
    if (io) io->stop();
    workers.clear();
    io.reset();
}

HttpServer::HttpServer(ServedNode& node, const IoLimits& limits) : impl_(std::make_unique<Impl>(node, limits)) {
    impl_->port = bindFirstFreePort(impl_->listener, node.firstServerPort());
    if (impl_->port == 0) {
        node.logError("Error serving requests: no free port from " + std::to_string(node.firstServerPort()) +
                      " to " + std::to_string(LAST_SERVER_PORT));
    }
}

HttpServer::~HttpServer() { impl_->stop(); }

void HttpServer::start() {
    Impl& impl = *impl_;
    if (impl.port == 0 || impl.io) return;
    impl.io = std::make_unique<IoStage>(
        impl.listener, impl.limits, [&impl](std::unique_ptr<TcpStream> c, bool nodeListPost) { impl.received(std::move(c), nodeListPost); },
        [&impl](TcpStream& c, bool nodeListBody) { impl.timedOut(c, nodeListBody); },
        [&impl](const std::string& line) { impl.node.logError(line); });
    for (int i = 0; i < WORKER_COUNT; ++i) {
        auto worker = std::make_unique<Thread>(
            "RequestWorker", [&impl](const std::atomic<bool>& running) { impl.workerLoop(running); });
        worker->start();
        impl.workers.push_back(std::move(worker));
    }
    impl.io->start();
}

int HttpServer::port() const { return impl_->port; }

}  // namespace svx
