// A very large list from a peer, end to end in one process, as the plug-in
// receives it: the peak memory of parsing and showing it, the time from the
// fetch to the first rows shown, and the parse against bare inflate. A plain
// program for both targets; the 32-bit figures come from the win32 build run
// under scripts/wine-isolated.
//
//   list_peak [TRACKS]      (default 1000000)
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#endif

#include "BenchLibrary.h"
#include "ListBody.h"
#include "data/FileToken.h"
#include "data/ListParser.h"
#include "data/ListWriter.h"
#include "platform/Random15.h"
#include "ui/DisplayList.h"
#include "ui/FetchDelivery.h"
#include "ui/SortKeys.h"

// ---- heap bytes in use and their peak, counted at operator new ----

namespace {

std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

std::size_t usableSize(void* p) {
#ifdef _WIN32
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t now = heapNow += usableSize(p);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    heapNow -= usableSize(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using namespace svx;
using Clock = std::chrono::steady_clock;

const std::string PREFIX = "http://SV:secret@192.168.1.20:9005/fetch?fn=";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// What the system counts for the process: private bytes and their peak on
// Windows, resident bytes and their high-water mark on Linux.
struct SystemMemory {
    std::size_t now = 0, peak = 0;
};

SystemMemory systemMemory() {
    SystemMemory m;
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS pmc{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) {
        m.now = pmc.PagefileUsage;
        m.peak = pmc.PeakPagefileUsage;
    }
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.now = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) m.peak = std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
#endif
    return m;
}

// Starts a new peak: the counted heap always, the system's where it can.
void resetPeaks() {
    heapPeak.store(heapNow.load());
#ifndef _WIN32
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

using bench::Body;
using bench::makeBody;

// The open view as the fetch worker reaches it: every redisplay refilters
// and sorts all rows, as the window does.
class MeasuredView : public ViewChannel {
public:
    MeasuredView(DisplayList& rows, int sortKey, Clock::time_point fetched)
        : rows_(rows), sortKey_(sortKey), fetched_(fetched) {}
    bool viewOpen() override { return true; }
    void clearView() override { rows_.clear(); }
    void redisplay() override {
        auto start = Clock::now();
        rows_.refilter(SearchFilter(""), sortKey_, false);
        const double took = msSince(start);
        redisplayMs += took;
        longestMs = std::max(longestMs, took);
        if (firstRowsMs < 0) firstRowsMs = msSince(fetched_);
        ++redisplays;
    }
    void setStatus(const std::string&) override {}

    double firstRowsMs = -1;
    double redisplayMs = 0;
    double longestMs = 0;  // the longest the window thread would be held
    int redisplays = 0;

private:
    DisplayList& rows_;
    int sortKey_;
    Clock::time_point fetched_;
};

struct Spread {
    double least = 1e300, most = 0;
    void add(double v) {
        least = std::min(least, v);
        most = std::max(most, v);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("list_peak: %d tracks, %d-bit process\n", tracks, static_cast<int>(sizeof(void*) * 8));

    Body body = makeBody(tracks);
    std::printf("list text %.1f MiB, compressed %.1f MiB\n", mib(body.textSize), mib(body.compressed.size()));

    // 1. Parse, as the fetch worker does once the body has arrived.
    {
        resetPeaks();
        const std::size_t heapBefore = heapNow.load();
        const SystemMemory systemBefore = systemMemory();
        auto start = Clock::now();
        TrackList list = parseTrackList(body.compressed, PREFIX);
        double parseMs = msSince(start);
        const SystemMemory systemAfter = systemMemory();
        std::printf("parse: %zu tracks in %.0f ms; list holds %.1f MiB (%.2f of the text)\n", list.size(), parseMs,
                    mib(list.bytesHeld()), static_cast<double>(list.bytesHeld()) / body.textSize);
        std::printf("parse peak: heap +%.1f MiB (%.2f of the text); system %s +%.1f MiB (peak %.1f MiB)\n",
                    mib(heapPeak.load() - heapBefore), static_cast<double>(heapPeak.load() - heapBefore) / body.textSize,
#ifdef _WIN32
                    "private bytes",
#else
                    "resident",
#endif
                    mib(systemAfter.peak - systemBefore.now), mib(systemAfter.peak));
    }

    // 2. Parse, deliver and show, from the fetched body to every row shown,
    // with no sort and with the view sorted by artist.
    for (int sortKey : {static_cast<int>(NO_KEY), static_cast<int>(KEY_ARTIST)}) {
        resetPeaks();
        const std::size_t heapBefore = heapNow.load();
        std::string compressed = body.compressed;  // the body as the fetch hands it over, freed after the parse
        DisplayList rows;
        auto fetched = Clock::now();
        MeasuredView view(rows, sortKey, fetched);
        FetchDelivery delivery(rows, view);
        delivery.started();
        // As the worker does: pieces handed to the view as they are read.
        parseTrackListInPieces(compressed, PREFIX, ListLimits{}, [&](std::shared_ptr<const TrackList> piece) {
            delivery.tracksFetched(piece, true);  // every track shown
            return true;
        });
        std::string().swap(compressed);
        delivery.finished();
        double allMs = msSince(fetched);
        std::printf("show (sort %s): first rows after %.0f ms, all %zu rows after %.0f ms "
                    "(%d redisplays, %.0f ms in them, the longest %.0f ms); peak heap +%.1f MiB (%.2f of the text)\n",
                    sortKey == NO_KEY ? "none" : "artist", view.firstRowsMs, rows.size(), allMs, view.redisplays,
                    view.redisplayMs, view.longestMs, mib(heapPeak.load() - heapBefore),
                    static_cast<double>(heapPeak.load() - heapBefore) / body.textSize);

        // Play of every shown row: the records handed to the player, and
        // nothing else; the goal is 40 bytes a row plus 10%.
        if (sortKey == KEY_ARTIST) {
            resetPeaks();
            const std::size_t playBefore = heapNow.load();
            auto start = Clock::now();
            std::size_t handed = 0;
            {
                HostRowList play = rows.hostRows();
                handed = play.size();
            }
            const double playMs = msSince(start);
            const std::size_t extra = heapPeak.load() - playBefore;
            std::printf("play all: %zu rows in %.0f ms; peak heap +%.1f MiB (%.1f bytes a row, records are %zu)\n",
                        handed, playMs, mib(extra), static_cast<double>(extra) / static_cast<double>(handed),
                        sizeof(host::HostItemRecord));
        }
    }
    const SystemMemory system = systemMemory();
    std::printf("system peak over the run: %.1f MiB\n", mib(system.peak));

    // 3. Parse and free against bare inflate into a fresh buffer, five rounds.
    Spread inflateMs, parseMs;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        {
            std::unique_ptr<char[]> text(new char[body.textSize]);
            uLongf size = static_cast<uLongf>(body.textSize);
            uncompress(reinterpret_cast<Bytef*>(text.get()), &size,
                       reinterpret_cast<const Bytef*>(body.compressed.data()),
                       static_cast<uLong>(body.compressed.size()));
        }
        inflateMs.add(msSince(start));
        start = Clock::now();
        { TrackList list = parseTrackList(body.compressed, PREFIX); }
        parseMs.add(msSince(start));
    }
    std::printf("bare inflate %.0f-%.0f ms; parse and free %.0f-%.0f ms; ratio of the fastest %.2f\n",
                inflateMs.least, inflateMs.most, parseMs.least, parseMs.most, parseMs.least / inflateMs.least);
    return 0;
}
