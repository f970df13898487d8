// Peers with large generated lists for the web page's benchmark
// (bench/web_bench.sh): each listens on its own port of 127.0.0.1, answers
// GET /details, GET /list and GET /nodes (POST /nodes is read and left
// unanswered, as a node does), and multicasts its presence every 5 s.
//
//   web_peers [--max-seconds N] NAME:TRACKS...
//
// It prints "ready NAME PORT" for each peer once its list is built. It
// multicasts, so it runs only inside scripts/isolated (web_bench.sh puts it
// there). Threads: the main thread announces; one listener thread per peer,
// which answers its connections one after another. Every wait is bounded.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ListBody.h"
#include "client/DiscoveryDatagram.h"
#include "node/ShareNode.h"
#include "data/FieldCodec.h"
#include "platform/Multicast.h"
#include "platform/TcpListener.h"

namespace {

using namespace svx;

std::atomic<bool> stopping{false};

class Peer {
public:
    Peer(std::string name, int tracks, int firstPort) : name_(std::move(name)), tracks_(tracks) {
        body_ = bench::makeBody(tracks, 1, 1700000000u + static_cast<unsigned>(tracks)).compressed;
        for (int p = firstPort; p < firstPort + 100; ++p)
            if (listener_.bindAll(p)) break;
        thread_ = std::thread([this] { serve(); });
    }
    ~Peer() { thread_.join(); }
    int port() const { return listener_.port(); }
    const std::string& name() const { return name_; }

private:
    void serve() {
        while (!stopping) {
            std::unique_ptr<TcpStream> c;
            try {
                c = listener_.accept(100);
                if (!c) continue;
                c->setReadTimeout(5000);
                handle(*c);
                c->close();
            } catch (const std::exception&) {
                // A client that went away: the next one.
            }
        }
    }

    void handle(TcpStream& c) {
        std::string line = c.line(4096);
        for (std::string h = c.line(4096); !h.empty(); h = c.line(4096)) {
        }
        if (line.starts_with("POST ")) {
            c.readAll(1 << 20);
            return;
        }
        std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        if (line.starts_with("GET /details"))
            answer += std::string(PROTOCOL_VERSION) + ":" + percentEncode(name_, 1024) + ":" + std::to_string(tracks_) +
                      ":0:%20:0:";
        else if (line.starts_with("GET /list"))
            answer += body_;
        else if (!line.starts_with("GET /nodes"))
            answer = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
        for (std::size_t at = 0; at < answer.size() && !stopping; at += 1 << 16) {
            c.write(answer.data() + at, std::min<std::size_t>(1 << 16, answer.size() - at));
            c.flush();
        }
    }

    std::string name_;
    int tracks_;
    std::string body_;
    TcpListener listener_;
    std::thread thread_;
};

void announce(const Peer& p, char kind) {
    const std::string d = formatDatagram(kind, p.port());
    try {
        sendMulticast(discoveryGroup(), DISCOVERY_PORT, 1, d.data(), d.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "web_peers: multicast failed: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int maxSeconds = 3600;
    std::vector<std::unique_ptr<Peer>> peers;
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGTERM, [](int) { stopping = true; });
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--max-seconds" && i + 1 < argc) {
            maxSeconds = std::atoi(argv[++i]);
            continue;
        }
        std::size_t colon = a.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "usage: web_peers [--max-seconds N] NAME:TRACKS...\n");
            return 2;
        }
        peers.push_back(std::make_unique<Peer>(a.substr(0, colon), std::atoi(a.c_str() + colon + 1), 9100));
        std::printf("ready %s %d\n", peers.back()->name().c_str(), peers.back()->port());
        std::fflush(stdout);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    for (int tick = 0; !stopping && std::chrono::steady_clock::now() < end; ++tick) {
        if (tick % 50 == 0)
            for (auto& p : peers) announce(*p, DATAGRAM_PRESENCE);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stopping = true;
    for (auto& p : peers) announce(*p, DATAGRAM_LEAVE);
    return 0;
}
