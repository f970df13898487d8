// The inotify watch of the shared folders: a change is reported, a burst
// once, a folder made later is watched too, and a watch
// limit that is reached is said once and ends the watch.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestKit.h"
#include "library/FolderWatch.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

struct Reports {
    std::atomic<int> changes{0};
    std::mutex mutex;
    std::vector<std::string> warnings;  // guarded by mutex
    std::unique_ptr<FolderWatch> watch(const std::vector<std::string>& folders,
                                       std::size_t maxWatches = SIZE_MAX) {
        return std::make_unique<FolderWatch>(
            folders, true, [this] { ++changes; },
            [this](const std::string& why) {
                std::lock_guard<std::mutex> lock(mutex);
                warnings.push_back(why);
            },
            maxWatches);
    }
};

TEST(FolderWatchTest, AChangeIsReportedSoonAndABurstOnce) {
    TempDir music;
    music.write("Band/Album/old.mp3", "x");
    Reports reports;
    auto watch = reports.watch({music.path()});
    ASSERT_TRUE(watch->active());

    music.write("Band/Album/new.mp3", "y");
    ASSERT_TRUE(test::waitFor([&] { return reports.changes.load() == 1; }, 5s));

    // Many files at once: one report.
    for (int i = 0; i < 100; ++i) music.write("Band/Album/burst" + std::to_string(i) + ".mp3", "z");
    ASSERT_TRUE(test::waitFor([&] { return reports.changes.load() == 2; }, 5s));
    std::this_thread::sleep_for(FolderWatch::QUIET * 3);
    EXPECT_EQ(reports.changes.load(), 2);

    // A removal, and a file in a folder made after the watch began.
    std::filesystem::remove(music.file("Band/Album/old.mp3"));
    ASSERT_TRUE(test::waitFor([&] { return reports.changes.load() == 3; }, 5s));
    std::filesystem::create_directories(music.file("Later/Album"));
    ASSERT_TRUE(test::waitFor([&] { return reports.changes.load() == 4; }, 5s));
    std::this_thread::sleep_for(FolderWatch::QUIET * 2);
    music.write("Later/Album/deep.mp3", "d");
    EXPECT_TRUE(test::waitFor([&] { return reports.changes.load() == 5; }, 5s));
    std::lock_guard<std::mutex> lock(reports.mutex);
    EXPECT_TRUE(reports.warnings.empty());
}

TEST(FolderWatchTest, TheWatchLimitIsSaidOnceAndEndsTheWatch) {
    TempDir music;
    for (const char* folder : {"a/1", "a/2", "b/1", "b/2"}) music.write(std::string(folder) + "/t.mp3", "x");
    Reports reports;
    auto watch = reports.watch({music.path()}, 3);
    EXPECT_FALSE(watch->active());
    music.write("a/1/u.mp3", "y");
    std::this_thread::sleep_for(FolderWatch::MAX_DELAY);
    EXPECT_EQ(reports.changes.load(), 0);
    std::lock_guard<std::mutex> lock(reports.mutex);
    ASSERT_EQ(reports.warnings.size(), 1u);
    EXPECT_NE(reports.warnings[0].find("limit of inotify watches"), std::string::npos) << reports.warnings[0];
}

}  // namespace
}  // namespace svx
