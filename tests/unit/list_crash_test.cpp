// A rebuild killed at any moment leaves a list whose every token resolves
// through the allowed-files file beside it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <random>
#include <thread>

#include "TestKit.h"
#include "data/ListParser.h"
#include "data/SharedList.h"
#include "platform/Random15.h"
#include "platform/Stream.h"

namespace svx {
namespace {

#ifndef _WIN32
using test::TempDir;

ItemList library(const std::string& folder, int round) {
    // Each round shares another half of the tracks, so tokens come and go.
    ItemList items;
    for (int i = 0; i < 3000; ++i)
        if ((i + round) % 2 == 0 || i % 3 == 0)
            items.push_back({folder + "/track" + std::to_string(i) + ".mp3", "T" + std::to_string(i), "A", "B"});
    return items;
}

// Every token of the list on disk resolves through the allowed-files file.
void expectPairAgrees(const SharedListPaths& paths) {
    std::string body;
    try {
        body = readFile(paths.list);
    } catch (const StreamError&) {
        return;  // killed before the first list was written
    }
    FileInStream in(paths.allowed);
    TokenMap map = readAllowedFiles(in);
    ItemList list = parseItemList(body, "");
    ASSERT_FALSE(list.empty());
    for (const MediaItem& item : list) ASSERT_NE(map.fileFor(item.location), nullptr) << item.location;
}

TEST(ListCrashTest, KilledRebuildsLeaveResolvableLists) {
    TempDir dir;
    SharedListPaths paths{dir.file("musiccache"), dir.file("allowedfiles")};
    std::mt19937 random(4711);
    int round = 0;
    for (int kill = 0; kill < 25; ++kill) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Rebuild over and over, each time from the map on disk, until killed.
            for (int r = round;; ++r) {
                TokenMap previous;
                try {
                    FileInStream in(paths.allowed);
                    previous = readAllowedFiles(in);
                } catch (const StreamError&) {
                }
                seedRandom15(static_cast<unsigned>(r));
                publishSharedList(library(dir.path(), r), {}, previous, paths, [](const std::string&) {});
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        round += 7;
        expectPairAgrees(paths);
        if (HasFatalFailure()) return;
    }
}
#endif

}  // namespace
}  // namespace svx
