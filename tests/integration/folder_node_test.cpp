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
#include <sstream>
#include <thread>

#include "HostilePictures.h"
#include "ChildProcess.h"
#include "TestKit.h"
#include "data/TokenMap.h"
#include "cli/FolderNode.h"
#include "library/Thumbnails.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Fixture for one library in two temporary folders: music holds the shared files, and data holds
// what the node writes. Each test builds a node with restart, scans with refreshLocalMedia, and
// then checks the tokens read back from the allowed-files file.
class FolderNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Five files: two under a, two under b and one at the top. Each file's content includes
        // its own name, so no two files are alike.
        for (const char* name : {"a/one.mp3", "a/two.mp3", "b/three.mp3", "b/four.mp3", "five.mp3"})
            music.write(name, std::string("content of ") + name);
        // The files are older than any list written from them.
        std::this_thread::sleep_for(20ms);
    }

    // A node as a restart makes it: everything read from disk again.
    FolderNode& restart() {
        // The old node is destroyed before the new one is built, so the new node sees only what
        // the old one left on disk.
        node.reset();
        node = std::make_unique<FolderNode>(data.path(), music.path(), data.file("selvix.ini"));
        // The node opens every folder through this opener. A path listed in failing acts like a
        // process out of descriptors (errno EMFILE, nullptr); any other path is opened for real.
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
        // Drops the music folder and its separator: with music at /m, the entry /m/a/one.mp3
        // becomes a/one.mp3.
        for (const TokenPair& p : map.pairs()) out[p.file.substr(music.path().size() + 1)] = p.token;
        return out;
    }

    // The file a token serves now, after the share folder; "" for none.
    std::string served(const std::string& token) {
        // resolveFileToken takes its arguments by non-const reference, so the token is copied
        // first.
        std::string t = token, file;
        if (!node->resolveFileToken(t, file)) return "";
        return file.substr(music.path().size() + 1);
    }

    std::string readCache() { return readFile(data.file("tagcache")); }
    void writeCache(const std::string& text) {
        // Binary mode with truncation writes the damaged text byte for byte, so CR LF rows reach
        // the node unchanged.
        std::ofstream(data.file("tagcache"), std::ios::binary | std::ios::trunc) << text;
    }

    TempDir music, data;
    // The opener checks this set on every open, so a test can change it between scans of the same
    // node.
    std::set<std::string> failing;  // folders the walk cannot open
    std::unique_ptr<FolderNode> node;
};

TEST_F(FolderNodeTest, UnchangedFilesKeepTheirTokensWhateverTheCacheHolds) {
    struct Damage {
        const char* what;
        // Returning "-" means the cache file is deleted rather than rewritten.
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
        // Each row starts from an empty data folder, so its tokens and cache come from a scan made
        // for that row only.
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        restart().refreshLocalMedia();
        auto before = tokens();
        ASSERT_EQ(before.size(), 5u);

        // Only the tag cache is damaged; the allowed-files file is left as the first scan wrote
        // it.
        std::string damaged = d.apply(readCache());
        if (damaged == "-")
            std::filesystem::remove(data.file("tagcache"));
        else
            writeCache(damaged);
        restart().refreshLocalMedia();
        EXPECT_EQ(tokens(), before);
        // Equal token maps are not enough: each old token must still resolve to the same file.
        for (const auto& [file, token] : before) EXPECT_EQ(served(token), file);
    }
}

TEST_F(FolderNodeTest, AFileChangedWhileTheCacheWasLostGetsANewToken) {
    restart().refreshLocalMedia();
    auto before = tokens();
    std::filesystem::remove(data.file("tagcache"));
    // The sleep makes sure the rewritten file gets a modification time that differs from the one
    // first listed.
    std::this_thread::sleep_for(20ms);
    music.write("a/one.mp3", "new content, same name");
    restart().refreshLocalMedia();
    auto after = tokens();
    EXPECT_NE(after["a/one.mp3"], before["a/one.mp3"]);
    // The old token must serve nothing at all, not the new content under the old name.
    EXPECT_EQ(served(before["a/one.mp3"]), "");
    // A sibling file that did not change keeps its token, even with no cache to recall it.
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
    // Tokens are tab-delimited fields, so tabs on both sides keep the search from matching a token
    // inside some other field.
    std::size_t p1 = cache.find("\t" + one + "\t"), p2 = cache.find("\t" + two + "\t");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    // The later position is replaced first, so the earlier offset stays valid even when the two
    // tokens differ in length.
    if (p1 > p2) {
        cache.replace(p1 + 1, one.size(), two);
        cache.replace(p2 + 1, two.size(), one);
    } else {
        cache.replace(p2 + 1, two.size(), one);
        cache.replace(p1 + 1, one.size(), two);
    }
    writeCache(cache);

    restart().refreshLocalMedia();
    // Each token still serves its own file, so the pairing in the cache does not override the
    // allowed-files list.
    EXPECT_EQ(served(one), "a/one.mp3");
    EXPECT_EQ(served(two), "a/two.mp3");
    EXPECT_EQ(tokens(), before);
}

TEST_F(FolderNodeTest, AFolderThatFailsOnceKeepsItsFilesAndTokens) {
    FolderNode& n = restart();
    n.refreshLocalMedia();
    auto before = tokens();

    // Only folder b fails, on the same node, after a successful scan.
    failing.insert(music.file("b"));
    n.refreshLocalMedia();
    // The 2 kept tracks are three.mp3 and four.mp3 from the earlier scan, so the total stays at 5.
    EXPECT_EQ(n.lastScan().keptUnreadTracks, 2u);
    EXPECT_EQ(n.lastScan().tracks, 5u);
    EXPECT_EQ(tokens(), before);
    EXPECT_EQ(served(before["b/three.mp3"]), "b/three.mp3");

    // Seen again: the same tokens, and a file gone meanwhile goes.
    failing.clear();
    // The file is removed while b can be read again, so the next scan must drop it.
    std::filesystem::remove(music.file("b/four.mp3"));
    n.refreshLocalMedia();
    auto after = tokens();
    // Five files minus four.mp3 leaves 4.
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(after["b/three.mp3"], before["b/three.mp3"]);
    EXPECT_EQ(after.count("b/four.mp3"), 0u);
}

TEST_F(FolderNodeTest, AFolderFailingPastItsGraceIsDropped) {
    FolderNode& n = restart();
    n.refreshLocalMedia();
    // With no grace, b's two files are dropped on its first failure, leaving 5 − 2 = 3.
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
    // The stamps of both written files are joined, so the comparison fails if either file is
    // rewritten.
    std::string stamp = fileStamp(data.file("allowedfiles")) + fileStamp(data.file("musiccache"));

    failing.insert(music.path());
    n.refreshLocalMedia();
    EXPECT_TRUE(n.lastScan().rootFailed);
    EXPECT_FALSE(n.lastScan().published);
    EXPECT_EQ(fileStamp(data.file("allowedfiles")) + fileStamp(data.file("musiccache")), stamp);
    // The earlier list still holds, so the old token keeps serving.
    EXPECT_EQ(served(before["five.mp3"]), "five.mp3");

    // Also at the first scan of a restarted node.
    restart().refreshLocalMedia();
    EXPECT_TRUE(node->lastScan().rootFailed);
    EXPECT_EQ(tokens(), before);
}

}  // namespace
}  // namespace svx

namespace svx {
namespace {

// What the library knows beyond the texts: kept in the tag cache, served
// as /trackinfo, and its thumbnails kept only while a track names them.
class FolderNodeInfoTest : public FolderNodeTest {
protected:
    // This replaces the base SetUp, so only album/1.mp3 to album/5.mp3 exist. Tracks 1 to 3 carry
    // the same cover and tracks 4 and 5 have none.
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) {
            test::Mp3Fields f;
            f.title = "Song " + std::to_string(i);
            f.track = std::to_string(i);
            f.disc = "1";
            f.picture = i <= 3 ? cover : "";
            music.write("album/" + std::to_string(i) + ".mp3", test::mp3With(f));
        }
        std::this_thread::sleep_for(20ms);
    }
    FolderNode& restartReading() {
        FolderNode& n = restart();
        n.setTagReader(test::nodeBinary());
        return n;
    }
    std::map<std::uint16_t, TrackInfo> byTrack(const TrackInfoMap& map) {
        std::map<std::uint16_t, TrackInfo> out;
        // Keyed by track number and dropping the tokens; a repeated number would overwrite the
        // earlier entry.
        for (const auto& [token, info] : map) out[info.track] = info;
        return out;
    }
    // Members are initialised before SetUp runs, so cover is ready when the files are written.
    std::string cover = test::testJpeg(300, 300);
};

TEST_F(FolderNodeInfoTest, FieldsAreServedAndSurviveARestartWithoutReading) {
    restartReading().refreshLocalMedia();
    ASSERT_EQ(node->lastScan().tracks, 5u);
    TrackInfoMap info = node->trackInfo();
    auto tracks = byTrack(info);
    ASSERT_EQ(tracks.size(), 5u);
    // Track 2 carries the cover and track 5 has no picture, so its key is empty.
    EXPECT_EQ(tracks[2].artKey, pictureKey(cover));
    EXPECT_EQ(tracks[5].artKey, "");
    for (const auto& [token, t] : info) EXPECT_EQ(served(token).substr(0, 6), "album/");

    auto body = node->trackInfoBody();
    ASSERT_TRUE(body);
    auto decoded = decodeTrackInfoBody(*body, 100);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(node->thumbnailFile(pictureKey(cover), ART_SMALL)));

    // A restart reads no tag and serves the same.
    restartReading().refreshLocalMedia();
    // No tag is read, so the fields and art key come back from the tag cache alone.
    EXPECT_EQ(node->lastScan().tagReads, 0u);
    EXPECT_EQ(byTrack(node->trackInfo())[2].artKey, pictureKey(cover));
    EXPECT_EQ(node->trackInfo().size(), 5u);

    // With serving off, there is no body and no thumbnail path, even though the file is still on
    // disk.
    node->setTrackInfoServed(false);
    EXPECT_FALSE(node->trackInfoBody());
    EXPECT_EQ(node->thumbnailFile(pictureKey(cover), ART_SMALL), "");
}

TEST_F(FolderNodeInfoTest, ACacheOfTheOldFormatKeepsTokensAndIsReadAgain) {
    restartReading().refreshLocalMedia();
    auto before = tokens();
    // The first format: seven fields, no numbers.
    std::string text = readCache(), old;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (old.empty()) {
            // The head line keeps everything from its first tab onward, but is relabelled as
            // format 1.
            old = "selvix tag cache 1" + line.substr(line.find('\t')) + "\n";
            continue;
        }
        std::vector<std::string> f;
        for (std::size_t at = 0, tab; ; at = tab + 1) {
            tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
        }
        // A current line has 13 fields; the old form keeps fields 0 to 5 plus field 12, seven in
        // all.
        ASSERT_EQ(f.size(), 13u);
        old += f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + f[5] + "\t" + f[12] + "\n";
    }
    writeCache(old);
    restartReading().refreshLocalMedia();
    EXPECT_EQ(tokens(), before);
    // All 5 files are read again to fill the fields the old format lacks, yet no token changes.
    EXPECT_EQ(node->lastScan().tagReads, 5u) << "read again for the new fields";
    EXPECT_EQ(byTrack(node->trackInfo())[4].track, 4);
    // rfind from position 0 checks for a prefix: the cache is rewritten in format 2.
    EXPECT_EQ(readCache().rfind("selvix tag cache 2", 0), 0u);
}

TEST_F(FolderNodeInfoTest, ThumbnailsNoTrackNamesAreRemoved) {
    restartReading().refreshLocalMedia();
    std::string small = node->thumbnailFile(pictureKey(cover), ART_SMALL);
    ASSERT_TRUE(std::filesystem::exists(small));
    // A stray file in the art folder must be cleared along with the unused thumbnails.
    std::ofstream(node->artDir() + "/junk.tmp") << "cut short";
    // Removing tracks 1 to 3 leaves no track that names the cover.
    for (int i = 1; i <= 3; ++i) std::filesystem::remove(music.file("album/" + std::to_string(i) + ".mp3"));
    restartReading().refreshLocalMedia();
    EXPECT_EQ(node->lastScan().tracks, 2u);
    EXPECT_FALSE(std::filesystem::exists(small));
    EXPECT_TRUE(std::filesystem::is_empty(node->artDir()));
}

}  // namespace
}  // namespace svx
