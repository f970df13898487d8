/*
 * Tests the shared-playlist store in two ways. SharedPlaylistsTest builds the store directly over
 * a temporary directory, with a lambda that collects its error texts and a token lookup that
 * always succeeds. PlaylistStoreTest goes through a TestNode built on the same directory and reads
 * back its log file and the tracks it stores. The store keeps an index file, playlists.dat, with
 * one base64 id and name pair per line, and one content file per playlist, named by its id plus
 * ".pl". Making a second store or node over the same directory is how a test checks that a change
 * reached the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/ListParser.h"
#include "node/SharedPlaylists.h"
#include "platform/Stream.h"
#include "data/Base64.h"
#include "support/TestKit.h"

namespace svx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestNode;

// Builds a track from the given file and title, with the fixed artist "Artist" and an empty last
// text.
MediaItem track(const std::string& file, const std::string& title) {
    return MediaItem{file, title, "Artist", ""};
}

// The store alone, as the node hands it its directory, a log and a token
// lookup: no node, no threads.
class SharedPlaylistsTest : public ::testing::Test {
protected:
    // The error callback appends each text plus a newline to errors_, so a test can check which
    // message came first. The token callback maps any file name to "tok-" followed by that name
    // and reports success.
    std::unique_ptr<SharedPlaylists> makeStore() {
        auto store = std::make_unique<SharedPlaylists>(
            dir_.path(), dir_.file("playlists.dat"), [this](const std::string& text) { errors_ += text + "\n"; },
            [](std::string& token, std::string& fileName) {
                token = "tok-" + fileName;
                return true;
            });
        // Loading the index here means that a missing playlists.dat is reported through errors_ as
        // soon as the store is made.
        store->loadIndex();
        return store;
    }
    // Content files sit in the test directory, named by the id followed by ".pl".
    std::string contentPath(const std::string& id) const { return dir_.file(id + ".pl"); }

    TempDir dir_;
    std::string errors_;
};

class PlaylistStoreTest : public ::testing::Test {
protected:
    // Each call makes a fresh node over the same directory, so a second node sees only what the
    // first one left on disk.
    std::unique_ptr<TestNode> makeNode() { return std::make_unique<TestNode>(dir_.path()); }
    // The node writes its log to svxshare.log in its own directory.
    std::string log() const { return readFile(dir_.file("svxshare.log")); }
    std::string contentPath(const std::string& id) const { return dir_.file(id + ".pl"); }

    // The stored tracks of a playlist as "file|title", through the current token map.
    std::vector<std::string> storedTracks(TestNode& node, const std::string& id) {
        std::vector<std::string> out;
        // The content is parsed with an empty prefix, so each item's location is the raw token
        // that was written when the playlist was saved.
        for (const MediaItem& item : parseItemList(node.loadPlaylistContent(id), "")) {
            std::string token = item.location, file;
            // The token must resolve through the node's current map. A token left over from before
            // a rebuild fails here and is reported as stale.
            EXPECT_TRUE(node.resolveFileToken(token, file)) << "stale token " << token;
            // Joining the file and the title lets one vector comparison check both the order and
            // the contents.
            out.push_back(file + "|" + item.title);
        }
        return out;
    }

    TempDir dir_;
};

// The names include a repeated short one, one of 100 bytes, and one that holds a colon and a CR
// LF, which are the index's own separators.
TEST_F(SharedPlaylistsTest, IndexRoundTripsNamesOfAnyLength) {
    const std::string longName(100, 'L');
    std::vector<std::string> names = {"Road trip", longName, "Road trip", "a:b\r\nc"};
    {
        auto store = makeStore();
        // Each add gets an empty track list. The store is destroyed at the end of the block, so
        // the next store reads the index back from disk.
        for (const auto& name : names) store->add({}, name);
    }
    std::vector<SharedPlaylist> loaded = makeStore()->list();
    ASSERT_EQ(loaded.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(loaded[i].name, names[i]);
        // Every id is four characters long, and each id has its own content file.
        EXPECT_EQ(loaded[i].id.size(), 4u);
        EXPECT_TRUE(fs::exists(contentPath(loaded[i].id))) << loaded[i].id;
    }
    // Same names, different ids.
    EXPECT_NE(loaded[0].id, loaded[2].id);

    // One CR LF-ended line per playlist, the long name included.
    std::string index = readFile(dir_.file("playlists.dat"));
    // The expected index is rebuilt from the loaded pairs in the order they were added: base64 of
    // the id, a colon, base64 of the name, then CR LF.
    std::string expected;
    for (const auto& p : loaded)
        expected += base64Encode(p.id, false) + ":" + base64Encode(p.name, false) + "\r\n";
    EXPECT_EQ(index, expected);
}

TEST_F(SharedPlaylistsTest, IndexLineWithoutColonHasEmptyName) {
    // The first line has no colon, so it is read as an id with an empty name. The second line is
    // still parsed normally.
    dir_.write("playlists.dat",
               base64Encode("abcd") + "\r\n" + base64Encode("EfGh") + ":" + base64Encode("Jazz") + "\r\n");
    std::vector<SharedPlaylist> loaded = makeStore()->list();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, "abcd");
    EXPECT_EQ(loaded[0].name, "");
    EXPECT_EQ(loaded[1].id, "EfGh");
    EXPECT_EQ(loaded[1].name, "Jazz");
}

TEST_F(SharedPlaylistsTest, MissingIndexIsLoggedAndEmpty) {
    EXPECT_TRUE(makeStore()->list().empty());
    // A find result of 0 means this message opens errors_, so it is the first text logged when the
    // index is missing.
    EXPECT_EQ(errors_.find("Error openeing playlist files (probably not a real error!):"), 0u);
}

TEST_F(PlaylistStoreTest, NodeLogsItsErrorsAsErrorLines) {
    // The node is made only for its side effect on the log. Its store reports the missing index,
    // and the node writes that report as an "Error - " line.
    makeNode();
    EXPECT_NE(log().find("Error - Error openeing playlist files (probably not a real error!):"),
              std::string::npos);
}

TEST_F(PlaylistStoreTest, RemoveDeletesContentFileEvenWhenEntryIsGone) {
    auto node = makeNode();
    // Two playlists are added so that removing the first one leaves an entry to check.
    node->addSharedPlaylist({}, "one");
    node->addSharedPlaylist({}, "two");
    std::string id = node->sharedPlaylists()[0].id;
    ASSERT_TRUE(fs::exists(contentPath(id)));

    node->removeSharedPlaylist(id);
    EXPECT_FALSE(fs::exists(contentPath(id)));
    ASSERT_EQ(node->sharedPlaylists().size(), 1u);
    EXPECT_EQ(node->sharedPlaylists()[0].name, "two");
    // A fresh node reading the index also sees the removal.
    EXPECT_EQ(makeNode()->sharedPlaylists().size(), 1u);

    // "Stry" has a content file but no index entry. Removing it still deletes the file and leaves
    // the remaining entry alone.
    dir_.write("Stry.pl", "left over");
    node->removeSharedPlaylist("Stry");
    EXPECT_FALSE(fs::exists(contentPath("Stry")));
    EXPECT_EQ(node->sharedPlaylists().size(), 1u);
}

TEST_F(SharedPlaylistsTest, IdsNeverReachOutsideTheNodeDirectory) {
    TempDir outside;
    std::string victim = outside.write("victim.pl", "precious");
    // escape is a relative path that leads from the node directory into another temporary
    // directory. Every store operation given it as an id must leave victim.pl unchanged.
    std::string escape = fs::relative(outside.path(), dir_.path()).string() + "/victim";

    auto store = makeStore();
    // No entry has this id, so erase reports false.
    EXPECT_FALSE(store->erase(escape));
    store->removeContent(escape);
    EXPECT_EQ(store->loadContent(escape), "");
    store->saveContent({}, escape);
    EXPECT_EQ(readFile(victim), "precious");
}

TEST_F(SharedPlaylistsTest, MissingContentIsLoggedAndEmpty) {
    auto store = makeStore();
    errors_.clear();
    // A four-character id with no content file gives an empty string, and its error is the first
    // text logged after the clear.
    EXPECT_EQ(store->loadContent("abcd"), "");
    EXPECT_EQ(errors_.find("Error in loading playlist: "), 0u);
}

TEST_F(PlaylistStoreTest, RebuildDropsTheRemovedTrackAndRekeysTheRest) {
    auto node = makeNode();
    ItemList library = {track("/m/a.mp3", "A"), track("/m/b.mp3", "B"), track("/m/c.mp3", "C"),
                        track("/m/d.mp3", "D")};
    // Rebuilding first gives the four library files tokens, which playlists can then refer to.
    node->rebuildSharedList(library);

    node->addSharedPlaylist({library[0], library[1], library[2]}, "abc");
    // "ca" keeps the order it was given: c, then a.
    node->addSharedPlaylist({library[2], library[0]}, "ca");
    // Not shared: an address and a file outside the library drop out at once.
    node->addSharedPlaylist({track("http://host/x.mp3", "X"), library[3], track("/elsewhere/e.mp3", "E")},
                            "d");
    std::vector<SharedPlaylist> lists = node->sharedPlaylists();
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(storedTracks(*node, lists[0].id),
              (std::vector<std::string>{"/m/a.mp3|A", "/m/b.mp3|B", "/m/c.mp3|C"}));
    // Only d.mp3 is left in the third playlist, because the http address and the file outside the
    // library have no token.
    EXPECT_EQ(storedTracks(*node, lists[2].id), (std::vector<std::string>{"/m/d.mp3|D"}));

    library.erase(library.begin());  // a.mp3 leaves the library
    // After a.mp3 leaves the library, the rebuild rewrites the playlists. a drops out of "abc" and
    // "ca", and the remaining tracks resolve through the new tokens.
    node->rebuildSharedList(library);

    EXPECT_EQ(storedTracks(*node, lists[0].id), (std::vector<std::string>{"/m/b.mp3|B", "/m/c.mp3|C"}));
    EXPECT_EQ(storedTracks(*node, lists[1].id), (std::vector<std::string>{"/m/c.mp3|C"}));
    EXPECT_EQ(storedTracks(*node, lists[2].id), (std::vector<std::string>{"/m/d.mp3|D"}));
}

}  // namespace
}  // namespace svx
