// The whole list rebuild (tokens, list body, compression, the list and
// allowed-files files replaced on disk, the token map installed) against
// bare deflate of the same body, at 100k and 1M tracks. Interleaved runs;
// prints the best of each and the spread, the ratios, and the peak resident
// size. Usage: rebuild_bench [TRACKS...] (default 100000 1000000).
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "node/ShareNode.h"
#include "data/ListWriter.h"

namespace {

using namespace svx;

// ShareNode with refreshLocalMedia overridden to do nothing, and a destructor that calls
// shutdownThreads before the ShareNode base is torn down.
class BenchNode : public ShareNode {
public:
    explicit BenchNode(std::string nodeDir) : ShareNode(std::move(nodeDir)) {}
    BenchNode(std::string nodeDir, Use use) : ShareNode(std::move(nodeDir), use) {}
    ~BenchNode() override { shutdownThreads(); }
    void refreshLocalMedia() override {}
};

// Builds a deterministic library: the generator is seeded with 12345 on each call, so every size
// shares the same leading tracks. Each run of 12 tracks gets a fresh artist and album. The
// artist's number changes every 1200 tracks. For example, track 25 gets album suffix 2, artist
// suffix 0 and file number "02".
ItemList makeLibrary(int tracks) {
    static const char* const words[] = {"Love", "Night", "Rain", "Blue", "Fire", "Road", "Été", "Heart",
                                        "Queen", "Live", "Stop", "Amour", "Go", "Dancing", "Señorita"};
    static const char* const extensions[] = {".mp3", ".mp3", ".flac", ".ogg", ".m4a"};
    std::uint32_t state = 12345;
    // Linear congruential step. It drops the low 8 bits, which repeat with short periods, before
    // reducing modulo n.
    auto next = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    ItemList items;
    items.reserve(tracks);
    std::string artist, album;
    for (int i = 0; i < tracks; ++i) {
        if (i % 12 == 0) {
            artist = std::string(words[next(15)]) + " " + words[next(15)] + " " + std::to_string(i / 1200);
            album = std::string(words[next(15)]) + " " + std::to_string(i / 12);
        }
        std::string title = std::string(words[next(15)]) + " " + words[next(15)];
        char number[8];
        std::snprintf(number, sizeof number, "%02d", i % 12 + 1);
        items.push_back(MediaItem{"/home/user/Music/" + artist + "/" + album + "/" + number + " " + title +
                                      extensions[next(5)],
                                  title, artist, album});
    }
    return items;
}

// CPU time of the whole process, so time spent on any of the node's own threads during a call is
// counted too.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Only differences between two readings are meaningful, since the steady clock's epoch is
// arbitrary.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    std::vector<double> wall, cpu;
    void add(double w, double c) {
        wall.push_back(w);
        cpu.push_back(c);
    }
    // best and worst dereference the result without checking, so each vector needs at least one
    // sample; main always asks for 3 rounds.
    static double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
    static double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
};

template <typename F>
void measure(Sample& s, F&& f) {
    double w = wallSeconds(), c = cpuSeconds();
    f();
    s.add(wallSeconds() - w, cpuSeconds() - c);
}

// ru_maxrss is the lifetime peak and never falls. A later size's "before" figure therefore already
// includes the earlier sizes' peaks.
long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// If mkdtemp fails, the size is skipped with nothing printed. The inner block destroys the node
// and all buffers before the peak is read and the directory is removed.
void run(int tracks, int rounds) {
    char dirTemplate[] = "/tmp/selvix-rebuild-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) return;
    std::string dir = dirTemplate;
    long before = peakKiB();
    {
        ItemList items = makeLibrary(tracks);
        BenchNode node(dir);
        // The first rebuild supplies tokens for the "kept" runs. Resetting first frees its result
        // so it does not stay resident through the timing.
        PublishResult first = node.rebuildSharedList(items);
        std::vector<std::string> kept = first.tokens;
        first = PublishResult{};

        // The body as the rebuild writes it, for bare deflate.
        MemoryOutStream body;
        // kept[i] is paired with items[i], so the bare deflate compresses a body built from the
        // same tokens in item order.
        for (std::size_t i = 0; i < items.size(); ++i)
            writeListEntry(body, kept[i], items[i].title, items[i].artist, items[i].album);
        std::string text = body.take();
        // Sizing the buffer with compressBound lets compress2 finish in one call. n is reset each
        // round because compress2 overwrites it with the compressed length.
        std::string out(compressBound(text.size()), '\0');

        Sample deflateS, keptS, freshS;
        // The three measurements alternate within each round, so drift in machine load spreads
        // over all of them alike.
        for (int r = 0; r < rounds; ++r) {
            measure(deflateS, [&] {
                uLongf n = out.size();
                compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                          text.size(), Z_DEFAULT_COMPRESSION);
            });
            // A rescan where every file kept its token (the node's case).
            measure(keptS, [&] { node.rebuildSharedList(items, kept); });
            // Every token new (the plug-in's rebuild): the union is written first.
            measure(freshS, [&] { kept = node.rebuildSharedList(items).tokens; });
        }
        // Ratios compare each best time with the best bare deflate time. For example, a 300 ms
        // rebuild against 100 ms of deflate prints 3.00x.
        auto line = [&](const char* what, const Sample& s) {
            std::printf("%8d tracks  %-34s wall %7.1f ms (worst %7.1f)  cpu %7.1f ms (worst %7.1f)  %.2fx wall  %.2fx cpu\n",
                        tracks, what, Sample::best(s.wall) * 1e3, Sample::worst(s.wall) * 1e3,
                        Sample::best(s.cpu) * 1e3, Sample::worst(s.cpu) * 1e3,
                        Sample::best(s.wall) / Sample::best(deflateS.wall),
                        Sample::best(s.cpu) / Sample::best(deflateS.cpu));
        };
        std::printf("%8d tracks  list body %zu bytes\n", tracks, text.size());
        line("bare deflate", deflateS);
        line("rebuild, tokens kept", keptS);
        line("rebuild, all tokens new", freshS);
    }
    std::printf("%8d tracks  peak resident size %.1f MiB (%.1f MiB before)\n", tracks, peakKiB() / 1024.0,
                before / 1024.0);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    // atoi turns a non-numeric argument into 0 tracks rather than an error.
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    for (int n : sizes) run(n, 3);
    return 0;
}
