// The view worker sorts a large view off the window thread while rows keep
// arriving, tells when the order is ready, and ends promptly mid-sort.
#include "ui/ViewWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

namespace svx {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<TrackList> numberedList(int n) {
    auto list = std::make_shared<TrackList>("P");
    for (int i = 0; i < n; ++i)
        list->add("t" + std::to_string(i), "Title " + std::to_string((i * 7919LL) % n), "Artist " + std::to_string(i % 97), "");
    return list;
}

// Counts the worker's reports; waits are bounded.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    int ordered = 0;
    int failed = 0;

    void orderedOnce() {
        std::lock_guard lock(mutex);
        ++ordered;
        changed.notify_all();
    }
    bool waitOrdered(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return ordered >= n; });
    }
};

TEST(ViewWorker, SortsWhileRowsArriveAndSaysWhenReady) {
    const auto list = numberedList(200000);
    DisplayList rows(1000);
    Reports reports;
    ViewWorker worker(rows, [&] { reports.orderedOnce(); }, [&](std::exception_ptr) { ++reports.failed; });

    for (std::size_t i = 0; i < 100000; ++i) rows.append(list, i);
    rows.refilter(SearchFilter(""), NO_KEY, false);
    ASSERT_FALSE(rows.sort(KEY_TITLE, false));
    worker.request();
    // The fetch goes on meanwhile, as the fetch worker does it.
    for (std::size_t i = 100000; i < 200000; i += 5000) {
        std::vector<std::uint32_t> piece;
        for (std::size_t j = i; j < i + 5000; ++j) piece.push_back(static_cast<std::uint32_t>(j));
        rows.append(list, piece);
        rows.prepareAppended();
    }
    ASSERT_TRUE(reports.waitOrdered(1));
    // What the view does on being told: refilter. Rows that came after the
    // last round are few enough to merge here, or the worker is asked again.
    auto found = rows.refilter(SearchFilter(""), KEY_TITLE, false);
    for (int again = 2; found.orderPending && again < 10; ++again) {
        worker.request();
        ASSERT_TRUE(reports.waitOrdered(again));
        found = rows.refilter(SearchFilter(""), KEY_TITLE, false);
    }
    ASSERT_FALSE(found.orderPending);
    EXPECT_EQ(found.rows, 200000u);
    auto shown = rows.shownRows();
    for (std::size_t i = 1; i < shown.size(); ++i)
        ASSERT_LE(compareRows(shown[i - 1], shown[i], KEY_TITLE, false), 0) << i;
    EXPECT_EQ(reports.failed, 0);
}

// Searches found ahead while rows keep arriving never show a stale set.
TEST(ViewWorker, SearchesFoundAheadWhileRowsArriveMatchAFreshSearch) {
    const auto list = numberedList(60000);
    DisplayList rows(1000);
    Reports reports;
    ViewWorker worker(rows, [&] { reports.orderedOnce(); }, [&](std::exception_ptr) { ++reports.failed; });
    for (std::size_t i = 0; i < 30000; ++i) rows.append(list, i);
    rows.refilter(SearchFilter(""), NO_KEY, false);
    std::size_t appended = 30000;
    for (const char* text : {"title 1", "title 12", "artist 9", "\"title 2\"", ""}) {
        rows.wantSearch(SearchFilter(text), NO_KEY, false);
        worker.request();
        for (std::size_t end = appended + 6000; appended < end; ++appended) rows.append(list, appended);
        rows.prepareAppended();
        std::this_thread::sleep_for(2ms);
        const SearchFilter filter(text);
        std::size_t expected = 0;
        for (std::size_t i = 0; i < appended; ++i) expected += filter.matches(fieldsOf(*list, i)) ? 1 : 0;
        EXPECT_EQ(rows.refilter(filter, NO_KEY, false).rows, expected) << text;
    }
    EXPECT_EQ(reports.failed, 0);
}

TEST(ViewWorker, StopEndsASortUnderWayWithoutReportingIt) {
    const auto list = numberedList(400000);
    DisplayList rows(1000);
    Reports reports;
    {
        ViewWorker worker(rows, [&] { reports.orderedOnce(); }, [&](std::exception_ptr) { ++reports.failed; });
        for (std::size_t i = 0; i < 400000; ++i) rows.append(list, i);
        rows.refilter(SearchFilter(""), NO_KEY, false);
        ASSERT_FALSE(rows.sort(KEY_ARTIST, true));
        worker.request();
        std::this_thread::sleep_for(5ms);  // mid-sort: 400,000 rows take far longer
        worker.stop();
        worker.request();  // refused once stopped
    }
    EXPECT_EQ(reports.ordered, 0);
    EXPECT_EQ(reports.failed, 0);
    // The view still sorts once asked again, here on this thread.
    EXPECT_TRUE(rows.prepareOrder([] { return false; }));
}

}  // namespace
}  // namespace svx
