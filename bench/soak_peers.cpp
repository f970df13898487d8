// The neighbourhood of the plug-in soak (bench/plugin_soak.sh): twenty peers
// on this machine, each on its own port of 127.0.0.1, each multicasting its
// presence datagram every 5 s and answering GET /details, GET /list,
// GET /playlist, GET /nodes and POST /nodes as its kind says:
//
//   honest    15 peers of 10,000 to 100,000 tracks and three playlists each
//   huge      one 2,000,000-track list (announced once its body is built)
//   trickle   answers its list a few bytes at a time, for minutes
//   garbage   answers with noise, broken zlib, a decompression bomb, endless
//             headers, absurd status lines; 5,000 playlists in its details;
//             node lists naming thousands of closed loopback ports
//   vanish    sends part of its list (the head, half the body), then closes
//   locked    its details ask for a password; its list answers 401 unless
//             the password "sesame" comes, and then only every other time
//
// It multicasts, so it runs only inside scripts/isolated (plugin_soak.sh puts
// it there). It runs until SIGINT or SIGTERM, or --max-seconds, then sends
// each peer's leaving datagram and prints what each peer was asked.
//
//   soak_peers [--max-seconds N]
//
// Threads: the main thread announces; one listener thread per peer; one
// thread per connection, at most MAX_CONNECTIONS at once (more are closed at
// once); one thread builds the huge list. Every wait is bounded.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchLibrary.h"
#include "ListBody.h"
#include "client/DiscoveryDatagram.h"
#include "node/ShareNode.h"
#include "data/FieldCodec.h"
#include "data/FileToken.h"
#include "data/ListWriter.h"
#include "platform/Multicast.h"
#include "platform/Random15.h"
#include "platform/Stream.h"
#include "platform/TcpListener.h"
#include "platform/TcpStream.h"
#include "data/Base64.h"

namespace {

using namespace svx;
using Clock = std::chrono::steady_clock;

constexpr int MAX_CONNECTIONS = 200;
constexpr std::size_t MAX_HEAD = 64 * 1024;
constexpr std::size_t MAX_POST_BODY = 1024 * 1024;
constexpr int SOCKET_TIMEOUT_MS = 5000;
constexpr auto ANNOUNCE_EVERY = std::chrono::seconds(5);
// Longest a trickled answer lasts before the peer gives up on it.
constexpr auto TRICKLE_FOR = std::chrono::minutes(5);
constexpr const char* PASSWORD = "sesame";
constexpr int PLAYLIST_TRACKS = 300;

std::atomic<bool> stopping{false};
std::atomic<int> openConnections{0};

void onSignal(int) { stopping = true; }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A list body of `tracks` generated tracks, deflated at the fastest level:
// the plug-in reads any level alike, and twenty bodies must be ready in
// seconds. Peers differ by their seed.
std::string makeListBody(int tracks, unsigned seed) {
    return bench::makeBody(tracks, Z_BEST_SPEED, seed, seed % 97).compressed;
}

// `text` deflated in one go.
std::string deflateText(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_BEST_SPEED);
    out.resize(size);
    return out;
}

// A valid zlib stream of `megabytes` MiB of one repeated byte: a thousand
// times smaller on the wire than in memory.
std::string makeBomb(int megabytes) {
    bench::StreamDeflater deflater(Z_BEST_COMPRESSION);
    const std::string block(1 << 20, 'A');
    for (int i = 0; i < megabytes; ++i) deflater.add(block, i == megabytes - 1);
    return deflater.take();
}

enum class Kind { Honest, Huge, Trickle, Garbage, Vanish, Locked };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Honest: return "honest";
        case Kind::Huge: return "huge";
        case Kind::Trickle: return "trickle";
        case Kind::Garbage: return "garbage";
        case Kind::Vanish: return "vanish";
        case Kind::Locked: return "locked";
    }
    return "?";
}

struct Playlist {
    std::string id, name, body;
};

// One peer: what it shares and how it answers. Its bodies are set before
// it listens (the huge one before it is announced) and never change.
class Peer {
public:
    Peer(std::string name, Kind kind, int tracks) : name_(std::move(name)), kind_(kind), tracks_(tracks) {
        if (!listener_.bindAll(0)) throw std::runtime_error("cannot listen for " + name_);
    }

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    int tracks() const { return tracks_; }
    int port() const { return listener_.port(); }
    bool ready() const { return ready_.load(); }

    // Builds what the peer serves (the list first, unless `deferList`).
    void prepare(unsigned seed) {
        if (kind_ == Kind::Honest) {
            static const char* names[] = {"Evening Mix", "Road Trip", "Sunday Blues"};
            for (int i = 0; i < 3; ++i)
                playlists_.push_back({"pl" + std::to_string(seed) + "x" + std::to_string(i), names[i],
                                      makeListBody(PLAYLIST_TRACKS, seed * 7 + i)});
        }
        if (kind_ == Kind::Garbage) {
            for (int i = 0; i < 5000; ++i)
                playlists_.push_back({"g" + std::to_string(i), "Noise " + std::to_string(i), {}});
            bomb_ = makeBomb(1024);  // 1 GiB of text once inflated
            realBody_ = makeListBody(5000, seed);
        }
        body_ = makeListBody(tracks_, seed);
    }
    void setReady() { ready_ = true; }

    void start(const std::vector<Peer*>* all) {
        all_ = all;
        thread_ = std::thread([this] { serve(); });
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    std::string requestSummary() const {
        std::lock_guard lock(countsMutex_);
        std::string text;
        for (const auto& [what, n] : counts_) text += " " + what + "=" + std::to_string(n);
        return text.empty() ? " none" : text;
    }
    double bodyMiB() const { return static_cast<double>(body_.size()) / (1 << 20); }

private:
    void count(const std::string& what) {
        std::lock_guard lock(countsMutex_);
        ++counts_[what];
    }

    void serve() {
        std::list<std::thread> handlers;
        std::list<std::shared_ptr<std::atomic<bool>>> finished;
        while (!stopping) {
            std::unique_ptr<TcpStream> connection;
            try {
                connection = listener_.accept(100);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "soak_peers: %s: accept failed: %s\n", name_.c_str(), e.what());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Reap handlers that ended.
            auto f = finished.begin();
            for (auto h = handlers.begin(); h != handlers.end();) {
                if ((*f)->load()) {
                    h->join();
                    h = handlers.erase(h);
                    f = finished.erase(f);
                } else {
                    ++h;
                    ++f;
                }
            }
            if (!connection) continue;
            if (openConnections.load() >= MAX_CONNECTIONS) {
                count("refused-busy");
                continue;  // closed by its destructor
            }
            ++openConnections;
            auto done = std::make_shared<std::atomic<bool>>(false);
            finished.push_back(done);
            handlers.emplace_back([this, done, c = std::shared_ptr<TcpStream>(std::move(connection))] {
                try {
                    handle(*c);
                } catch (const std::exception&) {
                    // The plug-in went away mid-answer: nothing to do.
                }
                try {
                    c->close();
                } catch (const std::exception&) {
                }
                --openConnections;
                done->store(true);
            });
        }
        for (auto& h : handlers) h.join();
    }

    void handle(TcpStream& c) {
        if (!ready_) return;  // not announced yet: nobody should be asking
        c.setReadTimeout(SOCKET_TIMEOUT_MS);
        std::string head;
        while (head.size() < MAX_HEAD && head.find("\r\n\r\n") == std::string::npos) {
            int ch = c.get();
            if (ch < 0) break;
            head += static_cast<char>(ch);
        }
        const std::string line = head.substr(0, head.find("\r\n"));
        if (line.starts_with("POST ")) {
            count("POST /nodes");
            c.readAll(MAX_POST_BODY);
            return;
        }
        const std::string auth = headerValue(head, "authorization");
        if (line.starts_with("GET /details")) {
            count("details");
            answerDetails(c);
        } else if (line.starts_with("GET /nodes")) {
            count("nodes");
            answerNodes(c);
        } else if (line.starts_with("GET /list")) {
            count("list");
            answerList(c, body_, auth);
        } else if (line.starts_with("GET /playlist")) {
            count("playlist");
            answerList(c, playlistBody(line), auth);
        } else {
            count("other");
            send(c, "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
        }
    }

    static std::string headerValue(const std::string& head, const std::string& lowerName) {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        auto at = lower.find("\r\n" + lowerName + ":");
        if (at == std::string::npos) return "";
        at += 3 + lowerName.size();
        auto end = head.find("\r\n", at);
        std::string value = head.substr(at, end - at);
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }

    const std::string& playlistBody(const std::string& line) const {
        for (const Playlist& p : playlists_)
            if (!p.body.empty() && line.find("id=" + p.id + " ") != std::string::npos) return p.body;
        return body_;
    }

    void send(TcpStream& c, const std::string& bytes) {
        // In pieces, so that a stop is noticed within one piece.
        constexpr std::size_t PIECE = 64 * 1024;
        for (std::size_t at = 0; at < bytes.size() && !stopping; at += PIECE) {
            c.write(bytes.data() + at, std::min(PIECE, bytes.size() - at));
            c.flush();
        }
    }

    std::string noise(std::size_t n) {
        std::lock_guard lock(randomMutex_);
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random_() & 0xFF);
        return bytes;
    }
    int pick(int n) {
        std::lock_guard lock(randomMutex_);
        return static_cast<int>(random_() % static_cast<unsigned>(n));
    }

    void answerDetails(TcpStream& c) {
        std::string body = std::string(PROTOCOL_VERSION) + ":" + percentEncode(name_, 1024) + ":";
        body += kind_ == Kind::Garbage ? std::string("99999999999999999999") : std::to_string(tracks_);
        body += kind_ == Kind::Locked ? ":1:" : ":0:";
        body += kind_ == Kind::Locked ? percentEncode("owner@locked.shelf", 1024) : std::string("%20");
        body += ":" + std::to_string(playlists_.size()) + ":";
        for (const Playlist& p : playlists_) body += base64Encode(p.name, false) + ":" + p.id + ":";
        send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    }

    void answerNodes(TcpStream& c) {
        std::string body;
        if (kind_ == Kind::Garbage && pick(2) == 0) {
            // Thousands of nodes nobody runs: closed loopback ports.
            for (int i = 0; i < 20000; ++i)
                body += "127." + std::to_string(1 + pick(250)) + "." + std::to_string(pick(256)) + "." +
                        std::to_string(1 + pick(250)) + ":" + std::to_string(1 + pick(65535)) + ":";
        } else if (kind_ == Kind::Garbage) {
            body = noise(4096 + pick(60000));
        } else {
            for (const Peer* p : *all_)
                if (p->ready()) body += "127.0.0.1:" + std::to_string(p->port()) + ":";
        }
        send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    }

    void answerList(TcpStream& c, const std::string& body, const std::string& auth) {
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        switch (kind_) {
            case Kind::Honest:
            case Kind::Huge:
                send(c, ok + body);
                return;
            case Kind::Locked: {
                const bool right = auth == "Basic " + base64Encode(std::string("SV:") + PASSWORD, false);
                // Only every other right password opens it, so the prompt keeps coming.
                if (right && pick(2) == 0) {
                    count("list-opened");
                    send(c, ok + body);
                } else {
                    send(c, "HTTP/1.1 401 Authorization Required\r\nWWW-Authenticate: Basic\r\n"
                            "Connection: close\r\n\r\n");
                }
                return;
            }
            case Kind::Vanish: {
                const std::string whole = ok + body;
                // Mostly half the body; now and then anywhere, the head included.
                const std::size_t cut = pick(4) == 0 ? static_cast<std::size_t>(pick(static_cast<int>(ok.size()) + 2000))
                                                     : ok.size() + body.size() / 2;
                send(c, whole.substr(0, std::min(cut, whole.size())));
                return;
            }
            case Kind::Trickle: {
                const std::string whole = ok + body;
                const auto until = Clock::now() + TRICKLE_FOR;
                for (std::size_t at = 0; at < whole.size() && !stopping && Clock::now() < until; at += 8) {
                    c.write(whole.data() + at, std::min<std::size_t>(8, whole.size() - at));
                    c.flush();  // throws once the plug-in has gone
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                return;
            }
            case Kind::Garbage:
                answerGarbage(c);
                return;
        }
    }

    void answerGarbage(TcpStream& c) {
        const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        switch (pick(8)) {
            case 0:  // noise, no head at all
                count("garbage:noise");
                send(c, noise(1000 + pick(200000)));
                return;
            case 1:  // a head, then noise
                count("garbage:not-zlib");
                send(c, ok + noise(1000 + pick(200000)));
                return;
            case 2: {  // a real list whose deflate data is damaged half-way
                count("garbage:broken-zlib");
                std::string body = realBody_;
                for (std::size_t i = body.size() / 2; i < body.size(); i += 1 + pick(50)) body[i] = noise(1)[0];
                send(c, ok + body);
                return;
            }
            case 3: {  // valid zlib of noise text: separators, escapes, control bytes, endless fields
                count("garbage:noise-text");
                std::string text = noise(200000);
                for (int i = 0; i < 2000; ++i) text[pick(static_cast<int>(text.size()))] = "\r\n%:&="[pick(6)];
                text += std::string(4 << 20, 'x');
                send(c, ok + deflateText(text));
                return;
            }
            case 4:  // a decompression bomb
                count("garbage:bomb");
                send(c, ok + bomb_);
                return;
            case 5: {  // headers without end
                count("garbage:endless-head");
                std::string head = "HTTP/1.1 200 OK\r\n";
                while (head.size() < 300000) head += "X-Filler: " + std::string(100, 'y') + "\r\n";
                send(c, head);
                return;
            }
            case 6:  // an absurd status line, then a real list
                count("garbage:status");
                send(c, "HTTP/1.1 99999999999999999999 Whatever\r\n\r\n" + realBody_);
                return;
            default:  // a lone status line with no end of head
                count("garbage:no-head-end");
                send(c, "HTTP/1.1 200 OK");
                return;
        }
    }

    std::string name_;
    Kind kind_;
    int tracks_;
    TcpListener listener_;  // listener thread only, once started
    std::atomic<bool> ready_{false};
    std::string body_, realBody_, bomb_;  // set before ready_, then read-only
    std::vector<Playlist> playlists_;     // likewise
    const std::vector<Peer*>* all_ = nullptr;
    std::thread thread_;
    mutable std::mutex countsMutex_;
    std::map<std::string, int> counts_;  // guarded by countsMutex_
    std::mutex randomMutex_;
    std::mt19937 random_{12345};  // guarded by randomMutex_
};

void announce(const Peer& peer, char kind) {
    const std::string datagram = formatDatagram(kind, peer.port());
    try {
        sendMulticast(discoveryGroup(), DISCOVERY_PORT, 1, datagram.data(), datagram.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_peers: multicast failed: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int maxSeconds = 3600;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-seconds") == 0 && i + 1 < argc) {
            maxSeconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: soak_peers [--max-seconds N]\n");
            return 2;
        }
    }
    if (std::getenv("SELVIX_ISOLATED") == nullptr || std::string(std::getenv("SELVIX_ISOLATED")) != "1") {
        std::fprintf(stderr, "soak_peers: multicasts, so it runs only inside scripts/isolated\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const auto started = Clock::now();

    std::vector<std::unique_ptr<Peer>> owned;
    for (int i = 0; i < 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Honest %02d", i + 1);
        owned.push_back(std::make_unique<Peer>(name, Kind::Honest, 10000 + i * 90000 / 14));
    }
    owned.push_back(std::make_unique<Peer>("Huge Shelf", Kind::Huge, 2000000));
    owned.push_back(std::make_unique<Peer>("Slow Shelf", Kind::Trickle, 20000));
    owned.push_back(std::make_unique<Peer>("Noise Shelf", Kind::Garbage, 0));
    owned.push_back(std::make_unique<Peer>("Gone Shelf", Kind::Vanish, 50000));
    owned.push_back(std::make_unique<Peer>("Locked Shelf", Kind::Locked, 20000));
    std::vector<Peer*> peers;
    for (auto& p : owned) peers.push_back(p.get());

    // Every body but the huge one before anyone is announced.
    unsigned seed = 1;
    for (Peer* p : peers) {
        if (p->kind() == Kind::Huge) continue;
        p->prepare(seed++);
        p->setReady();
    }
    for (Peer* p : peers) {
        std::printf("peer %-12s %-7s port %5d tracks %7d\n", p->name().c_str(), kindName(p->kind()), p->port(),
                    p->tracks());
        p->start(&peers);
    }
    std::printf("soak_peers: ready after %.1f s\n", secondsSince(started));
    std::fflush(stdout);

    Peer* huge = nullptr;
    for (Peer* p : peers)
        if (p->kind() == Kind::Huge) huge = p;
    std::thread builder([huge, seed, started] {
        huge->prepare(seed);
        huge->setReady();
        std::printf("soak_peers: %s ready after %.1f s (%.1f MiB compressed)\n", huge->name().c_str(),
                    secondsSince(started), huge->bodyMiB());
        std::fflush(stdout);
    });

    auto nextAnnounce = Clock::now();
    while (!stopping && secondsSince(started) < maxSeconds) {
        if (Clock::now() >= nextAnnounce) {
            for (Peer* p : peers)
                if (p->ready()) announce(*p, DATAGRAM_PRESENCE);
            nextAnnounce += ANNOUNCE_EVERY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stopping = true;
    for (Peer* p : peers)
        if (p->ready()) announce(*p, DATAGRAM_LEAVE);
    builder.join();
    for (Peer* p : peers) p->join();
    std::printf("soak_peers: what each peer was asked\n");
    for (Peer* p : peers) std::printf("  %-12s%s\n", p->name().c_str(), p->requestSummary().c_str());
    return 0;
}
