// selvix-node's commands for listening, as a user runs them against a real
// node: text in any script, downloads of many tracks, the small things of
// the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HostileFiles.h"
#include "TestKit.h"
#include "data/Utf8Sequence.h"
#include "data/Compression.h"
#include "data/ListWriter.h"
#include "platform/Stream.h"
#include "platform/TcpListener.h"
#include "search/TextWidth.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::runNode;
using test::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text is walked one sequence at a time, and a length of 0 marks an invalid sequence. An empty
// string counts as valid.
bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Only lines ended by '\n' are kept, so "a\nb" gives {"a"} and "a\nb\n" gives {"a", "b"}.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A node sharing tracks tagged in several scripts, and one untagged whose
// file name is in Latin-1 bytes, as a Windows-made name has them (its title
// and album come from the path).
class WorldMusicTest : public ::testing::Test {
protected:
    // The folder holds five tracks: four tagged in Cyrillic, Japanese and English, and one
    // untagged file of 1000 bytes whose name is not valid UTF-8. The settings file mixes '#' and
    // ';' comment lines with friendlyname. The fixed port 9105 is checked by the first test.
    void SetUp() override {
        REQUIRE_ISOLATED();
        music.write("a/1.mp3", test::taggedMp3Utf8("Звезда по имени Солнце", "Кино", "Группа крови"));
        music.write("a/2.mp3", test::taggedMp3Utf8("Кукушка", "Кино", "Группа крови"));
        music.write("b/1.mp3", test::taggedMp3Utf8("Merry Christmas Mr. Lawrence", "坂本龍一", "戦場のメリークリスマス・サウンドトラック"));
        music.write("Homogenic/J\xd3GA.mp3", std::string(1000, 'b'));
        music.write("c/1.mp3", test::taggedMp3Utf8("An English title that is far too long for its column", "Plain",
                                                   "Album"));
        data.write("selvix.ini", "[SelvixShare]\n# a comment\n; another\nfriendlyname=World\n");
        node = std::make_unique<ChildProcess>(std::vector<std::string>{
            test::nodeBinary(), "--share", music.path(), "--node-dir", data.path(), "--port", "9105"});
        auto line = node->waitForLine("Listening on port ", 10s);
        ASSERT_TRUE(line) << "the node did not start";
        port = std::stoi(line->substr(18));
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }

    TempDir music, data, work;
    std::unique_ptr<ChildProcess> node;
    int port = 0;
};

TEST_F(WorldMusicTest, CommentsInTheSettingsAndThePortOptionAreTaken) { EXPECT_EQ(port, 9105); }

TEST_F(WorldMusicTest, BrowseAlignsColumnsByDisplayWidthAndStaysUtf8) {
    auto r = runNode({"browse", target(), "--node-dir", work.path()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(isUtf8(r.out)) << r.out;
    EXPECT_TRUE(contains(r.out, "JÓGA")) << r.out;  // Latin-1 bytes shown decoded
    EXPECT_TRUE(contains(r.out, "坂本龍一")) << r.out;
    // The '~' marks a title cut to fit its column, here between two double-width characters.
    EXPECT_TRUE(contains(r.out, "戦場のメリークリスマス~ ")) << r.out;  // cut between wide characters
    // Every row's URL starts in the same column as the header's PLAY URL,
    // counted in display columns: Cyrillic, wide and cut rows alike.
    std::size_t urlColumn = std::string::npos;
    // urlColumn comes from the header line. If that line is missing, urlColumn stays npos and
    // every row fails, as it should.
    int rows = 0;
    for (const std::string& line : linesOf(r.out)) {
        auto at = line.find("PLAY URL");
        if (at != std::string::npos) urlColumn = displayWidth(line.substr(0, at));
        at = line.find("http://");
        if (at == std::string::npos) continue;
        ++rows;
        EXPECT_EQ(displayWidth(line.substr(0, at)), urlColumn) << line;
    }
    // One row per shared track: five.
    EXPECT_EQ(rows, 5) << r.out;
    EXPECT_TRUE(contains(r.out, "An English title that is far to~")) << r.out;
}

// Every word must match in some field: "КИНО кукушка" matches artist and title. The untagged file
// is found by the title and album taken from its path. A quoted phrase must lie within one field,
// so "кино звезда" finds nothing.
TEST_F(WorldMusicTest, SearchFoldsCaseAndAccentsInEveryScript) {
    struct Case {
        const char* search;
        int found;
    } cases[] = {
        {"кино", 2},
        {"Кино", 2},
        {"КИНО кукушка", 1},
        {"jóga", 1},
        {"JOGA", 1},
        {"joga homogenic", 1},
        {"メリー", 1},
        {"\"кино звезда\"", 0},  // artist and title are separate fields
    };
    for (const auto& c : cases) {
        auto r = runNode({"browse", target(), "--search", c.search, "--json", "--node-dir", work.path()});
        ASSERT_EQ(r.status, 0) << r.out;
        std::size_t n = 0;
        // Each track in the JSON output has one "url" key, so the number of keys is the number of
        // tracks found.
        for (auto at = r.out.find("\"url\""); at != std::string::npos; at = r.out.find("\"url\"", at + 1)) ++n;
        EXPECT_EQ(n, static_cast<std::size_t>(c.found)) << c.search << "\n" << r.out;
    }
}

TEST_F(WorldMusicTest, ClientCommandsWriteNothingToTheNodesLog) {
    // The commands share the node's own directory, as a user's would.
    const std::string log = data.file("svxshare.log");
    const std::string before = std::filesystem::exists(log) ? readFile(log) : "";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"browse", target()}, {"peers", target()}}) {
        std::vector<std::string> withDir = args;
        withDir.insert(withDir.end(), {"--node-dir", data.path()});
        auto r = runNode(withDir);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    const std::string after = std::filesystem::exists(log) ? readFile(log) : "";
    EXPECT_EQ(after, before);
}

TEST_F(WorldMusicTest, PeersOnTheSameMachineSaysWhyItListsNone) {
    auto r = runNode({"peers", target(), "--node-dir", work.path()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "World (" + target() + ") knows 0 nodes")) << r.out;
    EXPECT_TRUE(contains(r.out, "leaves out the address that asks")) << r.out;
}

TEST_F(WorldMusicTest, GetFetchesASearchAsArtistAlbumNumberTitleSkippingAndResuming) {
    const std::string first = "Кино/Группа крови/01 Звезда по имени Солнце.mp3";
    const std::string second = "Кино/Группа крови/02 Кукушка.mp3";
    const std::string firstBytes = readFile(music.file("a/1.mp3")), secondBytes = readFile(music.file("a/2.mp3"));
    // The commands' node directory "nd" is kept apart from the library under "lib". Saved files
    // are named artist/album/number title.
    auto r = runNode({"get", target(), "--search", "кино", "-o", work.file("lib"), "--node-dir", work.file("nd")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Saved 2 tracks, 0 already complete, 0 failed")) << r.out;
    EXPECT_EQ(readFile(work.file("lib/" + first)), firstBytes);
    EXPECT_EQ(readFile(work.file("lib/" + second)), secondBytes);

    // Again: the complete files are skipped; a partial one is resumed, a
    // missing one fetched.
    r = runNode({"get", target(), "--album", "ГРУППА КРОВИ", "-o", work.file("lib"), "--node-dir", work.file("nd")});
    // The album search is case-folded, and both files are already whole, so both are skipped.
    EXPECT_TRUE(contains(r.out, "Saved 0 tracks, 2 already complete, 0 failed")) << r.out;
    // Cutting the first file to half its size forces a resume, and removing the second forces a
    // fresh fetch. The final bytes must match the originals.
    work.write("lib/" + first, firstBytes.substr(0, firstBytes.size() / 2));
    std::filesystem::remove(work.file("lib/" + second));
    r = runNode({"get", target(), "--search", "кино", "-o", work.file("lib"), "--node-dir", work.file("nd")});
    EXPECT_TRUE(contains(r.out, "Saved 2 tracks, 0 already complete, 0 failed")) << r.out;
    EXPECT_EQ(readFile(work.file("lib/" + first)), firstBytes);
    EXPECT_EQ(readFile(work.file("lib/" + second)), secondBytes);

    r = runNode({"get", target(), "--search", "nothing at all", "-o", work.file("lib"), "--node-dir", work.file("nd")});
    // An empty result ends with status 1.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "No track")) << r.out;
}

TEST_F(WorldMusicTest, GetTakesAFolderOnlyPlayUrlsAndSaysWhenATrackIsGone) {
    auto list = runNode({"browse", target(), "--search", "кукушка", "--json", "--node-dir", work.file("nd")});
    auto at = list.out.find("\"url\": \"");
    ASSERT_NE(at, std::string::npos) << list.out;
    // at + 8 skips the eight characters of `"url": "`, so the URL runs from there to the next
    // quote.
    const std::string url = list.out.substr(at + 8, list.out.find('"', at + 8) - at - 8);

    // A trailing '/' makes the output a folder, where the file is named "artist - title.mp3".
    auto r = runNode({"get", url, "-o", work.file("sub") + "/", "--node-dir", work.file("nd")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(work.file("sub/Кино - Кукушка.mp3")), readFile(music.file("a/2.mp3")));

    r = runNode({"get", "http://" + target() + "/list", "-o", work.file("list"), "--node-dir", work.file("nd")});
    // A URL that is not a play URL ends with status 2 and creates no output file.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.out, "not a play URL")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(work.file("list")));

    r = runNode({"get", "http://" + target() + "/fetch?fn=Gone1234.mp3", "-o", work.file("gone.mp3"), "--node-dir",
                 work.file("nd")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "the peer no longer shares this track")) << r.out;
}

// The new file is picked up without any SIGHUP: the node logs a rescan to 6 tracks, then back to 5
// once the file is removed.
TEST_F(WorldMusicTest, AddedAndRemovedFilesAreSharedWithoutWaitingForTheRescan) {
    music.write("d/new.mp3", test::taggedMp3Utf8("Новая", "Кино", "Последний герой"));
    ASSERT_TRUE(node->waitForLine("Rescanned: sharing 6 tracks", 10s));
    auto r = runNode({"browse", target(), "--search", "новая", "--json", "--node-dir", work.path()});
    EXPECT_TRUE(contains(r.out, "\"title\": \"Новая\"")) << r.out;

    std::filesystem::remove(music.file("d/new.mp3"));
    ASSERT_TRUE(node->waitForLine("Rescanned: sharing 5 tracks", 10s));
}

TEST_F(WorldMusicTest, StatusServersAndPlaylistsReachTheRunningNode) {
    const std::string dir = data.path();
    auto status = runNode({"status", "--node-dir", dir});
    ASSERT_EQ(status.status, 0) << status.out;
    EXPECT_TRUE(contains(status.out, "Port: 9105")) << status.out;
    EXPECT_TRUE(contains(status.out, "Shared folder: " + music.path())) << status.out;
    EXPECT_TRUE(contains(status.out, "Tracks: 5")) << status.out;
    EXPECT_TRUE(contains(status.out, "Peers: 0")) << status.out;

    auto added = runNode({"servers", "add", "no.such.host.invalid", "--node-dir", dir});
    EXPECT_EQ(added.status, 0) << added.out;
    // servers add writes the host as one CRLF-ended line, and remove leaves the file empty.
    EXPECT_EQ(readFile(data.file("seedips.dat")), "no.such.host.invalid\r\n");
    auto listed = runNode({"servers", "list", "--node-dir", dir});
    EXPECT_TRUE(contains(listed.out, "no.such.host.invalid")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "does not resolve")) << listed.out;
    auto removed = runNode({"servers", "remove", "no.such.host.invalid", "--node-dir", dir});
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(readFile(data.file("seedips.dat")), "");

    // A playlist as a player writes it: relative paths, and one not shared.
    const std::string m3u = music.write("mix.m3u", "#EXTM3U\n#EXTINF:1,Кино - Кукушка\na/2.mp3\n/elsewhere/x.mp3\n");
    auto shared = runNode({"playlists", "share", "Дорога", m3u, "--node-dir", dir});
    ASSERT_EQ(shared.status, 0) << shared.out;
    // Of the playlist's two paths, only a/2.mp3 lies in the shared folder, so one entry is kept.
    EXPECT_TRUE(contains(shared.out, "1 track, 1 not shared by this node left out")) << shared.out;
    // The playlist id is the four characters that follow " as " in the reply.
    const std::string id = shared.out.substr(shared.out.find(" as ") + 4, 4);
    auto playlists = runNode({"playlists", "list", "--node-dir", dir});
    EXPECT_TRUE(contains(playlists.out, id + "    Дорога")) << playlists.out;
    auto browse = runNode({"browse", target(), "--playlist", id, "--json", "--node-dir", work.path()});
    EXPECT_TRUE(contains(browse.out, "\"title\": \"Кукушка\"")) << browse.out;
    // Sharing a playlist must not make the node report that a peer left.
    EXPECT_FALSE(contains(node->readLine(500ms).value_or(""), "Peer left")) << "the restart said a peer left";
    auto gone = runNode({"playlists", "remove", id, "--node-dir", dir});
    EXPECT_EQ(gone.status, 0) << gone.out;
    EXPECT_TRUE(contains(runNode({"playlists", "--node-dir", dir}).out, "No shared playlists"));
}

TEST_F(WorldMusicTest, M3uListsPlayUrlsForAnyPlayer) {
    auto r = runNode({"m3u", target(), "--search", "кино", "--node-dir", work.path()});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = linesOf(r.out);
    // Header, then an #EXTINF line and a URL line for each of the two tracks: five lines.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "#EXTM3U");
    EXPECT_EQ(lines[1], "#EXTINF:-1,Кино - Звезда по имени Солнце");
    EXPECT_TRUE(lines[2].starts_with("http://" + target() + "/fetch?fn=")) << lines[2];
    EXPECT_EQ(lines[3], "#EXTINF:-1,Кино - Кукушка");
}

// A peer that serves each connection on a thread of its own and answers
// every fetch slowly, counting how many fetches it serves at once.
class SlowPeer {
public:
    // The constructor compresses a list of `tracks` entries named Tok<i>.mp3, titled "Song i", by
    // Band on Album. It then binds any free port and starts the accept loop.
    explicit SlowPeer(int tracks) {
        MemoryOutStream text;
        for (int i = 0; i < tracks; ++i)
            writeListEntry(text, "Tok" + std::to_string(i) + ".mp3", "Song " + std::to_string(i), "Band", "Album");
        MemoryInStream in(text.str());
        MemoryOutStream list;
        compressStream(in, list, [](const std::string&) {});
        list_ = list.str();
        if (!listener_.bindAll(0)) throw std::runtime_error("cannot bind");
        thread_ = std::thread([this] { serve(); });
    }
    // The accept loop polls every 50 ms, so it sees stop_ soon after it is set. Handler threads
    // are joined only after it ends, once handlers_ can no longer grow.
    ~SlowPeer() {
        stop_ = true;
        thread_.join();
        for (auto& t : handlers_) t.join();
    }
    int port() const { return listener_.port(); }
    int mostAtOnce() const { return most_.load(); }

private:
    void serve() {
        while (!stop_) {
            auto connection = listener_.accept(50);
            // The handler thread holds its own reference to the stream for as long as it runs.
            if (connection) handlers_.emplace_back([this, c = std::shared_ptr<TcpStream>(std::move(connection))] { handle(*c); });
        }
    }
    void handle(TcpStream& c) {
        try {
            c.setReadTimeout(5000);
            std::string head;
            // The request head is read byte by byte up to the blank line, capped at 8192 bytes.
            while (!head.ends_with("\r\n\r\n") && head.size() < 8192) {
                int ch = c.get();
                if (ch < 0) return;
                head += static_cast<char>(ch);
            }
            std::string answer;
            if (head.starts_with("GET /details ")) {
                answer = "HTTP/1.1 200 OK\r\n\r\n0.943:Slow:8:0:%20:0:";
            } else if (head.starts_with("GET /list ")) {
                answer = "HTTP/1.1 200 OK\r\n\r\n" + list_;
            } else if (head.starts_with("GET /fetch?fn=")) {
                // This keeps a running maximum. On failure, compare_exchange_weak reloads `seen`,
                // and the loop stops once `now` is stored or another thread has stored as much.
                // For example, a second concurrent fetch has now = 2 against seen = 1 and stores
                // 2.
                const int now = ++atOnce_;
                for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
                }
                // Holding each fetch for 150 ms makes the client's downloads overlap, which is
                // what the count measures.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                --atOnce_;
                answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmusic";
            } else {
                answer = "HTTP/1.1 404 Not Found\r\n\r\n";
            }
            c.write(answer);
            c.flush();
            c.close();
        } catch (const std::exception&) {
        }
    }

    std::string list_;
    TcpListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> atOnce_{0}, most_{0};
    std::vector<std::thread> handlers_;  // serving thread only, then the destructor
    std::thread thread_;
};

// The album filter "album" matches "Album" case-insensitively, so all 12 tracks are fetched. The
// downloader may run up to four fetches at once, and more than one must actually overlap.
TEST(ManyTracksTest, AtMostFourDownloadsRunAtOnce) {
    REQUIRE_ISOLATED();
    SlowPeer peer(12);
    TempDir work;
    auto r = runNode({"get", "127.0.0.1:" + std::to_string(peer.port()), "--album", "album", "-o", work.path(),
                      "--node-dir", work.file("nd")},
                     60s);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Saved 12 tracks, 0 already complete, 0 failed")) << r.out;
    EXPECT_EQ(readFile(work.file("Band/Album/12 Song 11.mp3")), "music");
    EXPECT_LE(peer.mostAtOnce(), 4);
    EXPECT_GE(peer.mostAtOnce(), 2);  // and they do run side by side
}

// Without a running node, status fails with exit code 1. servers edits seedips.dat directly.
// Sharing a playlist is refused, because it needs a running node.
TEST(CommandLineTest, LocalCommandsWithoutARunningNode) {
    TempDir dir;
    auto status = runNode({"status", "--node-dir", dir.path()});
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_TRUE(contains(status.out, "No node is running on " + dir.path())) << status.out;
    // Servers change in the node directory, for the node's next start.
    EXPECT_EQ(runNode({"servers", "add", "host.example", "--node-dir", dir.path()}).status, 0);
    EXPECT_EQ(readFile(dir.file("seedips.dat")), "host.example\r\n");
    EXPECT_EQ(runNode({"servers", "remove", "host.example", "--node-dir", dir.path()}).status, 0);
    EXPECT_EQ(readFile(dir.file("seedips.dat")), "");
    auto share = runNode({"playlists", "share", "x", dir.file("none.m3u"), "--node-dir", dir.path()});
    EXPECT_EQ(share.status, 1) << share.out;
    EXPECT_TRUE(contains(share.out, "no node is running")) << share.out;
}

TEST(CommandLineTest, UnknownCommandsAndUnreadableFoldersAreRefused) {
    auto play = runNode({"play", "x"});
    EXPECT_EQ(play.status, 2) << play.out;
    EXPECT_TRUE(contains(play.out, "unknown command play")) << play.out;

    // 70000 is above the highest TCP port, 65535, so the option is refused with exit code 2.
    auto badPort = runNode({"--port", "70000"});
    EXPECT_EQ(badPort.status, 2) << badPort.out;
    EXPECT_TRUE(contains(badPort.out, "--port")) << badPort.out;
}

// setpriv runs the node as uid and gid 65534 without supplementary groups. The shell line execs
// the binary given as $0 with stderr merged into stdout, so its error text is captured.
TEST(CommandLineTest, AnUnreadableShareFolderStopsTheStart) {
    REQUIRE_ISOLATED();
    // Root reads every folder: the node runs as nobody, as a service would.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    TempDir music, data;
    music.write("secret/a.mp3", "x");
    // The share folder is left to its owner alone, while its parent and the data folder are opened
    // to all, so only the share itself is unreadable.
    std::filesystem::permissions(music.file("secret"), std::filesystem::perms::owner_all);
    std::filesystem::permissions(data.path(), std::filesystem::perms::all);
    std::filesystem::permissions(music.path(), std::filesystem::perms::all);
    auto r = test::runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
                               "-c", "exec \"$0\" \"$@\" 2>&1", test::nodeBinary(), "--share", music.file("secret"),
                               "--node-dir", data.file("nd")},
                              10s);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "cannot read the shared folder")) << r.out;
    // The node must stop before it listens.
    EXPECT_FALSE(contains(r.out, "Listening")) << r.out;
}

}  // namespace
}  // namespace svx
