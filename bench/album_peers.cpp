// Peers of ours with albums, for the web page's album grid benchmark
// (bench/album_grid.sh) and the browser suite (tests/web): each listens on
// its own port of 127.0.0.1, answers GET /details, /list, /nodes, and, as a
// node of ours does, /trackinfo (track numbers, years, lengths, cover keys)
// and /art (covers, JPEG files given in a folder), and /fetch (a short tone
// for every track, with Range). An "old" peer answers 404 to /trackinfo and
// /art, as a node of before them does. Each multicasts its presence every 5 s.
//
//   album_peers [--max-seconds N] [--covers DIR] [--tone SECONDS] [--art-delay-ms N] NAME:ALBUMS:TRACKS[:old]...
//
// --art-delay-ms makes every cover wait that long (at most 10 s) before it
// is sent, as a slow peer's would: the browser suite sees what the page does
// with covers still on their way when the grid moves on.
//
// Album A is "Album A" by "Artist A/4"; its tracks are listed last first,
// so an album played in list order is heard backwards. It prints
// "ready NAME PORT" for each peer once its list is built. It multicasts, so
// it runs only inside scripts/isolated. Threads: the main thread announces;
// each peer answers with a few threads accepting on its listener, as a
// node's pool of workers answers several requests at once (one thread would
// make six covers asked together wait for each other). Every wait is bounded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/DiscoveryDatagram.h"
#include "data/Compression.h"
#include "data/FieldCodec.h"
#include "data/ListWriter.h"
#include "data/Protocol.h"
#include "data/TrackInfo.h"
#include "platform/Multicast.h"
#include "platform/Stream.h"
#include "platform/TcpListener.h"

namespace {

using namespace svx;

std::atomic<bool> stopping{false};
int artDelayMs = 0;  // set before any peer starts

// Waits `ms`, or less when the program stops.
void waitUnlessStopping(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string deflated(std::string text) {
    MemoryInStream in(std::move(text));
    MemoryOutStream out;
    compressStream(in, out, [](const std::string&) {});
    return out.take();
}

// A mono 16-bit 8 kHz tone of `seconds`.
std::string tone(int seconds, double hz) {
    const int rate = 8000, n = rate * seconds;
    std::string data;
    data.reserve(n * 2);
    for (int i = 0; i < n; ++i) {
        auto v = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * hz * i / rate));
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>((v >> 8) & 0xFF);
    }
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) +
           u16(2) + u16(16) + "data" + u32(data.size()) + data;
}

class Peer {
public:
    Peer(std::string name, int albums, int tracks, bool old, const std::vector<std::string>& covers, int toneSeconds,
         int firstPort)
        : name_(std::move(name)), tracks_(albums * tracks), old_(old), covers_(covers) {
        MemoryOutStream list;
        TrackInfoMap info;
        for (int a = 1; a <= albums; ++a) {
            char key[33];
            std::snprintf(key, sizeof key, "%08x%08x%08x%08x", 0x5e1f1000u + a, a * 2654435761u, 0xa1b2c3d4u, a);
            for (int t = tracks; t >= 1; --t) {
                const std::string token = "a" + std::to_string(a) + "t" + std::to_string(t) + ".wav";
                writeListEntry(list, token, "Song " + std::to_string(a) + "-" + std::to_string(t),
                               "Artist " + std::to_string(a / 4), "Album " + std::to_string(a));
                TrackInfo i;
                i.track = static_cast<std::uint16_t>(t);
                i.disc = 1;
                i.year = static_cast<std::uint16_t>(1960 + a % 60);
                i.durationMs = static_cast<std::uint32_t>(60000 + (a * 7919 + t * 104729) % 240000);
                i.genre = "Test";
                if (!covers_.empty()) i.artKey = key;
                info[token] = i;
                coverOf_[key] = static_cast<std::size_t>(a) % std::max<std::size_t>(1, covers_.size());
            }
        }
        list_ = deflated(list.take());
        info_ = encodeTrackInfoBody(info);
        for (int k = 0; k < 8; ++k) tones_.push_back(tone(toneSeconds, 220.0 * std::pow(2.0, k / 12.0)));
        for (int p = firstPort; p < firstPort + 100; ++p)
            if (listener_.bindAll(p)) break;
        for (int k = 0; k < SERVING_THREADS; ++k) threads_.emplace_back([this] { serve(); });
    }
    ~Peer() {
        for (auto& t : threads_) t.join();
    }
    int port() const { return listener_.port(); }
    const std::string& name() const { return name_; }

private:
    static constexpr int SERVING_THREADS = 8;

    // Each thread accepts on the shared listener (it never blocks: the
    // listener is non-blocking) and answers what it took; the peer's data is
    // read only.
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

    static std::string param(const std::string& line, const std::string& name) {
        std::size_t at = line.find(name + "=");
        if (at == std::string::npos) return "";
        at += name.size() + 1;
        return line.substr(at, line.find_first_of("& ", at) - at);
    }

    void handle(TcpStream& c) {
        std::string line = c.line(4096), range;
        for (std::string h = c.line(4096); !h.empty(); h = c.line(4096)) {
            if (h.starts_with("Range: bytes=")) range = h.substr(13);
        }
        if (line.starts_with("POST ")) {
            c.readAll(1 << 20);
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n", body;
        const std::string notFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
        if (line.starts_with("GET /details")) {
            body = std::string(PROTOCOL_VERSION) + ":" + percentEncode(name_, 1024) + ":" + std::to_string(tracks_) +
                   ":0:%20:0:";
        } else if (line.starts_with("GET /list")) {
            body = list_;
        } else if (line.starts_with("GET /trackinfo") && !old_) {
            body = info_;
        } else if (line.starts_with("GET /art?") && !old_) {
            auto it = coverOf_.find(param(line, "id"));
            const std::string size = param(line, "size");
            if (it == coverOf_.end() || (size != "96" && size != "512")) return send(c, notFound);
            head += "Content-Type: image/jpeg\r\nCache-Control: max-age=86400\r\n";
            body = covers_[it->second];
            waitUnlessStopping(artDelayMs);
        } else if (line.starts_with("GET /fetch?")) {
            const std::string token = param(line, "fn");
            std::size_t t = token.find('t', 1);
            if (token.empty() || t == std::string::npos) return send(c, notFound);
            const std::string& whole = tones_[std::atoi(token.c_str() + t + 1) % tones_.size()];
            std::size_t from = range.empty() ? 0 : std::strtoull(range.c_str(), nullptr, 10);
            if (from >= whole.size()) return send(c, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                                         std::to_string(whole.size()) + "\r\n\r\n");
            if (!range.empty()) {
                head = "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Range: bytes " +
                       std::to_string(from) + "-" + std::to_string(whole.size() - 1) + "/" +
                       std::to_string(whole.size()) + "\r\n";
            }
            head += "Content-Type: audio/wav\r\nAccept-Ranges: bytes\r\n";
            body = whole.substr(from);
        } else if (!line.starts_with("GET /nodes")) {
            return send(c, notFound);
        }
        send(c, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    void send(TcpStream& c, const std::string& answer) {
        for (std::size_t at = 0; at < answer.size() && !stopping; at += 1 << 16) {
            c.write(answer.data() + at, std::min<std::size_t>(1 << 16, answer.size() - at));
            c.flush();
        }
    }

    std::string name_;
    int tracks_;
    bool old_;
    const std::vector<std::string>& covers_;
    std::map<std::string, std::size_t> coverOf_;  // cover key -> one of covers_
    std::string list_, info_;
    std::vector<std::string> tones_;
    TcpListener listener_;
    std::vector<std::thread> threads_;
};

void announce(const Peer& p, char kind) {
    const std::string d = formatDatagram(kind, p.port());
    try {
        sendMulticast(discoveryGroup(), DISCOVERY_PORT, 1, d.data(), d.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "album_peers: multicast failed: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int maxSeconds = 3600, toneSeconds = 4;
    std::vector<std::string> covers;
    std::vector<std::unique_ptr<Peer>> peers;
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGTERM, [](int) { stopping = true; });
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--max-seconds" && i + 1 < argc) {
            maxSeconds = std::atoi(argv[++i]);
            continue;
        }
        if (a == "--art-delay-ms" && i + 1 < argc) {
            artDelayMs = std::clamp(std::atoi(argv[++i]), 0, 10000);
            continue;
        }
        if (a == "--tone" && i + 1 < argc) {
            toneSeconds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (a == "--covers" && i + 1 < argc) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(argv[++i]))
                if (e.path().extension() == ".jpg") files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) covers.push_back(readFile(f.string()));
            continue;
        }
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            std::size_t colon = a.find(':', start);
            parts.push_back(a.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (parts.size() < 3 || parts.size() > 4 || (parts.size() == 4 && parts[3] != "old")) {
            std::fprintf(stderr, "usage: album_peers [--max-seconds N] [--covers DIR] [--tone SECONDS] "
                                 "[--art-delay-ms N] NAME:ALBUMS:TRACKS[:old]...\n");
            return 2;
        }
        peers.push_back(std::make_unique<Peer>(parts[0], std::atoi(parts[1].c_str()), std::atoi(parts[2].c_str()),
                                               parts.size() == 4, covers, toneSeconds, 9200));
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
