#include "web/WebServer.h"

#include <cstring>

#include "data/Compression.h"
#include "data/Base64.h"
#include "web/WebAssets.h"
#include "web/WebServerImpl.h"

namespace svx {

namespace {

using ConnectionMessage = PayloadMessage<std::unique_ptr<TcpStream>>;
constexpr int MSG_WEB_CONNECTION = 5;
// Connections the web listener holds at once: a page uses a few.
constexpr std::size_t WEB_MAX_CONNECTIONS = 256;

// Same bytes, in a time that does not tell how many matched.
bool sameSecret(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    return diff == 0;
}

}  // namespace

bool isLoopback(IpAddress address) { return (reinterpret_cast<const unsigned char*>(&address))[0] == 127; }

void WebServer::Impl::workerLoop(const std::atomic<bool>& running) {
    while (running.load()) {
        std::unique_ptr<Message> message = queue.takeOrWaitForClose();
        if (!message) return;
        std::unique_ptr<TcpStream> connection = std::move(static_cast<ConnectionMessage&>(*message).payload);
        // Registered, so that a stop ends a write to a client that stopped reading.
        if (running.load() && clients.add(connection.get())) {
            connection->setReadTimeout(WEB_SEND_STALL_MS);
            try {
                handle(*connection, running);
                connection->flush();
            } catch (const std::exception&) {
                // The client left, or its request broke a limit: nothing more to say.
            }
            clients.remove(connection.get());
        }
        io->finish(std::move(connection), {}, {});
    }
}

bool WebServer::Impl::admitted(TcpStream& out, const WebRequest& request) {
    if (!options.password.empty()) {
        std::string auth = request.headers.get("authorization");
        std::string given;
        if (auth.size() > 6 && (auth.compare(0, 6, "Basic ") == 0 || auth.compare(0, 6, "basic ") == 0)) {
            std::string decoded = base64Decode(auth.substr(6));
            std::size_t colon = decoded.find(':');
            given = colon == std::string::npos ? "" : decoded.substr(colon + 1);
        }
        if (auth.empty() || !sameSecret(given, options.password)) {
            writeWebAnswer(out, 401, "text/plain; charset=utf-8", "This page needs its password.\n",
                           "WWW-Authenticate: Basic realm=\"Selvix Vorov\", charset=\"UTF-8\"\r\n");
            return false;
        }
        return true;
    }
    // Without a password the listener is on loopback: only names of this
    // machine are taken, so a web site cannot reach it by a name of its own
    // (DNS rebinding). The port is not compared: a forwarder may show the
    // page on another.
    std::string hostHeader = request.headers.get("host");
    // Browsers always send one; a player speaking HTTP/1.0 may not.
    if (hostHeader.empty()) return true;
    std::string name = hostHeader.substr(0, hostHeader.rfind(':') == std::string::npos || hostHeader.back() == ']'
                                                ? hostHeader.size()
                                                : hostHeader.rfind(':'));
    for (const std::string& own : {ipToString(options.address), std::string("localhost"), std::string("127.0.0.1"),
                                   std::string("[::1]")}) {
        if (name == own) return true;
    }
    writeWebAnswer(out, 403, "text/plain; charset=utf-8", "Open this page by its address, as the node printed it.\n");
    return false;
}

void WebServer::Impl::serveAsset(TcpStream& out, const WebRequest& request) {
    std::string path = request.path == "/" ? "index.html" : request.path.substr(1);
    const WebAsset* asset = findWebAsset(path);
    if (!asset) return writeWebAnswer(out, 404, "text/plain; charset=utf-8", "Not found\n");
    std::string_view packed(reinterpret_cast<const char*>(asset->data), asset->packedSize);
    std::string extra = "Content-Security-Policy: default-src 'self'; img-src 'self' data:; media-src 'self'; "
                        "frame-ancestors 'none'\r\nX-Frame-Options: DENY\r\n";
    if (request.headers.get("accept-encoding").find("deflate") != std::string::npos) {
        return writeWebAnswer(out, 200, asset->type, packed, extra + "Content-Encoding: deflate\r\n", true);
    }
    std::string plain;
    decompressTo(packed, [&](std::string_view piece) { plain.append(piece); });
    writeWebAnswer(out, 200, asset->type, plain, extra, true);
}

void WebServer::Impl::handle(TcpStream& out, const std::atomic<bool>& running) {
    WebRequest request = readWebRequest(out);
    if (!admitted(out, request)) return;
    const std::string& path = request.path;
    if (request.method == "GET") {
        if (path.starts_with("/stream/")) return stream(out, request, running);
        if (path == "/api/nodes") return apiNodes(out);
        if (path == "/api/list") return apiList(out, request, false);
        if (path == "/api/tracks") return apiList(out, request, true);
        if (path == "/api/self") return apiSelf(out);
        if (path == "/api/albums") return apiAlbums(out, request);
        if (path == "/api/album") return apiAlbum(out, request);
        if (path == "/api/art") return apiArt(out, request, running);
        if (path.starts_with("/api/")) return writeJsonError(out, 404, "no such call");
        return serveAsset(out, request);
    }
    // A player asks HEAD before GET; only a stream has a head worth asking for.
    if (request.method == "HEAD" && path.starts_with("/stream/")) return stream(out, request, running);
    if (request.method == "POST") {
        // A form or script of another site cannot send this header without
        // asking first, which this listener never allows.
        if (request.headers.get("x-selvix-page") != "1") return writeJsonError(out, 403, "not from the page");
        if (path == "/api/password") return apiPassword(out, request);
        if (path == "/api/rescan") return apiRescan(out);
        if (path == "/api/servers") return apiServers(out, request);
        return writeJsonError(out, 404, "no such call");
    }
    writeWebAnswer(out, 405, "text/plain; charset=utf-8", "Method not allowed\n", "Allow: GET, HEAD, POST\r\n");
}

void WebServer::Impl::startWorkers() {
    std::lock_guard<std::mutex> lock(workersMutex);
    if (workersStarted || !answering.load()) return;
    workersStarted = true;
    for (int i = 0; i < options.workers; ++i) {
        auto worker = std::make_unique<Thread>("WebWorker", [this](const std::atomic<bool>& running) { workerLoop(running); });
        worker->start();
        workers.push_back(std::move(worker));
    }
}

void WebServer::Impl::stop() {
    std::vector<std::unique_ptr<Thread>> ending;
    {
        // From here no worker starts.
        std::lock_guard<std::mutex> lock(workersMutex);
        answering.store(false);
        ending.swap(workers);
    }
    upstreams.closeAll();
    clients.closeAll();
    for (auto& w : ending) w->requestStop();
    queue.close();
    if (io) io->stop();
    ending.clear();
    io.reset();
}

WebServer::WebServer(ShareNode& node, WebHost& host, WebOptions options)
    : impl_(std::make_unique<Impl>(node, host, std::move(options))) {}

WebServer::~WebServer() { impl_->stop(); }

bool WebServer::start() {
    Impl& impl = *impl_;
    if (impl.io) return true;
    const int last = impl.options.exactPort ? impl.options.firstPort : 65535;
    for (int p = impl.options.firstPort; p <= last && impl.port == 0; ++p) {
        if (impl.listener.bindTo(impl.options.address, p)) impl.port = impl.listener.port();
    }
    if (impl.port == 0) return false;
    IoLimits limits;
    limits.maxConnections = WEB_MAX_CONNECTIONS;
    limits.ioThreads = 1;
    impl.io = std::make_unique<IoStage>(
        impl.listener, limits,
        [&impl](std::unique_ptr<TcpStream> c, bool) {
            impl.startWorkers();
            if (!impl.queue.tryPost(std::make_unique<ConnectionMessage>(MSG_WEB_CONNECTION, std::move(c)))) {
                // Stopping: the connection closes unanswered with the message.
            }
        },
        [](TcpStream&, bool) {}, [&impl](const std::string& line) { impl.node.logError("Web page: " + line); });
    impl.io->start();
    return true;
}

int WebServer::port() const { return impl_->port; }

std::string WebServer::url() const { return "http://" + ipToString(impl_->options.address) + ":" + std::to_string(impl_->port) + "/"; }

}  // namespace svx
