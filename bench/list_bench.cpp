// The list rebuild and the list parse for a library of 100,000 tracks,
// each against bare zlib on the same bytes. Prints the two ratios and the
// peak resident size at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchLibrary.h"
#include "node/ShareNode.h"
#include "data/Compression.h"
#include "data/FileToken.h"
#include "data/ListParser.h"
#include "data/ListWriter.h"
#include "platform/Random15.h"

namespace {

using namespace svx;

constexpr int TRACKS = 100000;
constexpr unsigned TOKEN_SEED = 1700000000;
const std::string PREFIX = "http://SV:secret@192.168.1.20:9005/fetch?fn=";

using bench::Track;

std::vector<Track> makeLibrary() {
    bench::LibraryGenerator generator;
    std::vector<Track> tracks;
    tracks.reserve(TRACKS);
    for (int i = 0; i < TRACKS; ++i) tracks.push_back(generator.next());
    return tracks;
}

const std::vector<Track>& library() {
    static const std::vector<Track> tracks = makeLibrary();
    return tracks;
}

// The list body as the rebuild writes it.
std::string encodeBody(const std::vector<Track>& tracks) {
    seedRandom15(TOKEN_SEED);
    MemoryOutStream body;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        std::string token = makeFileToken(t.file, static_cast<int>(i));
        writeListEntry(body, token, t.title.empty() ? t.file : t.title, t.artist, t.album);
    }
    return body.take();
}

std::string compressBody(std::string text) {
    MemoryInStream in(std::move(text));
    MemoryOutStream out;
    compressStream(in, out, [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); });
    return out.take();
}

const std::string& plainBody() {
    static const std::string body = encodeBody(library());
    return body;
}

const std::string& compressedBody() {
    static const std::string body = compressBody(plainBody());
    return body;
}

void BM_RebuildEncodeAndCompress(benchmark::State& state) {
    const auto& tracks = library();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string compressed = compressBody(encodeBody(tracks));
        size = compressed.size();
        benchmark::DoNotOptimize(compressed.data());
    }
    state.counters["compressed_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

// A node that only rebuilds: no network side, no host.
class BenchNode : public ShareNode {
public:
    explicit BenchNode(std::string nodeDir) : ShareNode(std::move(nodeDir)) {}
    BenchNode(std::string nodeDir, Use use) : ShareNode(std::move(nodeDir), use) {}
    ~BenchNode() override { shutdownThreads(); }
    void refreshLocalMedia() override {}
};

// The whole rebuild as the node runs it: tokens, the body, compression, the
// list file and the allowed-files file replaced on disk, the token map
// reloaded from the new file.
void BM_RebuildSharedList(benchmark::State& state) {
    char dirTemplate[] = "/tmp/selvix-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string dir = dirTemplate;
    {
        BenchNode node(dir);
        ItemList items;
        for (const Track& t : library()) items.push_back(MediaItem{t.file, t.title, t.artist, t.album});
        for (auto _ : state) node.rebuildSharedList(items);
        std::string token, file = library()[7].file;
        if (!node.resolveFileToken(token, file)) state.SkipWithError("token map not reloaded");
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

void BM_BareDeflate(benchmark::State& state) {
    const std::string& text = plainBody();
    std::string out(compressBound(text.size()), '\0');
    for (auto _ : state) {
        uLongf outSize = out.size();
        int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &outSize,
                           reinterpret_cast<const Bytef*>(text.data()), text.size(), Z_DEFAULT_COMPRESSION);
        if (rc != Z_OK) state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["body_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The parse alone: the list is freed outside the timed part.
void BM_ParseItemList(benchmark::State& state) {
    const std::string& body = compressedBody();
    std::size_t count = 0;
    for (auto _ : state) {
        auto items = std::make_unique<ItemList>(parseItemList(body, PREFIX));
        count = items->size();
        state.PauseTiming();
        items.reset();
        state.ResumeTiming();
    }
    if (count != TRACKS) state.SkipWithError("wrong item count");
    state.counters["items"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

// The parse and the release of the list, as a view that drops the old list
// when it fetches a new one.
void BM_ParseAndFreeItemList(benchmark::State& state) {
    const std::string& body = compressedBody();
    for (auto _ : state) {
        ItemList items = parseItemList(body, PREFIX);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

// The received list as the view keeps it: parse alone, the list freed
// outside the timed part.
void BM_ParseTrackList(benchmark::State& state) {
    const std::string& body = compressedBody();
    std::size_t count = 0, held = 0;
    for (auto _ : state) {
        auto list = std::make_unique<TrackList>(parseTrackList(body, PREFIX));
        count = list->size();
        held = list->bytesHeld();
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    if (count != TRACKS) state.SkipWithError("wrong item count");
    state.counters["bytes_held"] = static_cast<double>(held);
    state.counters["held_per_text_byte"] = static_cast<double>(held) / static_cast<double>(plainBody().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

// Parse and release, as a view that drops the old list when it fetches anew.
void BM_ParseAndFreeTrackList(benchmark::State& state) {
    const std::string& body = compressedBody();
    for (auto _ : state) {
        TrackList list = parseTrackList(body, PREFIX);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plainBody().size()));
}

// Inflate into a fresh buffer, as any reader that keeps the text must.
void BM_BareInflate(benchmark::State& state) {
    const std::string& body = compressedBody();
    const std::size_t size = plainBody().size();
    for (auto _ : state) {
        std::unique_ptr<char[]> out(new char[size]);
        uLongf outSize = size;
        int rc = uncompress(reinterpret_cast<Bytef*>(out.get()), &outSize,
                            reinterpret_cast<const Bytef*>(body.data()), body.size());
        if (rc != Z_OK) state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The lower bound: inflate into one buffer, already in memory, every time.
void BM_BareInflateReusedBuffer(benchmark::State& state) {
    const std::string& body = compressedBody();
    std::string out(plainBody().size(), '\0');
    for (auto _ : state) {
        uLongf outSize = out.size();
        int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                            reinterpret_cast<const Bytef*>(body.data()), body.size());
        if (rc != Z_OK) state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

BENCHMARK(BM_RebuildEncodeAndCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildSharedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseItemList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFreeItemList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTrackList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFreeTrackList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflateReusedBuffer)->Unit(benchmark::kMillisecond);

// Keeps the real time of each benchmark so the ratios can be printed.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // The fastest repetition: the one least disturbed by other load.
            std::string name = run.run_name.function_name;
            keepMin(times, name, run.GetAdjustedRealTime());
            keepMin(cpuTimes, name, run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;

private:
    static void keepMin(std::map<std::string, double>& m, const std::string& name, double t) {
        auto [it, added] = m.emplace(name, t);
        if (!added && t < it->second) it->second = t;
    }
};

void printRatio(const RecordingReporter& r, const char* what, const std::string& ours,
                const std::string& bare) {
    if (!r.times.count(ours) || !r.times.count(bare) || r.times.at(bare) <= 0) return;
    double wall = r.times.at(ours) / r.times.at(bare);
    double cpu = r.cpuTimes.at(ours) / r.cpuTimes.at(bare);
    std::printf("%-40s %.2fx real, %.2fx cpu  (%.1f ms vs %.1f ms real)\n", what, wall, cpu, r.times.at(ours),
                r.times.at(bare));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d tracks, list body %zu bytes, compressed %zu bytes\n", TRACKS, plainBody().size(),
                compressedBody().size());
    printRatio(reporter, "rebuild (encode+compress) / deflate", "BM_RebuildEncodeAndCompress",
               "BM_BareDeflate");
    printRatio(reporter, "rebuildSharedList (files, token map) / deflate", "BM_RebuildSharedList",
               "BM_BareDeflate");
    printRatio(reporter, "parseItemList / inflate", "BM_ParseItemList", "BM_BareInflate");
    printRatio(reporter, "parseItemList / inflate, reused buffer", "BM_ParseItemList",
               "BM_BareInflateReusedBuffer");
    printRatio(reporter, "parse and free / inflate", "BM_ParseAndFreeItemList", "BM_BareInflate");
    printRatio(reporter, "parseTrackList / inflate", "BM_ParseTrackList", "BM_BareInflate");
    printRatio(reporter, "parseTrackList and free / inflate", "BM_ParseAndFreeTrackList", "BM_BareInflate");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident size: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    benchmark::Shutdown();
    return 0;
}
