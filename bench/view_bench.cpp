// The library view with 200,000 rows: refilter with no term, one term and
// three terms, and the sort by each key, against std::sort of the same
// pointers under a plain case-insensitive compare of the same field. Rows
// of the player's own records and rows received from a peer (kept in their
// TrackList) are measured apart; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

#include "data/TrackList.h"
#include "ui/DisplayList.h"
#include "ui/RowOrder.h"
#include "ui/SearchFilter.h"
#include "ui/SortKeys.h"

namespace {

using namespace svx;

constexpr int ROWS = 200000;

// Rows with the texture of a real library: repeated artists and albums,
// leading "The", punctuation, a few missing tags.
std::vector<ViewRecord> makeRows() {
    static const char* const artists[] = {"The Beatles", "Miles Davis", "(The) Cure", "Björk", "the the",
                                          "Daft Punk",   "ABBA",        "Sigur Rós",  "Nine Inch Nails"};
    static const char* const words[] = {"Love", "Night", "Rain", "Blue", "Don't", "Stop", "Été", "Road", "Fire"};
    std::uint32_t state = 12345;
    auto next = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    std::vector<ViewRecord> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        ViewRecord r;
        if (i % 97 != 0) r.artist = std::string(artists[next(std::size(artists))]) + " " + std::to_string(i / 500);
        r.title = std::string(words[next(std::size(words))]) + " " + words[next(std::size(words))] + " " +
                  std::to_string(i);
        r.album = std::string(words[next(std::size(words))]) + " Album " + std::to_string(i / 12);
        r.genre = i % 3 ? "Rock" : "Jazz";
        r.fileName = "http://192.168.1.20:9005/fetch?fn=abC" + std::to_string(i) + "xY.mp3";
        r.track = i % 12 + 1;
        r.year = 1960 + i % 60;
        r.length = 120 + i % 300;
        rows.push_back(std::move(r));
    }
    return rows;
}

const std::vector<ViewRecord>& sharedRows() {
    static const std::vector<ViewRecord> rows = makeRows();
    return rows;
}

DisplayList& filledList() {
    static DisplayList list;
    if (list.size() == 0) list.append(std::vector<ViewRecord>(sharedRows()));
    return list;
}

// A refilter with the search of the moment looks only at rows added since;
// another search, untimed, makes the next one a whole pass as typing does.
void forgetShown(benchmark::State& state, DisplayList& list) {
    state.PauseTiming();
    list.refilter(SearchFilter("\"\x01\""), NO_KEY, false);
    state.ResumeTiming();
}

// `rows` gives the list to refilter: own records or rows received from a peer.
void BM_Refilter(benchmark::State& state, DisplayList& (*rows)(), const char* search) {
    DisplayList& list = rows();
    const SearchFilter filter(search);
    std::size_t shown = 0;
    for (auto _ : state) {
        forgetShown(state, list);
        shown = list.refilter(filter, NO_KEY, false).rows;
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
}
BENCHMARK_CAPTURE(BM_Refilter, no_term, &filledList, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, one_term, &filledList, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, three_terms, &filledList, "love \"blue road\" rock")->Unit(benchmark::kMillisecond);

std::vector<const ViewRecord*> pointers() {
    std::vector<const ViewRecord*> p;
    for (const ViewRecord& r : sharedRows()) p.push_back(&r);
    return p;
}

void BM_SortByKey(benchmark::State& state) {
    const int key = static_cast<int>(state.range(0));
    const auto base = pointers();
    for (auto _ : state) {
        auto rows = base;
        sortRows(rows, key, false);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_SortByKey)
    ->Arg(KEY_ARTIST)->Arg(KEY_TITLE)->Arg(KEY_ALBUM)->Arg(KEY_FILE_NAME)
    ->Arg(KEY_LENGTH)->Arg(KEY_TRACK)->Arg(KEY_GENRE)->Arg(KEY_YEAR)
    ->Unit(benchmark::kMillisecond);

// The yardstick: the same pointers, one field, strcasecmp.
void BM_PlainSortByKey(benchmark::State& state) {
    const int key = static_cast<int>(state.range(0));
    const auto base = pointers();
    for (auto _ : state) {
        auto rows = base;
        std::sort(rows.begin(), rows.end(), [key](const ViewRecord* a, const ViewRecord* b) {
            const auto* ta = textField(*a, key);
            const auto* tb = textField(*b, key);
            return strcasecmp(ta->value_or("").c_str(), tb->value_or("").c_str()) < 0;
        });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PlainSortByKey)
    ->Arg(KEY_ARTIST)->Arg(KEY_TITLE)->Arg(KEY_ALBUM)->Arg(KEY_FILE_NAME)
    ->Unit(benchmark::kMillisecond);

// ---- the same rows received from a peer: one TrackList, rows read from it ----

const std::string PREFIX = "http://192.168.1.20:9005/fetch?fn=";

const std::shared_ptr<const TrackList>& receivedList() {
    static const std::shared_ptr<const TrackList> list = [] {
        auto l = std::make_shared<TrackList>(PREFIX);
        for (const ViewRecord& r : sharedRows())
            l->add(r.fileName->substr(PREFIX.size()), r.title.value_or(""), r.artist.value_or(""),
                   r.album.value_or(""));
        return l;
    }();
    return list;
}

DisplayList& receivedRows() {
    static DisplayList list;
    if (list.size() == 0)
        for (std::size_t i = 0; i < receivedList()->size(); ++i) list.append(receivedList(), i);
    return list;
}

BENCHMARK_CAPTURE(BM_Refilter, received_no_term, &receivedRows, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, received_one_term, &receivedRows, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, received_three_terms, &receivedRows, "love \"blue road\" album")->Unit(benchmark::kMillisecond);

// The view's sort of every received row, from arrival order each time.
void BM_SortReceivedByKey(benchmark::State& state) {
    const int key = static_cast<int>(state.range(0));
    DisplayList& list = receivedRows();
    for (auto _ : state) {
        state.PauseTiming();
        list.refilter(SearchFilter(""), NO_KEY, false);
        state.ResumeTiming();
        list.sort(key, false);
    }
}
BENCHMARK(BM_SortReceivedByKey)
    ->Arg(KEY_ARTIST)->Arg(KEY_TITLE)->Arg(KEY_ALBUM)->Arg(KEY_FILE_NAME)
    ->Unit(benchmark::kMillisecond);

std::string_view receivedField(const TrackList::Track& t, int key) {
    switch (key) {
        case KEY_ARTIST: return t.artist;
        case KEY_TITLE: return t.title;
        case KEY_ALBUM: return t.album;
        default: return t.token;  // every play address shares the prefix
    }
}

// The yardstick for received rows: pointers to the same entries, one field,
// a plain case-insensitive compare.
void BM_PlainSortReceivedByKey(benchmark::State& state) {
    const int key = static_cast<int>(state.range(0));
    const TrackList& list = *receivedList();
    std::vector<TrackList::Track> tracks;
    for (std::size_t i = 0; i < list.size(); ++i) tracks.push_back(list[i]);
    std::vector<const TrackList::Track*> base;
    for (const auto& t : tracks) base.push_back(&t);
    for (auto _ : state) {
        auto rows = base;
        std::sort(rows.begin(), rows.end(), [key](const TrackList::Track* a, const TrackList::Track* b) {
            std::string_view x = receivedField(*a, key), y = receivedField(*b, key);
            int d = strncasecmp(x.data(), y.data(), std::min(x.size(), y.size()));
            return d != 0 ? d < 0 : x.size() < y.size();
        });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PlainSortReceivedByKey)
    ->Arg(KEY_ARTIST)->Arg(KEY_TITLE)->Arg(KEY_ALBUM)->Arg(KEY_FILE_NAME)
    ->Unit(benchmark::kMillisecond);

// Keeps the fastest real time of each benchmark for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            auto [it, added] = times.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
            if (!added) it->second = std::min(it->second, run.GetAdjustedRealTime());
            auto [cit, cadded] = cpuTimes.emplace(run.benchmark_name(), run.GetAdjustedCPUTime());
            if (!cadded) cit->second = std::min(cit->second, run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsort / plain std::sort of the same pointers, one field:\n");
    const char* names[] = {"artist", "title", "album", "file name"};
    for (int key : {KEY_ARTIST, KEY_TITLE, KEY_ALBUM, KEY_FILE_NAME}) {
        for (auto [ours, plain, what] : {std::tuple{"BM_SortByKey/", "BM_PlainSortByKey/", "own records"},
                                         std::tuple{"BM_SortReceivedByKey/", "BM_PlainSortReceivedByKey/", "received"}}) {
            auto a = reporter.times.find(ours + std::to_string(key));
            auto b = reporter.times.find(plain + std::to_string(key));
            if (a == reporter.times.end() || b == reporter.times.end()) continue;
            double cpu = reporter.cpuTimes[a->first] / reporter.cpuTimes[b->first];
            std::printf("  %-9s %-11s %.2fx real, %.2fx cpu  (%.1f ms vs %.1f ms real)\n", names[key], what,
                        a->second / b->second, cpu, a->second, b->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
