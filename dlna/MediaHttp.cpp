/*
 * Serves the media server's HTTP side. Each listener's IoStage reads a request head and posts the
 * connection to the job queue. A worker thread takes it and routes it by path to media streaming,
 * album-art thumbnails, SOAP control, GENA subscription or the description documents, then hands
 * the connection back to its stage. Streams and thumbnail fetches are counted so that some workers
 * stay free for browsing. stop closes the outgoing and held connections before the workers and
 * stages are torn down.
 */
#include "dlna/MediaHttp.h"

#include <algorithm>
#include <cstdlib>

#include "client/TrackInfoFetch.h"
#include "dlna/ConnectionManager.h"
#include "dlna/ContentDirectory.h"
#include "dlna/MediaStream.h"
#include "dlna/NodeTreeSource.h"
#include "node/ShareNode.h"
#include "platform/JobQueue.h"
#include "platform/TcpListener.h"
#include "platform/Thread.h"
#include "server/IoStage.h"
#include "server/RequestHandler.h"

namespace svx {

namespace {

// A connection with its request read, and the stage it goes back to.
struct Incoming {
    std::unique_ptr<TcpStream> stream;
    IoStage* stage = nullptr;
};
using ConnectionMessage = PayloadMessage<Incoming>;
constexpr int MSG_DLNA_CONNECTION = 6;
// Connections held at once: a house has a few players.
constexpr std::size_t DLNA_MAX_CONNECTIONS = 256;
constexpr int DLNA_WORKERS = 8;
// Streams at once: the rest of the workers stay free for browsing.
constexpr int DLNA_MAX_STREAMS = 6;
// A client that takes no byte of an answer for this long is given up.
constexpr int DLNA_SEND_STALL_MS = 30000;
const char* const SERVER_HEADER = "Linux/1 UPnP/1.0 SelvixVorov/1.0";
// A peer that takes longer to hand over a thumbnail is answered 404.
constexpr int ART_TIMEOUT_MS = 10000;
// Thumbnails asked of peers at once: a television asks for a screenful
// together, and browsing must still find a worker free.
constexpr int DLNA_MAX_ART_FETCHES = 4;

struct Request {
    std::string method, path;
    HeaderMap headers;
    std::string body;
};

// The request line and headers; the body as far as the I/O stage read it.
Request readRequest(TcpStream& in) {
    Request r;
    // readHeadLines fills r.headers and returns the request line, such as "GET /a?b HTTP/1.1".
    std::string requestLine = readHeadLines(in, r.headers);
    std::size_t sp = requestLine.find(' ');
    // With no space in the line, the whole line becomes the method and path stays empty, so handle
    // ends in the document hook or a 405.
    r.method = requestLine.substr(0, sp);
    if (sp != std::string::npos) {
        std::size_t end = requestLine.find(' ', sp + 1);
        std::string target = requestLine.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
        // An absolute form ("http://host/path") is taken by its path.
        if (target.starts_with("http://")) {
            std::size_t slash = target.find('/', 7);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        r.path = target.substr(0, target.find('?'));
    }
    return r;
}

// A Host header fit to be put back in a URL: a name or address and a port.
bool plainHost(const std::string& h) {
    // Only letters, digits, dots, hyphens, colons and brackets pass, so the Host value cannot
    // bring anything else into the URLs written in Browse answers.
    return !h.empty() && h.size() <= 255 &&
           h.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
               std::string::npos;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        // Codes not listed get the generic reason "Status".
        default: return "Status";
    }
}

void writeAnswer(TcpStream& out, int status, std::string_view contentType, std::string_view body,
                 std::string_view extra = "", bool headOnly = false) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    head += "Server: " + std::string(SERVER_HEADER) + "\r\n";
    if (!contentType.empty()) head += "Content-Type: " + std::string(contentType) + "\r\n";
    // Content-Length is the body's size even for HEAD, where the body itself is not written.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += extra;
    // Each answer written here says Connection: close, so a connection carries one request.
    head += "Connection: close\r\n\r\n";
    out.write(head);
    if (!headOnly) out.write(body);
    out.flush();
}

std::string documentType(std::string_view path) {
    if (path.ends_with(".xml")) return "text/xml; charset=\"utf-8\"";
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".jpg")) return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

struct MediaHttp::Impl {
    Impl(ShareNode& node, MediaHttpOptions options, MediaServerHooks hooks)
        : node(node),
          options(std::move(options)),
          hooks(std::move(hooks)),
          source(node),
          tree(source),
          directory(tree, [this] { return source.systemUpdateId(); }) {}

    void workerLoop(const std::atomic<bool>& running);
    void handle(TcpStream& out, const std::atomic<bool>& running);
    void control(TcpStream& out, const Request& r);
    void event(TcpStream& out, const Request& r);
    void media(TcpStream& out, const Request& r, const std::atomic<bool>& running);
    void art(TcpStream& out, const Request& r);
    std::string mediaBase(const Request& r) const;
    void stop();

    ShareNode& node;
    const MediaHttpOptions options;
    const MediaServerHooks hooks;
    NodeTreeSource source;
    ContentTree tree;
    ContentDirectory directory;
    Upstreams upstreams;  // connections to peers, closed by a stop
    Upstreams clients;    // connections of clients held by workers, closed by a stop
    ClientConnections artFetches;  // thumbnails asked of peers, closed by a stop
    std::atomic<int> streams{0};
    std::atomic<int> artNow{0};  // thumbnails being fetched
    std::atomic<int> port{0};
    JobQueue queue{1 << 12};
    // Control thread only.
    std::vector<std::unique_ptr<TcpListener>> listeners;
    std::vector<std::unique_ptr<IoStage>> stages;
    std::vector<std::unique_ptr<Thread>> workers;
};

void MediaHttp::Impl::workerLoop(const std::atomic<bool>& running) {
    while (running.load()) {
        std::unique_ptr<Message> message = queue.takeOrWaitForClose();
        if (!message) return;
        // Only MSG_DLNA_CONNECTION messages are posted to this queue, so the cast matches.
        Incoming incoming = std::move(static_cast<ConnectionMessage&>(*message).payload);
        std::unique_ptr<TcpStream>& connection = incoming.stream;
        // When clients.add refuses the connection, the request goes unanswered; either way the
        // connection goes back to its stage below.
        if (running.load() && clients.add(connection.get())) {
            // Set before handling, so that no read on this connection waits longer than
            // DLNA_SEND_STALL_MS.
            connection->setReadTimeout(DLNA_SEND_STALL_MS);
            try {
                handle(*connection, running);
                connection->flush();
            } catch (const std::exception&) {
                // The client left, or its request broke a limit: nothing more to say.
            }
            clients.remove(connection.get());
        }
        // A std::exception from handle is swallowed above, so this line still hands the connection
        // back to its stage.
        incoming.stage->finish(std::move(connection), {}, {});
    }
}

std::string MediaHttp::Impl::mediaBase(const Request& r) const {
    std::string host = r.headers.get("host");
    if (!plainHost(host)) {
        // A missing or unfit Host falls back to the first configured address, or to loopback when
        // none was given, with the bound port.
        IpAddress a = options.addresses.empty() ? loopbackAddress() : options.addresses.front();
        host = ipToString(a) + ":" + std::to_string(port.load());
    } else if (host.find(':') == std::string::npos || host.back() == ']') {
        host += ":" + std::to_string(port.load());
    }
    return "http://" + host + std::string(DLNA_MEDIA_PREFIX);
}

void MediaHttp::Impl::handle(TcpStream& out, const std::atomic<bool>& running) {
    Request r = readRequest(out);
    const bool get = r.method == "GET", head = r.method == "HEAD";
    // Media and art are matched by prefix before the exact control and event paths; anything else
    // that is GET or HEAD goes to the document hook.
    if (r.path.starts_with(DLNA_MEDIA_PREFIX)) {
        if (!get && !head) return writeAnswer(out, 405, "", "", "Allow: GET, HEAD\r\n");
        return media(out, r, running);
    }
    if (r.path.starts_with(DLNA_ART_PREFIX)) {
        if (!get && !head) return writeAnswer(out, 405, "", "", "Allow: GET, HEAD\r\n");
        return art(out, r);
    }
    if (r.path == DLNA_CDS_CONTROL_PATH || r.path == DLNA_CMS_CONTROL_PATH) {
        if (r.method != "POST") return writeAnswer(out, 405, "", "", "Allow: POST\r\n");
        return control(out, r);
    }
    if (r.path == DLNA_CDS_EVENT_PATH || r.path == DLNA_CMS_EVENT_PATH) {
        if (r.method != "SUBSCRIBE" && r.method != "UNSUBSCRIBE")
            return writeAnswer(out, 405, "", "", "Allow: SUBSCRIBE, UNSUBSCRIBE\r\n");
        return event(out, r);
    }
    if (get || head) {
        std::optional<std::string> document = hooks.document ? hooks.document(r.path) : std::nullopt;
        if (document) return writeAnswer(out, 200, documentType(r.path), *document, "", head);
        return writeAnswer(out, 404, "text/plain", "Not found\n", "", head);
    }
    writeAnswer(out, 405, "", "", "Allow: GET, HEAD, POST, SUBSCRIBE, UNSUBSCRIBE\r\n");
}

void MediaHttp::Impl::control(TcpStream& out, const Request& r) {
    const std::string lengthText = r.headers.get("content-length");
    // At most 12 plain digits keeps strtoull far from overflow; an empty or signed value gets 411.
    if (lengthText.empty() || lengthText.size() > 12 || lengthText.find_first_not_of("0123456789") != std::string::npos)
        return writeAnswer(out, 411, "", "");
    const std::size_t length = std::strtoull(lengthText.c_str(), nullptr, 10);
    if (length > MAX_SOAP_BODY) return writeAnswer(out, 413, "", "");
    // The I/O stage read the body with the head, within its deadline.
    std::string body;
    body.reserve(length);
    char block[4096];
    while (body.size() < length) {
        // Reads at most what remains of the length; a short body, when read returns 0, is passed
        // to the parser as it is.
        std::size_t k = out.read(block, std::min(sizeof block, length - body.size()));
        if (k == 0) break;
        body.append(block, k);
    }
    std::string why;
    std::optional<SoapRequest> request = parseSoapRequest(body, &why);
    ControlAnswer answer;
    if (!request) {
        // A body that does not parse is answered through controlFault with error 402 and the
        // parser's reason.
        answer = controlFault(402, "Invalid Args: " + why);
    } else if (r.path == DLNA_CDS_CONTROL_PATH) {
        answer = directory.control(*request, mediaBase(r));
    } else {
        answer = connectionManagerControl(*request);
    }
    // An empty EXT header goes with every control answer, fault or not.
    writeAnswer(out, answer.status, "text/xml; charset=\"utf-8\"", answer.body, "EXT:\r\n");
}

void MediaHttp::Impl::event(TcpStream& out, const Request& r) {
    // Without an event hook, subscription requests get 501.
    if (!hooks.event) return writeAnswer(out, 501, "", "");
    EventRequest e;
    e.method = r.method;
    e.path = r.path;
    e.callback = r.headers.get("callback");
    e.nt = r.headers.get("nt");
    e.sid = r.headers.get("sid");
    e.timeout = r.headers.get("timeout");
    // The peer is taken from the connection, not from any header.
    e.peer = out.peerAddress();
    EventAnswer a = hooks.event(e);
    std::string extra;
    for (const auto& [name, value] : a.headers) {
        // Header lines from the device half; a line break would forge more.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) continue;
        extra += name + ": " + value + "\r\n";
    }
    writeAnswer(out, a.status, "", "", extra);
}

void MediaHttp::Impl::media(TcpStream& out, const Request& r, const std::atomic<bool>& running) {
    const bool headOnly = r.method == "HEAD";
    // /media/KEY/TOKEN
    std::string rest = r.path.substr(DLNA_MEDIA_PREFIX.size());
    std::size_t slash = rest.find('/');
    PeerTrack track;
    // The path is /media/KEY/TOKEN; KEY must name a node that shownNode accepts, which also gives
    // its address and port.
    if (slash == std::string::npos ||
        !source.shownNode(rest.substr(0, slash), track.address, track.port))
        return writeAnswer(out, 404, "text/plain", "No such track\n", "", headOnly);
    track.token = rest.substr(slash + 1);
    track.name = rest.substr(0, slash);
    // fetch_add returns the count before this stream. With 6 already running, the seventh gets 503
    // and the counter is put back.
    if (streams.fetch_add(1) >= DLNA_MAX_STREAMS) {
        streams.fetch_sub(1);
        return writeAnswer(out, 503, "", "", "Retry-After: 2\r\n");
    }
    try {
        serveMedia(out, headOnly, r.headers, track, SERVER_HEADER, upstreams, running);
    } catch (...) {
        streams.fetch_sub(1);
        throw;
    }
    streams.fetch_sub(1);
}

void MediaHttp::Impl::art(TcpStream& out, const Request& r) {
    const bool headOnly = r.method == "HEAD";
    // /art/NODEKEY/ARTKEY: a cover's small thumbnail, from a node the tree
    // shows (never one whose list needs a password), by a key that can name
    // nothing but a thumbnail.
    const std::string rest = r.path.substr(DLNA_ART_PREFIX.size());
    const std::size_t slash = rest.find('/');
    NodeRecord peer;
    // The art key is checked by isArtKey before the node lookup, and failing either check gives
    // the same 404.
    if (slash == std::string::npos || !isArtKey(std::string_view(rest).substr(slash + 1)) ||
        !source.shownNode(rest.substr(0, slash), peer.address, peer.port))
        return writeAnswer(out, 404, "text/plain", "No such picture\n", "", headOnly);
    const std::string key = rest.substr(slash + 1);
    // The key is the picture's content hash: it names one picture for ever.
    const std::string etag = "\"" + key + "-" + std::to_string(ART_SMALL) + "\"";
    const std::string cache = "ETag: " + etag + "\r\nCache-Control: max-age=86400\r\n";
    // A client that already holds this picture gets 304 with the same cache headers and no body,
    // and the peer is not asked. For key K the tag is "K-" followed by ART_SMALL, in quotes.
    if (r.headers.get("if-none-match") == etag) return writeAnswer(out, 304, "", "", cache, true);
    if (artNow.fetch_add(1) >= DLNA_MAX_ART_FETCHES) {
        artNow.fetch_sub(1);
        return writeAnswer(out, 503, "", "", "Retry-After: 1\r\n", headOnly);
    }
    PeerAnswer<std::string> picture;
    {
        // Done gives the slot back when the block ends, whether fetchArt returns or throws.
        struct Done {
            std::atomic<int>& n;
            ~Done() { n.fetch_sub(1); }
        } done{artNow};
        picture = fetchArt(artFetches, peer, key, ART_SMALL, std::nullopt, ART_TIMEOUT_MS);
    }
    // A failed or timed-out fetch is answered 404.
    if (!picture.value) return writeAnswer(out, 404, "text/plain", "No such picture\n", "", headOnly);
    writeAnswer(out, 200, "image/jpeg", *picture.value, cache, headOnly);
}

void MediaHttp::Impl::stop() {
    // Outgoing and held connections are closed first, so a worker blocked on a peer or a client
    // returns and can see the stop.
    source.stop();
    artFetches.closeAll();
    upstreams.closeAll();
    clients.closeAll();
    for (auto& w : workers) w->requestStop();
    // Closing the queue makes takeOrWaitForClose return null to idle workers.
    queue.close();
    for (auto& s : stages) s->stop();
    // Workers go before stages because each worker ends a request by calling finish on its
    // connection's stage; listeners go last.
    workers.clear();
    stages.clear();
    listeners.clear();
}

MediaHttp::MediaHttp(ShareNode& node, MediaHttpOptions options, MediaServerHooks hooks)
    : impl_(std::make_unique<Impl>(node, std::move(options), std::move(hooks))) {}

MediaHttp::~MediaHttp() { stop(); }

bool MediaHttp::start() {
    Impl& impl = *impl_;
    // A second start while running returns true and changes nothing.
    if (!impl.stages.empty()) return true;
    std::vector<IpAddress> addresses = impl.options.addresses;
    if (addresses.empty()) addresses.push_back(loopbackAddress());
    // The first port free on every address.
    for (int p = impl.options.firstPort; p > 0 && p <= 65535 && impl.listeners.empty(); ++p) {
        std::vector<std::unique_ptr<TcpListener>> bound;
        for (IpAddress a : addresses) {
            auto l = std::make_unique<TcpListener>();
            if (!l->bindTo(a, p)) break;
            bound.push_back(std::move(l));
        }
        if (bound.size() == addresses.size()) {
            impl.listeners = std::move(bound);
            // The port is read back from the listener, which gives the real number when 0 was
            // asked for.
            impl.port.store(impl.listeners.front()->port());
        }
        if (impl.options.firstPort == 0) break;
    }
    if (impl.listeners.empty()) return false;
    IoLimits limits;
    limits.maxConnections = DLNA_MAX_CONNECTIONS;
    limits.ioThreads = 1;
    limits.maxBody = MAX_SOAP_BODY;
    for (auto& listener : impl.listeners) {
        // The stages are all made before any starts, and stopped before any goes.
        const std::size_t index = impl.stages.size();
        impl.stages.push_back(std::make_unique<IoStage>(
            *listener, limits,
            [&impl, index](std::unique_ptr<TcpStream> c, bool) {
                // The stage is looked up by index when a connection arrives, because this lambda
                // is built before its own IoStage exists.
                Incoming incoming{std::move(c), impl.stages[index].get()};
                if (!impl.queue.tryPost(std::make_unique<ConnectionMessage>(MSG_DLNA_CONNECTION, std::move(incoming)))) {
                    // Full or stopping: the connection closes unanswered with the message.
                }
            },
            [](TcpStream&, bool) {}, [&impl](const std::string& line) { impl.node.logError("Media server: " + line); }));
    }
    for (int i = 0; i < DLNA_WORKERS; ++i) {
        auto worker = std::make_unique<Thread>("MediaWorker", [&impl](const std::atomic<bool>& running) { impl.workerLoop(running); });
        worker->start();
        impl.workers.push_back(std::move(worker));
    }
    // Stages start last, once the queue has takers and every stage the lambdas look up by index
    // exists.
    for (auto& s : impl.stages) s->start();
    return true;
}

void MediaHttp::stop() { impl_->stop(); }

int MediaHttp::port() const { return impl_->port.load(); }

// Read from NodeTreeSource, the same source ContentDirectory asks for its system update ID.
std::uint32_t MediaHttp::systemUpdateId() const { return impl_->source.systemUpdateId(); }

}  // namespace svx
