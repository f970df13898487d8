// The headless node's library across damaged caches and folders that fail:
// a token only ever serves the file its list entry names, and a file keeps
// its token while it is unchanged, whatever the tag cache holds.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "TestKit.h"
#include "data/TokenMap.h"
#include "cli/FolderNode.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

class FolderNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a/one.mp3", "a/two.mp3", "b/three.mp3", "b/four.mp3", "five.mp3"})
            music.write(name, std::string("content of ") + name);
        // The files are older than any list written from them.
        std::this_thread::sleep_for(20ms);
    }

    // A node as a restart makes it: everything read from disk again.
    FolderNode& restart() {
        node.reset();
        node = std::make_unique<FolderNode>(data.path(), music.path(), data.file("selvix.ini"));
        node->setFolderOpener([this](const std::string& path) -> DIR* {
            if (failing.count(path)) {
                errno = EMFILE;
                return nullptr;
            }
            return ::opendir(path.c_str());
        });
        return *node;
    }

    // file name (after the share folder) → token, from the allowed-files file.
    std::map<std::string, std::string> tokens() {
        FileInStream in(data.file("allowedfiles"));
        std::map<std::string, std::string> out;
        TokenMap map = readAllowedFiles(in);
        for (const TokenPair& p : map.pairs()) out[p.file.substr(music.path().size() + 1)] = p.token;
        return out;
    }

    // The file a token serves now, after the share folder; "" for none.
    std::string served(const std::string& token) {
        std::string t = token, file;
        if (!node->resolveFileToken(t, file)) return "";
        return file.substr(music.path().size() + 1);
    }

    std::string readCache() { return readFile(data.file("tagcache")); }
    void writeCache(const std::string& text) {
        std::ofstream(data.file("tagcache"), std::ios::binary | std::ios::trunc) << text;
    }

    TempDir music, data;
    std::set<std::string> failing;  // folders the walk cannot open
    std::unique_ptr<FolderNode> node;
};

TEST_F(FolderNodeTest, UnchangedFilesKeepTheirTokensWhateverTheCacheHolds) {
    struct Damage {
        const char* what;
        std::function<std::string(const std::string&)> apply;  // cache text → damaged text, or "-" to delete
    } damages[] = {
        {"deleted", [](const std::string&) { return std::string("-"); }},
        {"emptied", [](const std::string&) { return std::string(); }},
        {"garbled", [](const std::string& t) { return std::string(t.size(), '\x9b'); }},
        {"converted to CR LF",
         [](const std::string& t) {
             std::string out;
             for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         }},
        {"cut in the middle of a line", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
        {"head line changed", [](const std::string& t) { return "x" + t; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        restart().refreshLocalMedia();
        auto before = tokens();
        ASSERT_EQ(before.size(), 5u);

        std::string damaged = d.apply(readCache());
        if (damaged == "-")
            std::filesystem::remove(data.file("tagcache"));
        else
            writeCache(damaged);
        restart().refreshLocalMedia();
        EXPECT_EQ(tokens(), before);
        for (const auto& [file, token] : before) EXPECT_EQ(served(token), file);
    }
}

TEST_F(FolderNodeTest, AFileChangedWhileTheCacheWasLostGetsANewToken) {
    restart().refreshLocalMedia();
    auto before = tokens();
    std::filesystem::remove(data.file("tagcache"));
    std::this_thread::sleep_for(20ms);
    music.write("a/one.mp3", "new content, same name");
    restart().refreshLocalMedia();
    auto after = tokens();
    EXPECT_NE(after["a/one.mp3"], before["a/one.mp3"]);
    EXPECT_EQ(served(before["a/one.mp3"]), "");
    EXPECT_EQ(after["a/two.mp3"], before["a/two.mp3"]);
}

TEST_F(FolderNodeTest, SwappedTokensInTheCacheNeverServeTheOtherFile) {
    restart().refreshLocalMedia();
    auto before = tokens();
    const std::string& one = before["a/one.mp3"];
    const std::string& two = before["a/two.mp3"];
    // Swap the two token fields (the third of a line), the head line and
    // every other field intact.
    std::string cache = readCache();
    std::size_t p1 = cache.find("\t" + one + "\t"), p2 = cache.find("\t" + two + "\t");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    if (p1 > p2) {
        cache.replace(p1 + 1, one.size(), two);
        cache.replace(p2 + 1, two.size(), one);
    } else {
        cache.replace(p2 + 1, two.size(), one);
        cache.replace(p1 + 1, one.size(), two);
    }
    writeCache(cache);

    restart().refreshLocalMedia();
    EXPECT_EQ(served(one), "a/one.mp3");
    EXPECT_EQ(served(two), "a/two.mp3");
    EXPECT_EQ(tokens(), before);
}

TEST_F(FolderNodeTest, AFolderThatFailsOnceKeepsItsFilesAndTokens) {
    FolderNode& n = restart();
    n.refreshLocalMedia();
    auto before = tokens();

    failing.insert(music.file("b"));
    n.refreshLocalMedia();
    EXPECT_EQ(n.lastScan().keptUnreadTracks, 2u);
    EXPECT_EQ(n.lastScan().tracks, 5u);
    EXPECT_EQ(tokens(), before);
    EXPECT_EQ(served(before["b/three.mp3"]), "b/three.mp3");

    // Seen again: the same tokens, and a file gone meanwhile goes.
    failing.clear();
    std::filesystem::remove(music.file("b/four.mp3"));
    n.refreshLocalMedia();
    auto after = tokens();
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(after["b/three.mp3"], before["b/three.mp3"]);
    EXPECT_EQ(after.count("b/four.mp3"), 0u);
}

TEST_F(FolderNodeTest, AFolderFailingPastItsGraceIsDropped) {
    FolderNode& n = restart();
    n.refreshLocalMedia();
    n.setFailedFolderGrace(0s);
    failing.insert(music.file("b"));
    n.refreshLocalMedia();
    EXPECT_EQ(n.lastScan().keptUnreadTracks, 0u);
    EXPECT_EQ(tokens().size(), 3u);
}

TEST_F(FolderNodeTest, AScanThatFailsAtTheRootPublishesNothingNew) {
    FolderNode& n = restart();
    n.refreshLocalMedia();
    auto before = tokens();
    std::string stamp = fileStamp(data.file("allowedfiles")) + fileStamp(data.file("musiccache"));

    failing.insert(music.path());
    n.refreshLocalMedia();
    EXPECT_TRUE(n.lastScan().rootFailed);
    EXPECT_FALSE(n.lastScan().published);
    EXPECT_EQ(fileStamp(data.file("allowedfiles")) + fileStamp(data.file("musiccache")), stamp);
    EXPECT_EQ(served(before["five.mp3"]), "five.mp3");

    // Also at the first scan of a restarted node.
    restart().refreshLocalMedia();
    EXPECT_TRUE(node->lastScan().rootFailed);
    EXPECT_EQ(tokens(), before);
}

}  // namespace
}  // namespace svx
