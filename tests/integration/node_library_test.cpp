// selvix-node's shared library as peers see it: tags, tokens that survive a
// restart, rescans, and Ctrl-C in the middle of a scan.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "ChildProcess.h"
#include "TestKit.h"
#include "data/ListParser.h"
#include "data/TokenMap.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

class NodeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    // Starts the node on `music`; its port, or 0 when it did not start.
    int startNode() {
        node = std::make_unique<ChildProcess>(
            std::vector<std::string>{test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
        auto line = node->waitForLine("Listening on port ", 20s);
        return line ? std::stoi(line->substr(18)) : 0;
    }

    void stopNode() {
        node->signal(SIGTERM);
        EXPECT_EQ(node->wait(5s), 0);
        node.reset();
    }

    // The list as a peer fetches it: location = token.
    ItemList fetchList(int port) {
        std::string reply = test::rawHttp(port, "GET /list HTTP/1.0\r\n\r\n");
        auto head = reply.find("\r\n\r\n");
        return head == std::string::npos ? ItemList{} : parseItemList(reply.substr(head + 4), "");
    }

    // file name (after the share folder) → token, from the allowed-files file.
    std::map<std::string, std::string> tokens() {
        FileInStream in(data.file("allowedfiles"));
        TokenMap map = readAllowedFiles(in);
        std::map<std::string, std::string> out;
        for (const TokenPair& p : map.pairs()) out[p.file.substr(music.path().size() + 1)] = p.token;
        return out;
    }

    TempDir music, data;
    std::unique_ptr<ChildProcess> node;
};

TEST_F(NodeLibraryTest, TitleArtistAndAlbumComeFromTagsOrFromTheNames) {
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "needs sox";
    std::filesystem::create_directories(music.file("Some Band/Some Album"));
    for (const char* ext : {"mp3", "ogg", "flac"}) {
        std::string e = ext;
        std::string cmd = "sox -q -n -r 8000 -c 1 --comment 'Title=Tagged " + e + "' --add-comment 'Artist=Artist " +
                          e + "' --add-comment 'Album=Album " + e + "' '" + music.file("Some Band/Some Album/t." + e) +
                          "' synth 0.1 sine 440";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    music.write("Some Band/Some Album/02 Untagged.mp3", std::string(64, '\0'));

    int port = startNode();
    ASSERT_GT(port, 0);
    std::map<std::string, MediaItem> byTitle;
    for (MediaItem& item : fetchList(port)) byTitle[item.title] = item;
    for (const char* ext : {"mp3", "ogg", "flac"}) {
        std::string e = ext;
        ASSERT_EQ(byTitle.count("Tagged " + e), 1u) << e;
        EXPECT_EQ(byTitle["Tagged " + e].artist, "Artist " + e);
        EXPECT_EQ(byTitle["Tagged " + e].album, "Album " + e);
    }
    ASSERT_EQ(byTitle.count("02 Untagged"), 1u);
    EXPECT_EQ(byTitle["02 Untagged"].album, "Some Album");
    stopNode();
}

TEST_F(NodeLibraryTest, UnchangedFilesKeepTheirTokensAcrossARestart) {
    music.write("a/keep.mp3", "same");
    music.write("a/change.mp3", "before");
    music.write("b/gone.mp3", "gone");
    ASSERT_GT(startNode(), 0);
    auto first = tokens();
    ASSERT_EQ(first.size(), 3u);
    stopNode();

    music.write("a/change.mp3", "after, and longer");
    std::filesystem::remove(music.file("b/gone.mp3"));
    music.write("b/new.mp3", "new");
    int port = startNode();
    ASSERT_GT(port, 0);
    // A restarted node serves its last list, then scans behind it.
    ASSERT_TRUE(node->waitForLine("Scanned: sharing 3 tracks", 20s));
    auto second = tokens();
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(second["a/keep.mp3"], first["a/keep.mp3"]);
    EXPECT_NE(second["a/change.mp3"], first["a/change.mp3"]);
    EXPECT_EQ(second.count("b/gone.mp3"), 0u);
    // The old URL of the kept file still serves it; the gone file's does not.
    EXPECT_NE(test::rawHttp(port, "GET /fetch?fn=" + first["a/keep.mp3"] + " HTTP/1.0\r\n\r\n").find("200 OK"),
              std::string::npos);
    EXPECT_NE(test::rawHttp(port, "GET /fetch?fn=" + first["b/gone.mp3"] + " HTTP/1.0\r\n\r\n").find("404"),
              std::string::npos);
    stopNode();
}

TEST_F(NodeLibraryTest, SighupRescansAndPeersSeeTheNewList) {
    music.write("one.mp3", "1");
    int port = startNode();
    ASSERT_GT(port, 0);
    ASSERT_EQ(fetchList(port).size(), 1u);

    music.write("sub/two.mp3", "2");
    node->signal(SIGHUP);
    ASSERT_TRUE(node->waitForLine("Rescanned: sharing 2 tracks", 10s));
    EXPECT_EQ(fetchList(port).size(), 2u);
    std::string details = test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n");
    EXPECT_NE(details.find(":2:0:"), std::string::npos) << details;
    stopNode();
}

// Whether any thread of `pid` has started a child process (the tag reader).
bool hasChildProcess(int pid) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        std::string first;
        if (children >> first) return true;
    }
    return false;
}

TEST_F(NodeLibraryTest, CtrlCEndsAScanWithinASecond) {
    // Enough files that a first scan with tag reads lasts a few seconds.
    for (int d = 0; d < 100; ++d) {
        std::string folder = music.file("d" + std::to_string(d));
        std::filesystem::create_directories(folder);
        for (int f = 0; f < 250; ++f) std::ofstream(folder + "/t" + std::to_string(f) + ".mp3") << "x";
    }
    node = std::make_unique<ChildProcess>(
        std::vector<std::string>{test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
    // The signal goes once a tag reader runs, so the scan is under way: a
    // fixed wait missed it once tag reading grew fast.
    for (int i = 0; i < 1000 && !hasChildProcess(node->pid()); ++i) std::this_thread::sleep_for(2ms);
    node->signal(SIGINT);
    auto start = std::chrono::steady_clock::now();
    auto status = node->wait(3s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    std::string out;
    while (auto line = node->readLine(100ms)) out += *line + "\n";
    if (out.find("Listening on port") != std::string::npos) GTEST_SKIP() << "the scan ended before the signal";
}

}  // namespace
}  // namespace svx
