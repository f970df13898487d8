// selvix-node as a service runs it: folders from the settings file, no
// command line for them, and its output read through a pipe.
#include <gtest/gtest.h>
#include <signal.h>

#include "ChildProcess.h"
#include "TestKit.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The track count a node on `port` gives in its details.
std::string detailsOf(int port) { return test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n"); }

class NodeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        jazz.write("Quartet/Take.mp3", std::string(300, 'j'));
        jazz.write("Quartet/Blue.ogg", "blue");
        folk.write("Songs/Ballad.flac", "ballad");
    }

    // Starts the node with `args` after the node directory; its port, or 0.
    int start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{test::nodeBinary(), "--node-dir", data.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        node = std::make_unique<ChildProcess>(argv);
        auto line = node->waitForLine("Listening on port ", 10s);
        return line ? std::stoi(line->substr(18)) : 0;
    }

    TempDir jazz, folk, data;
    std::unique_ptr<ChildProcess> node;
};

TEST_F(NodeServiceTest, ShareLinesNameTheFoldersAndSurviveTheTrackCount) {
    const std::string settings = "[SelvixShare]\r\nfriendlyname=Service\r\nshare=" + jazz.path() +
                                 "\r\nshare = " + folk.path() + "\r\n";
    data.write("selvix.ini", settings);
    int port = start({});
    ASSERT_GT(port, 0);
    EXPECT_TRUE(contains(detailsOf(port), ":Service:3:")) << detailsOf(port);
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(5s), 0);
    // The node wrote its track count and kept both folders.
    std::string after = readFile(data.file("selvix.ini"));
    EXPECT_TRUE(contains(after, "share=" + jazz.path() + "\r\n")) << after;
    EXPECT_TRUE(contains(after, "share = " + folk.path() + "\r\n")) << after;
    EXPECT_TRUE(contains(after, "trackcount=3")) << after;
}

TEST_F(NodeServiceTest, ShareOptionsOverrideTheSettings) {
    data.write("selvix.ini", "[SelvixShare]\nfriendlyname=Service\nshare=" + jazz.path() + "\n");
    int port = start({"--share", folk.path()});
    ASSERT_GT(port, 0);
    EXPECT_TRUE(contains(detailsOf(port), ":Service:1:")) << detailsOf(port);
}

TEST_F(NodeServiceTest, FoldersNamedWronglyStopTheStart) {
    struct Case {
        std::string settings;  // "" for no settings file
        int status;
        std::string says;
    } cases[] = {
        {"", 2, "--share DIR is required, or share=DIR lines in the settings file"},
        {"[SelvixShare]\nfriendlyname=x\n", 2, "--share DIR is required"},
        {"[SelvixShare]\nshare=Music\n", 1, "line 2: share=Music is not an absolute path"},
        {"[SelvixShare]\nshare=\n", 1, "share= names no folder"},
        {"[SelvixShare]\nshare=" + jazz.path() + "\npasswordEnabled=yes\n", 1, "passwordEnabled=yes"},
        {"[SelvixShare]\nshare=" + jazz.path() + "\nshare=" + jazz.file("none") + "\n", 1,
         jazz.file("none") + " is not a folder"},
    };
    for (const auto& c : cases) {
        std::remove(data.file("selvix.ini").c_str());
        if (!c.settings.empty()) data.write("selvix.ini", c.settings);
        auto r = test::runProgram({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", test::nodeBinary(), "--node-dir",
                                   data.path()},
                                  10s);
        EXPECT_EQ(r.status, c.status) << c.settings << r.out;
        EXPECT_TRUE(contains(r.out, c.says)) << c.settings << r.out;
        EXPECT_FALSE(contains(r.out, "Listening")) << r.out;
    }
}

// Into a pipe (journald's way), a line written by a server thread arrives
// at once, not at the next flush of the control thread.
TEST_F(NodeServiceTest, LinesReachAPipeAtOnce) {
    int port = start({"--share", jazz.path()});
    ASSERT_GT(port, 0);
    ASSERT_TRUE(node->waitForLine("Sharing ", 5s));
    std::string allowed = readFile(data.file("allowedfiles"));
    std::string token = allowed.substr(0, allowed.find(':'));
    ASSERT_FALSE(token.empty()) << allowed;
    test::rawHttp(port, "GET /fetch?fn=" + token + " HTTP/1.0\r\n\r\n");
    auto line = node->waitForLine("Fetching : " + token, 3s);
    EXPECT_TRUE(line) << "the fetch line stayed in the buffer";
}

}  // namespace
}  // namespace svx
