// The search as you type over a million rows: the plug-in view's ASCII
// filter against the folding search of the command line and the web page,
// on the same generated library. The folding search's rows are folded once
// (BM_FoldRows, when a list arrives); each keystroke is then BM_FoldedSearch.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchLibrary.h"
#include "search/FoldedRows.h"
#include "search/TrackSearch.h"
#include "ui/SearchFilter.h"

namespace {

using namespace svx;

constexpr int ROWS = 1000000;

const std::vector<MediaItem>& items() {
    static const std::vector<MediaItem> list = [] {
        bench::LibraryGenerator library;
        std::vector<MediaItem> out;
        out.reserve(ROWS);
        for (int i = 0; i < ROWS; ++i) {
            bench::Track t = library.next();
            out.push_back(MediaItem{t.file, t.title, t.artist, t.album});
        }
        return out;
    }();
    return list;
}

const std::vector<ViewRecord>& viewRows() {
    static const std::vector<ViewRecord> rows = [] {
        std::vector<ViewRecord> out;
        out.reserve(ROWS);
        for (const MediaItem& item : items()) out.push_back(viewRecordOf(item));
        return out;
    }();
    return rows;
}

const FoldedRows& foldedRows() {
    static const FoldedRows rows = [] {
        FoldedRows out;
        for (const MediaItem& item : items()) out.append(item);
        return out;
    }();
    return rows;
}

// The plug-in's filter, row by row as its view refilters.
void BM_PluginSearch(benchmark::State& state, const char* search) {
    const std::vector<ViewRecord>& rows = viewRows();
    const SearchFilter filter(search);
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (const ViewRecord& r : rows) shown += filter.matches(r);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
}

void BM_FoldedSearch(benchmark::State& state, const char* search) {
    const FoldedRows& rows = foldedRows();
    std::size_t shown = 0;
    for (auto _ : state) {
        // The search text is folded each time, as a keystroke would.
        shown = rows.matching(TrackSearch(search)).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["rows_shown"] = static_cast<double>(shown);
}

void BM_FoldRows(benchmark::State& state) {
    const std::vector<MediaItem>& list = items();
    for (auto _ : state) {
        FoldedRows rows;
        for (const MediaItem& item : list) rows.append(item);
        benchmark::DoNotOptimize(rows.size());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_PluginSearch, one_term, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PluginSearch, three_terms, "love \"blue road\" rock")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PluginSearch, accented, "café")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FoldedSearch, one_term, "love")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FoldedSearch, three_terms, "love \"blue road\" rock")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FoldedSearch, accented, "café")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FoldedSearch, folded_accent, "cafe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FoldedSearch, one_letter, "e")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldRows)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
