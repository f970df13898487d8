// Where a batch of files is cut between tag reader processes: between
// folders, so that an album's cover is decoded by one process only, and
// evenly enough that no process is left with most of the work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/TagReaderPool.h"

namespace svx {
namespace {

// `files[i]` files in folder i, sorted as a scan sorts them.
std::vector<std::string> tree(const std::vector<int>& files) {
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < files.size(); ++f)
        for (int i = 0; i < files[f]; ++i) paths.push_back("/m/" + std::to_string(100 + f) + "/" + std::to_string(1000 + i));
    return paths;
}

TEST(TagReaderPool, RunsStartAtAFolderWhereOneLiesWithinTheRun) {
    struct Case {
        const char* what;
        std::vector<int> folders;
        std::size_t parts;
        std::vector<std::size_t> starts;
    } cases[] = {
        {"folders at the even cuts", {100, 100, 100, 100}, 2, {0, 200}},
        {"a cut moved to the next folder", {150, 150, 100}, 2, {0, 300}},
        {"one folder per run", {120, 120, 120}, 3, {0, 120, 240}},
        {"one folder: cut evenly", {400}, 2, {0, 200}},
        {"a long last folder: cut evenly within it", {10, 390}, 2, {0, 200}},
        {"more parts than folders", {300, 300}, 4, {0, 150, 300, 450}},
        {"one part", {10, 20}, 1, {0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths = tree(c.folders);
        EXPECT_EQ(TagReaderPool::runStarts(paths, c.parts), c.starts) << c.what;
    }
}

TEST(TagReaderPool, ProcessesFollowCoresAndAreBoundByMemory) {
    constexpr unsigned long long MiB = 1ull << 20;
    struct Case {
        const char* what;
        unsigned cores;
        unsigned long long memory;
        unsigned processes;
    };
    const Case cases[] = {
        {"a large machine: at most four", 16, 64 * 1024 * MiB, 4},
        {"two cores", 2, 8 * 1024 * MiB, 2},
        {"a 4-core board with 1 GiB: two", 4, 1024 * MiB, 2},
        {"a 4-core board with 512 MiB: one", 4, 512 * MiB, 1},
        {"less memory than one reader's share: still one", 4, 256 * MiB, 1},
        {"cores not known: one", 0, 8 * 1024 * MiB, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(TagReaderPool::processesFor(c.cores, c.memory), c.processes) << c.what;
}

}  // namespace
}  // namespace svx
