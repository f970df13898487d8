// selvix-node over a shared folder of hostile files: nesting that overflows
// the tag library's stack, compressed tag bombs, a huge file of zeros. The
// node keeps running, listening and bounded, and never opens a shared file
// for writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ChildProcess.h"
#include "HostileFiles.h"
#include "HostilePictures.h"
#include "TestKit.h"
#include "data/ListParser.h"
#include "data/TrackInfo.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

// Each test gets fresh music and data folders and runs the node binary as a child process. It
// shares music and uses data as its node directory, so files such as tagcache and art are written
// there and can be inspected.
class HostileFilesTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    void launch() {
        node = std::make_unique<ChildProcess>(
            std::vector<std::string>{test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
    }
    // Starts the node; its port, or 0 when it did not listen within `timeout`.
    int startNode(std::chrono::milliseconds timeout = 20s) {
        launch();
        auto line = node->waitForLine("Listening on port ", timeout);
        // The port is whatever follows the 18-character prefix "Listening on port ". For example,
        // "Listening on port 9105" yields 9105. A missing line within `timeout` yields 0, which
        // each test asserts against.
        return line ? std::stoi(line->substr(18)) : 0;
    }
    // Seconds SIGTERM took to end the node.
    double stopNode() {
        // The clock starts before SIGTERM and stops after the child is reaped and released. The
        // result therefore covers the whole shutdown, including a wait of up to 5 s that also
        // demands exit status 0.
        auto start = std::chrono::steady_clock::now();
        node->signal(SIGTERM);
        EXPECT_EQ(node->wait(5s), 0);
        node.reset();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ItemList fetchList(int port) {
        // The request uses HTTP/1.0, so the reply is read as a whole.
        std::string reply = test::rawHttp(port, "GET /list HTTP/1.0\r\n\r\n");
        auto head = reply.find("\r\n\r\n");
        // A reply without the blank line that ends the head, as when the node died mid-answer,
        // gives an empty list. Otherwise the four separator bytes are skipped and the rest is
        // parsed as the list body.
        return head == std::string::npos ? ItemList{} : parseItemList(reply.substr(head + 4), "");
    }
    // Reads VmHWM, the child's peak resident size, from /proc. A line such as "VmHWM:   90512 kB"
    // leaves "   90512 kB" after the prefix, and stoll skips the spaces and stops at the unit,
    // giving 90512. If no such line is read, the result is -1.
    long long peakKiB() {
        std::ifstream in("/proc/" + std::to_string(node->pid()) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
        return -1;
    }

    TempDir music, data;
    std::unique_ptr<ChildProcess> node;
};

// The folder holds 14 tracks: three deeply nested files, ten copies of one compressed tag bomb and
// one ordinary song. Every count below, and the rescan's "sharing 14 tracks", rests on that total.
TEST_F(HostileFilesTest, NestingAndBombsNeitherKillNorSwellTheNode) {
    music.write("deep/chapters.mp3", test::nestedChaptersMp3(20000));
    music.write("deep/contents.mp3", test::nestedChaptersMp3(20000, true));
    music.write("deep/boxes.m4a", test::nestedMoovM4a(60000));
    // 50u << 20 is 52,428,800, the 50 MiB handed to the bomb builder. Ten copies of it expanded at
    // once would be far above the memory bound checked below.
    std::string bomb = test::compressedTitleMp3(50u << 20);
    for (int i = 0; i < 10; ++i) music.write("bombs/bomb" + std::to_string(i) + ".mp3", bomb);
    music.write("song.mp3", test::taggedMp3("A title", "An artist"));

    int port = startNode();
    ASSERT_GT(port, 0) << "the node died at its start";
    std::map<std::string, std::size_t> titles;
    std::size_t bombs = 0;
    for (const MediaItem& item : fetchList(port)) {
        ++titles[item.title];
        // Cut to 1023 bytes when read; a list field carries a few less.
        bombs += item.title.size() >= 1000 && item.title.size() <= 1023 &&
                 item.title.find_first_not_of('A') == std::string::npos;
    }
    // Exact counts show that the nested files were still listed and that no bomb title was
    // mistaken for another.
    EXPECT_EQ(titles["A title"], 1u);
    EXPECT_EQ(titles["Outer title"], 2u);
    EXPECT_EQ(bombs, 10u);
    // Ten titles capped near 1 KiB fit easily in 64 KiB, so a larger cache means the expanded
    // titles were stored.
    EXPECT_LT(std::filesystem::file_size(data.file("tagcache")), 64u * 1024);
    long long peak = peakKiB();
    // 128 * 1024 KiB is 128 MiB.
    EXPECT_LT(peak, 128 * 1024) << "peak " << peak << " KiB";
    std::printf("peak resident size of the node with ten tag bombs: %lld KiB\n", peak);

    // A rescan reads them again and the node lives on.
    for (const char* name : {"deep/chapters.mp3", "deep/boxes.m4a", "bombs/bomb0.mp3"})
        std::ofstream(music.file(name), std::ios::app) << "changed";
    // Appending bytes changes the size and modification time of three of the hostile files, so the
    // SIGHUP rescan must read them again rather than reuse cached tags.
    node->signal(SIGHUP);
    ASSERT_TRUE(node->waitForLine("Rescanned: sharing 14 tracks", 20s));
    EXPECT_EQ(fetchList(port).size(), 14u);
    stopNode();
}

// The watch is on the music folder itself, where all five tracks lie, and is set before the node
// starts so that every open by the scan is recorded. IN_CLOSE_WRITE reports a file closed after
// being opened for writing, and IN_CLOSE_NOWRITE one opened only for reading. The watch is
// non-blocking, so the read loop ends as soon as the queue is empty.
TEST_F(HostileFilesTest, TheScanOpensNoSharedFileForWriting) {
    for (int i = 0; i < 5; ++i) music.write("t" + std::to_string(i) + ".mp3", test::taggedMp3("T" + std::to_string(i)));
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, music.path().c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
    ASSERT_GT(startNode(), 0);
    int written = 0, read = 0;
    // Aligned for inotify_event so the casts below read valid headers. One read may return several
    // events.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
            // Each event is a fixed header followed by `len` bytes of name, and the loop steps by
            // both to reach the next event.
            auto* e = reinterpret_cast<inotify_event*>(p);
            written += (e->mask & IN_CLOSE_WRITE) != 0;
            read += (e->mask & IN_CLOSE_NOWRITE) != 0;
        }
    ::close(watch);
    EXPECT_GE(read, 5) << "the files were read";
    EXPECT_EQ(written, 0) << "files opened for writing";
    stopNode();
}

// ftruncate to 3LL << 30 (3,221,225,472 bytes) makes the file that long without writing its
// blocks. The scan still sees a 3 GiB file while the disk holds almost nothing. Both files are
// expected in the list, so the zeros file is still shared.
TEST_F(HostileFilesTest, AHugeFileOfZerosHoldsNeitherStartNorStop) {
    // 3 GiB, sparse: the tag library would look through all of it for an
    // audio frame.
    int fd = ::open(music.file("zeros.mp3").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    music.write("song.mp3", test::taggedMp3("A title"));

    auto start = std::chrono::steady_clock::now();
    int port = startNode(10s);
    ASSERT_GT(port, 0) << "not listening after 10 s";
    std::printf("first start with a 3 GiB file: listening after %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(fetchList(port).size(), 2u);
    EXPECT_LT(stopNode(), 1.0);
}

// The first run leaves a list behind. The second start finds 50 × 400 = 20,000 new files, yet must
// listen within 2 s and serve only the old one-track list while the scan continues.
TEST_F(HostileFilesTest, ARestartServesTheLastListWhileItScans) {
    music.write("song.mp3", test::taggedMp3("A title"));
    ASSERT_GT(startNode(), 0);
    stopNode();
    // Enough new files that the scan behind the start lasts a while.
    std::string song = test::taggedMp3("New");
    for (int d = 0; d < 50; ++d)
        for (int f = 0; f < 400; ++f) music.write("new" + std::to_string(d) + "/" + std::to_string(f) + ".mp3", song);

    auto start = std::chrono::steady_clock::now();
    int port = startNode(10s);
    ASSERT_GT(port, 0);
    double listening = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ItemList served = fetchList(port);
    EXPECT_LT(listening, 2.0);
    EXPECT_EQ(served.size(), 1u) << "the last list, while the new files are read";
    // Stopping in the middle of the scan is as quick.
    EXPECT_LT(stopNode(), 1.0);
}

}  // namespace
}  // namespace svx

namespace svx {
namespace {

// Each of the five pictures is used twice: embedded in its own track, and as the cover file of a
// folder holding one more song. That gives 10 tracks. The last picture is a 16×16 JPEG followed by
// 50 MiB of zero bytes.
TEST_F(HostileFilesTest, HostileCoversNeitherHoldTheStartNorLeaveAThumbnail) {
    const std::vector<std::string> pictures = {test::hugeHeaderJpeg(), test::pngBomb(), test::truncatedJpeg(),
                                               test::cmykProgressiveJpeg(),
                                               test::testJpeg(16, 16) + std::string(50u << 20, '\0')};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        test::Mp3Fields f;
        f.title = "Covered " + std::to_string(i);
        f.picture = pictures[i];
        music.write("embedded/" + std::to_string(i) + ".mp3", test::mp3With(f));
        // The same pictures beside tracks, as folder covers.
        const char* names[] = {"cover.jpg", "Folder.PNG", "front.jpeg", "COVER.JPG", "cover.jpg"};
        music.write("folder" + std::to_string(i) + "/" + names[i], pictures[i]);
        music.write("folder" + std::to_string(i) + "/song.mp3", test::taggedMp3("Song " + std::to_string(i)));
    }
    auto start = std::chrono::steady_clock::now();
    int port = startNode(20s);
    ASSERT_GT(port, 0) << "the node died or hung at its start";
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("first start with the hostile covers: listening after %.3f s\n", seconds);
    EXPECT_EQ(fetchList(port).size(), 10u);
    EXPECT_LT(peakKiB(), 128 * 1024) << "the node never decodes a picture itself";
    std::size_t thumbnails = 0;
    // The art folder may never be created, and that also counts as zero thumbnails.
    if (std::filesystem::exists(data.file("art")))
        for (auto& e : std::filesystem::directory_iterator(data.file("art"))) thumbnails += e.is_regular_file();
    EXPECT_EQ(thumbnails, 0u);
    std::string reply = test::rawHttp(port, "GET /trackinfo HTTP/1.0\r\n\r\n");
    auto info = decodeTrackInfoBody(reply.substr(reply.find("\r\n\r\n") + 4), 100);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 10u);
    // An empty artKey on every track means none of the hostile pictures was accepted as cover art.
    for (const auto& [token, t] : *info) EXPECT_EQ(t.artKey, "") << token;
    EXPECT_LT(stopNode(), 1.0);
}

}  // namespace
}  // namespace svx
