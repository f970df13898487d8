// The media server's content over a 1,000,000-track network, in process:
// Browse of "All tracks" at RequestedCount=500 at any StartingIndex (goal:
// 50 ms of server time), sorted or not; Search (goal: 100 ms); and the
// memory the tree adds over the super list it reads (printed first, from
// the resident size before and after its structures are made).
//   dlna_bench [--tracks N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "BenchLibrary.h"
#include "dlna/ContentDirectory.h"
#include "dlna/ContentTree.h"

namespace {

using namespace svx;

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

class BenchSource : public TreeSource {
public:
    std::vector<Node> nodes() override { return nodes_; }
    std::shared_ptr<const BrowseList> superList() override { return list; }
    std::shared_ptr<const BrowseList> nodeList(const std::string& key, const std::string&) override {
        return key == nodes_[0].key ? list : nullptr;
    }
    std::shared_ptr<const BrowseList> list;
    std::vector<Node> nodes_{{"10.0.0.2:9005", "Big", {}}};
};

BenchSource* source = nullptr;
ContentTree* tree = nullptr;
std::size_t tracks = 1000000;
const std::string BASE = "http://192.168.1.2:9200/media/";

void browseAllTracks(benchmark::State& state, const char* sort) {
    const std::size_t start = static_cast<std::size_t>(state.range(0)) * (tracks - 500) / 100;
    std::size_t bytes = 0;
    for (auto _ : state) {
        TreeAnswer a = tree->browse("A/t", false, start, 500, sort, BASE);
        bytes = a.didl.size();
        benchmark::DoNotOptimize(a);
    }
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}
void BM_BrowseAllTracks(benchmark::State& state) { browseAllTracks(state, ""); }
void BM_BrowseAllTracksByTitle(benchmark::State& state) { browseAllTracks(state, "-dc:title"); }
BENCHMARK(BM_BrowseAllTracks)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowseAllTracksByTitle)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BrowseArtists(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tree->browse("A/ar", false, 0, 500, "", BASE));
}
BENCHMARK(BM_BrowseArtists)->Unit(benchmark::kMillisecond);

// A new search each time (the last one is kept for paging, so the same
// criteria twice would cost nothing).
void BM_Search(benchmark::State& state) {
    const char* const words[] = {"love", "bjork", "symphony", "zzz", "ete", "remix", "queen", "fire"};
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        ++i;
        std::string criteria = state.range(0) == 0
                                   ? "upnp:class derivedfrom \"object.item.audioItem\" and dc:title contains \"" +
                                         std::string(words[i % 8]) + "\""
                                   : "dc:title contains \"" + std::string(words[i % 8]) +
                                         "\" or upnp:artist contains \"" + words[(i + 3) % 8] +
                                         "\" or upnp:album contains \"" + words[(i + 5) % 8] + "\"";
        TreeAnswer a = tree->search("0", criteria, 0, 50, "", BASE);
        found = a.total;
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tracks") == 0) tracks = std::strtoull(argv[i + 1], nullptr, 10);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tracks") == 0) {
            ++i;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());

    const std::size_t before = residentBytes();
    auto list = std::make_shared<TrackList>();
    bench::LibraryGenerator generator;
    for (std::size_t i = 0; i < tracks; ++i) {
        bench::Track t = generator.next();
        list->add("t" + std::to_string(i) + t.file.substr(t.file.rfind('.')), t.title, t.artist, t.album);
    }
    auto browse = std::make_shared<BrowseList>();
    browse->add({"10.0.0.2:9005", "Big", list});
    BenchSource s;
    s.list = browse;
    source = &s;
    const std::size_t withList = residentBytes();
    ContentTree t(s);
    tree = &t;
    // What a session of a player makes: the pages of All tracks in the
    // list's order and by title, the artists and albums, a search.
    t.browse("A/t", false, 0, 500, "", BASE);
    t.browse("A/t", false, 0, 500, "+dc:title", BASE);
    t.browse("A/ar", false, 0, 500, "", BASE);
    t.search("0", "dc:title contains \"love\"", 0, 500, "", BASE);
    const std::size_t withTree = residentBytes();
    std::printf("tracks: %zu\nsuper list (the page's, read by the tree): %.1f MiB resident\n", tracks,
                static_cast<double>(withList - before) / (1 << 20));
    std::printf("added by the media server's tree (orders, artists and albums, last search): %.1f MiB\n",
                static_cast<double>(withTree - withList) / (1 << 20));
    std::fflush(stdout);

    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
