// A node of today's wire (its /trackinfo and /art switched off) and a new
// node, each seen from the other's command line: the new one shows numbers,
// lengths and covers; the older one is browsed, listed and fetched as
// today; the list both serve is the list of old.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>

#include "ChildProcess.h"
#include "HostilePictures.h"
#include "TestKit.h"
#include "data/ListParser.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

class TrackInfoPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_ISOLATED();
        // Listed in an order unlike their numbers.
        struct Track {
            const char* file;
            const char* title;
            const char* track;
            const char* disc;
        } tracks[] = {{"a.mp3", "Last", "2", "2/2"}, {"b.mp3", "First", "1", "1/2"}, {"c.mp3", "Second", "2", "1/2"},
                      {"d.mp3", "Third", "1", "2/2"}};
        for (const Track& t : tracks) {
            test::Mp3Fields f;
            f.title = t.title;
            f.track = t.track;
            f.disc = t.disc;
            // Every file carries the same 600x600 cover, so the album has a single cover to serve.
            f.picture = cover;
            music.write(std::string("Discs/") + t.file, test::mp3With(f));
        }
        // Both nodes share the same music folder, so any difference between them comes from the
        // --no-track-info switch alone.
        newNode = start(newDir, 9105, {});
        oldNode = start(oldDir, 9205, {"--no-track-info"});
    }
    // A node that failed to start is a null pointer and is skipped; the others get SIGTERM and up
    // to five seconds to exit.
    void TearDown() override {
        for (auto* n : {&newNode, &oldNode})
            if (*n) {
                (*n)->signal(SIGTERM);
                (*n)->wait(5s);
            }
    }
    // The start is only EXPECTed, not ASSERTed, so a node that never prints its "Sharing 4 tracks"
    // line still gets returned and is still stopped in TearDown.
    std::unique_ptr<ChildProcess> start(const TempDir& dir, int port, std::vector<std::string> extra) {
        std::vector<std::string> argv{test::nodeBinary(), "--share", music.path(), "--node-dir", dir.path(),
                                      "--port", std::to_string(port), "--no-web"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto node = std::make_unique<ChildProcess>(argv);
        EXPECT_TRUE(node->waitForLine("Sharing 4 tracks", 20s));
        return node;
    }
    // The command line of the node in `dir`, at the peer on `port`.
    std::string run(const TempDir& dir, std::vector<std::string> args) {
        // Appending --node-dir makes the command act as the node whose directory this is.
        args.push_back("--node-dir");
        args.push_back(dir.path());
        auto r = test::runNode(args);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }

    std::string cover = test::testJpeg(600, 600);
    // fromNew and fromOld are the download targets of the two "get" commands.
    TempDir music, newDir, oldDir, fromNew, fromOld;
    std::unique_ptr<ChildProcess> newNode, oldNode;
};

TEST_F(TrackInfoPeersTest, TheNewNodeShowsNumbersLengthsAndCovers) {
    std::string table = run(oldDir, {"browse", "127.0.0.1:9105"});
    EXPECT_NE(table.find("LENGTH"), std::string::npos);
    // " 1-01  " is the disc-track column for disc 1, track 1; " 2-02  " is disc 2, track 2.
    EXPECT_NE(table.find(" 1-01  "), std::string::npos) << table;
    EXPECT_NE(table.find(" 2-02  "), std::string::npos) << table;
    EXPECT_NE(table.find("0:00"), std::string::npos) << table;  // ten silent frames

    std::string m3u = run(oldDir, {"m3u", "127.0.0.1:9105", "--album", "Discs"});
    // In disc and track order, with lengths.
    std::size_t first = m3u.find("First"), second = m3u.find("Second"), third = m3u.find("Third"),
                last = m3u.find("Last");
    // The positions trace disc-then-track order: First (1-01) < Second (1-02) < Third (2-01) <
    // Last (2-02), unlike the a-b-c-d file order.
    EXPECT_TRUE(first < second && second < third && third < last) << m3u;
    // "#EXTINF:-1," is the M3U form for an unknown length, so finding none means every entry has a
    // length.
    EXPECT_EQ(m3u.find("#EXTINF:-1,"), std::string::npos) << m3u;

    run(oldDir, {"get", "127.0.0.1:9105", "--album", "Discs", "-o", fromNew.path()});
    std::set<std::string> names;
    // The files carry no artist tag, so the download lands under "Unknown Artist/Discs".
    for (auto& e : std::filesystem::directory_iterator(fromNew.file("Unknown Artist/Discs")))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"1-01 First.mp3", "1-02 Second.mp3", "2-01 Third.mp3", "2-02 Last.mp3",
                                            "cover.jpg"}));
    std::string jpeg = readFile(fromNew.file("Unknown Artist/Discs/cover.jpg"));
    // rfind at position 0 only matches at the start, so this checks that the file opens with the
    // JPEG start marker.
    EXPECT_EQ(jpeg.rfind("\xFF\xD8\xFF", 0), 0u);
    EXPECT_NE(jpeg, cover) << "the original never leaves the node";
}

TEST_F(TrackInfoPeersTest, ANodeOfTodaysWireIsShownAsToday) {
    std::string table = run(newDir, {"browse", "127.0.0.1:9205"});
    EXPECT_NE(table.find("4 tracks"), std::string::npos) << table;
    // A node without track info gives no disc-track column and no lengths.
    EXPECT_EQ(table.find(" 1-01  "), std::string::npos) << table;
    EXPECT_EQ(table.find("0:00"), std::string::npos) << table;
    std::string json = run(newDir, {"browse", "127.0.0.1:9205", "--json"});
    EXPECT_EQ(json.find("\"track\""), std::string::npos) << json;

    std::string m3u = run(newDir, {"m3u", "127.0.0.1:9205"});
    std::size_t lines = 0;
    // ++at moves the search past each match, so every "#EXTINF:-1," line is counted once; four
    // means all four tracks have unknown lengths.
    for (std::size_t at = 0; (at = m3u.find("#EXTINF:-1,", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 4u) << m3u;

    run(newDir, {"get", "127.0.0.1:9205", "--album", "Discs", "-o", fromOld.path()});
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(fromOld.file("Unknown Artist/Discs")))
        names.insert(e.path().filename().string().substr(0, 3));
    EXPECT_EQ(names, (std::set<std::string>{"01 ", "02 ", "03 ", "04 "})) << "numbered by place, no cover.jpg";
}

TEST_F(TrackInfoPeersTest, BothServeTheListOfOld) {
    for (int port : {9105, 9205}) {
        std::string reply = test::rawHttp(port, "GET /list HTTP/1.0\r\n\r\n");
        // The body is everything after the blank line that ends the HTTP head.
        std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        const TempDir& dir = port == 9105 ? newDir : oldDir;
        // The reply must match the node's own musiccache file byte for byte, whether or not track
        // info is on.
        EXPECT_EQ(body, readFile(dir.file("musiccache"))) << port;
        EXPECT_EQ(parseItemList(body, "").size(), 4u) << port;
    }
}

}  // namespace
}  // namespace svx
