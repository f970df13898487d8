// selvix-node as a user runs it: serve a folder, browse it, download from it.
#include <gtest/gtest.h>
#include <signal.h>

#include "ChildProcess.h"
#include "TestKit.h"
#include "data/Compression.h"
#include "platform/Stream.h"
#include "server/Base64.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

class NodeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        music.write("Band/Album/First Song.mp3", std::string(1000, 'a'));
        music.write("Band/Album/Second.ogg", "0123456789");
        music.write("Band/cover.jpg", "not audio");
        data.write("selvix.ini", "[SelvixShare]\r\nfriendlyname=Den PC\r\n");
        // A playlist shared from an earlier run, under that run's token; the
        // scan at start re-keys it to the new one.
        data.write("allowedfiles", "oldTok0xy.mp3:" + music.path() + "/Band/Album/First Song.mp3\r\n");
        data.write("playlists.dat",
                   base64Encode("AbCd", false) + ":" + base64Encode("Road Mix", false) + "\r\n");
        MemoryInStream entry("oldTok0xy.mp3:First%20Song:Band:Album:");
        MemoryOutStream content;
        compressStream(entry, content, [](const std::string&) {});
        data.write("AbCd.pl", content.str());
        node = std::make_unique<ChildProcess>(
            std::vector<std::string>{test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
        auto line = node->waitForLine("Listening on port ", 10s);
        ASSERT_TRUE(line) << "the node did not start";
        port = std::stoi(line->substr(18));
    }

    // The token the node published for a file whose path ends with `suffix`.
    std::string tokenOf(const std::string& suffix) {
        std::string allowed = readFile(data.file("allowedfiles"));
        MemoryInStream in(allowed);
        while (!in.atEnd()) {
            std::string line = in.line();
            auto colon = line.find(':');
            if (line.ends_with(suffix)) return line.substr(0, colon);
        }
        return "";
    }

    TempDir music, data, work;
    std::unique_ptr<ChildProcess> node;
    int port = 0;
};

TEST_F(NodeProgramTest, ServesTheFolderAndStopsOnSigterm) {
    EXPECT_EQ(port, 9005);
    std::string details = test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(details.ends_with("\r\n\r\n0.943:Den%20PC:2:0:%20:1:Um9hZCBNaXg=:AbCd:")) << details;

    std::string token = tokenOf("First Song.mp3");
    ASSERT_FALSE(token.empty());
    std::string reply =
        test::rawHttp(port, "GET /fetch?fn=" + token + " HTTP/1.1\r\nRange: bytes=990-\r\n\r\n");
    EXPECT_EQ(reply,
              "HTTP/1.1 200 OK\r\nServer: selvixshare/0.943\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
              "Content-Range: bytes 990-999/1000\r\nContent-Length: 10\r\nContent-Type: audio/mp3\r\n\r\n" +
                  std::string(10, 'a'));

    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(3s), 0);
}

TEST_F(NodeProgramTest, BrowseListsAndGetDownloadsWithResume) {
    std::string home = "HOME=" + work.path();
    auto browse = test::runProgram(
        {"/usr/bin/env", home, test::nodeBinary(), "browse", "127.0.0.1:" + std::to_string(port), "--json"},
        20s);
    ASSERT_EQ(browse.status, 0) << browse.out;
    EXPECT_NE(browse.out.find("\"name\": \"Den PC\""), std::string::npos) << browse.out;
    EXPECT_NE(browse.out.find("\"title\": \"First Song\""), std::string::npos) << browse.out;
    EXPECT_NE(browse.out.find("\"title\": \"Second\""), std::string::npos) << browse.out;

    auto search = test::runProgram({"/usr/bin/env", home, test::nodeBinary(), "browse",
                                    "127.0.0.1:" + std::to_string(port), "--search", "first"},
                                   20s);
    EXPECT_NE(search.out.find("1 tracks"), std::string::npos) << search.out;

    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/fetch?fn=" + tokenOf("First Song.mp3");
    std::string target = work.file("song.mp3");
    auto first = test::runProgram({test::nodeBinary(), "get", url, "-o", target}, 20s);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(readFile(target), std::string(1000, 'a'));

    // A partial file is completed from where it stops.
    work.write("partial.mp3", std::string(400, 'a'));
    auto resumed = test::runProgram({test::nodeBinary(), "get", url, "-o", work.file("partial.mp3")}, 20s);
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(readFile(work.file("partial.mp3")), std::string(1000, 'a'));
    auto again = test::runProgram({test::nodeBinary(), "get", url, "-o", work.file("partial.mp3")}, 20s);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("already complete"), std::string::npos) << again.out;
}

TEST_F(NodeProgramTest, BrowseShowsSharedPlaylistsAndFetchesOne) {
    std::string home = "HOME=" + work.path();
    std::string target = "127.0.0.1:" + std::to_string(port);
    auto table = test::runProgram({"/usr/bin/env", home, test::nodeBinary(), "browse", target}, 20s);
    EXPECT_NE(table.out.find("  AbCd  Road Mix\n"), std::string::npos) << table.out;

    auto playlist = test::runProgram(
        {"/usr/bin/env", home, test::nodeBinary(), "browse", target, "--playlist", "AbCd", "--json"}, 20s);
    ASSERT_EQ(playlist.status, 0) << playlist.out;
    std::string url = "http://" + target + "/fetch?fn=" + tokenOf("First Song.mp3");
    EXPECT_NE(playlist.out.find("\"title\": \"First Song\", \"album\": \"Album\", \"url\": \"" + url + "\""),
              std::string::npos)
        << playlist.out;
    EXPECT_EQ(playlist.out.find("Second"), std::string::npos) << playlist.out;
}

}  // namespace
}  // namespace svx
