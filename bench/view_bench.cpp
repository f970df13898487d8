// The library view with 200,000 rows: refilter with no term, one term and
// three terms, and the sort by each key, against std::sort of the same
// pointers under a plain case-insensitive compare of the same field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <strings.h>
#include <vector>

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

void BM_Refilter(benchmark::State& state, const char* search) {
    DisplayList& list = filledList();
    const SearchFilter filter(search);
    std::size_t shown = 0;
    for (auto _ : state) shown = list.refilter(filter, NO_KEY, false).rows;
    state.counters["rows_shown"] = static_cast<double>(shown);
}
BENCHMARK_CAPTURE(BM_Refilter, no_term, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, one_term, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refilter, three_terms, "love \"blue road\" rock")->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_PlainSortByKey)->Arg(KEY_ARTIST)->Arg(KEY_TITLE)->Arg(KEY_ALBUM)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
