// The folders a node shares: the settings' share lines and one scan over
// several folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "TestKit.h"
#include "cli/SharedFolders.h"

namespace svx {
namespace {

// Only share keys inside SelvixShare count, with the section matched ignoring case, in file order.
// Keys are trimmed and must match whole, so shared= and ;share= are skipped. Values keep '=', ':'
// and ';', and removing quotes keeps the blanks inside them.
TEST(SharedFoldersTest, ShareLinesOfTheSectionOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> folders;
    } cases[] = {
        {"", {}},
        {"[SelvixShare]\r\nfriendlyname=Den\r\n", {}},
        {"[SelvixShare]\r\nshare=/srv/music\r\nshare=/home/anna/Music\r\n", {"/srv/music", "/home/anna/Music"}},
        {"[selvixshare]\n  SHARE = /srv/a b  \n", {"/srv/a b"}},
        {"[SelvixShare]\nshare=\"/srv/quoted \"\n", {"/srv/quoted "}},
        {"[Other]\nshare=/not/ours\n[SelvixShare]\nshare=/ours\n[Next]\nshare=/not/either\n", {"/ours"}},
        {"[SelvixShare]\n;share=/commented\nshared=/other/key\n", {}},
        {"[SelvixShare]\nshare=/a=b:c;d\n", {"/a=b:c;d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sharedFoldersInSettings(c.text), c.folders) << c.text;

    // Longer than the 254 bytes the profile reader keeps: never cut.
    std::string deep = "/" + std::string(400, 'd');
    // The 401-character path comes back whole.
    EXPECT_EQ(sharedFoldersInSettings("[SelvixShare]\nshare=" + deep + "\n"), std::vector<std::string>{deep});
}

// Each error message gives the line number, counted from 1, and the offending line. The third case
// shows that ~ is not expanded and so counts as relative.
TEST(SharedFoldersTest, EmptyAndRelativeFoldersAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"[SelvixShare]\nshare=\n", "line 2: share= names no folder"},
        {"[SelvixShare]\nshare=/ok\nshare=Music\n", "line 3: share=Music is not an absolute path"},
        {"[SelvixShare]\nshare=~/Music\n", "share=~/Music is not an absolute path"},
    };
    for (const auto& c : cases) {
        try {
            sharedFoldersInSettings(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The root of a is passed twice and its inner folder once on its own, yet each file appears once
// and the paths come back in sorted order.
TEST(SharedFoldersTest, OverlappingFoldersListEachFileOnce) {
    test::TempDir a, b;
    a.write("x.mp3", "1");
    a.write("inner/y.ogg", "2");
    b.write("z.flac", "3");
    FolderScan scan = scanFolders({a.path(), a.file("inner"), b.path(), a.path()});
    std::vector<std::string> paths;
    for (const auto& f : scan.files) paths.push_back(f.path);
    std::vector<std::string> expected{a.file("inner/y.ogg"), a.file("x.mp3"), b.file("z.flac")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace svx
