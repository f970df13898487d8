// The published library: a rebuild over a small folder, read back the way a
// peer and the file server read it.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestKit.h"
#include "data/ListParser.h"
#include "platform/Stream.h"

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;

class SharedListTest : public ::testing::Test {
protected:
    TempDir dir;
    TempDir music;
    std::unique_ptr<TestNode> node = std::make_unique<TestNode>(dir.path());

    std::string track(const std::string& name) { return music.write(name, "audio:" + name); }
};

TEST_F(SharedListTest, RebuildRoundTripsThroughListAndAllowedFiles) {
    ItemList host = {
        {track("a/One.mp3"), "One", "Artist A", "Album A"},
        {"\\\\server\\share\\net.mp3", "Net", "", ""},  // network path: skipped, index consumed
        {"file://" + track("b/Two.ogg"), "", "", ""},   // no title: the file name stands in
        {"http://example.invalid/x.mp3", "Remote", "", ""},
        {track("c/Colon.flac"), "A:B", "", ""},
    };
    node->rebuildSharedList(host);

    ItemList list = parseItemList(readFile(node->listFilePath()), "P/");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "One");
    EXPECT_EQ(list[0].artist, "Artist A");
    EXPECT_EQ(list[1].title, music.path() + "/b/Two.ogg");
    EXPECT_EQ(list[1].artist, " ");  // empty texts travel as one encoded space
    EXPECT_EQ(list[2].title, "A:B");

    // Indexes count skipped items: 0, 2 and 4 appear inside the tokens.
    const std::string expectedFiles[] = {music.path() + "/a/One.mp3", music.path() + "/b/Two.ogg",
                                         music.path() + "/c/Colon.flac"};
    const char* indexes[] = {"0", "2", "4"};
    const char* extensions[] = {".mp3", ".ogg", ".flac"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].location.rfind("P/", 0), 0u);
        std::string token = list[i].location.substr(2);
        EXPECT_NE(token.find(indexes[i]), std::string::npos) << token;
        EXPECT_TRUE(token.ends_with(extensions[i])) << token;

        std::string file;
        ASSERT_TRUE(node->resolveFileToken(token, file)) << token;
        EXPECT_EQ(file, expectedFiles[i]);
        // Tokens resolve whatever their case, and the reverse map agrees.
        std::string upper = token, file2;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(node->resolveFileToken(upper, file2));
        std::string back;
        EXPECT_TRUE(node->resolveFileToken(back, file));
        EXPECT_EQ(back, token);
    }
    std::string allowed = readFile(node->allowedFilesPath());
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), '\n'), 3);
    EXPECT_NE(allowed.find(".ogg:" + music.path() + "/b/Two.ogg\r\n"), std::string::npos);
}

TEST_F(SharedListTest, RebuildRetiresOldTokens) {
    node->rebuildSharedList({{track("x.mp3"), "X", "", ""}});
    std::string oldToken, file = music.path() + "/x.mp3";
    ASSERT_TRUE(node->resolveFileToken(oldToken, file));

    // Two rebuilds in the same second draw the same tokens; wait for the next.
    auto before = std::time(nullptr);
    while (std::time(nullptr) == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    node->rebuildSharedList({{track("y.mp3"), "Y", "", ""}});
    std::string stale = oldToken, resolved;
    EXPECT_FALSE(node->resolveFileToken(stale, resolved));
}

TEST_F(SharedListTest, EmptyLibraryGivesAValidEmptyList) {
    node->rebuildSharedList({});
    std::string body = readFile(node->listFilePath());
    EXPECT_FALSE(body.empty());  // the zlib stream of an empty body
    EXPECT_TRUE(parseItemList(body, "").empty());
    EXPECT_EQ(readFile(node->allowedFilesPath()), "");
}

TEST_F(SharedListTest, FailedRebuildLeavesPreviousFilesWhole) {
    node->rebuildSharedList({{track("keep.mp3"), "Keep", "", ""}});
    std::string list = readFile(node->listFilePath());
    std::string allowed = readFile(node->allowedFilesPath());

    // A directory where the temporary list file would go makes the write fail.
    std::filesystem::create_directory(node->allowedFilesPath() + ".tmp");
    node->rebuildSharedList({{track("new.mp3"), "New", "", ""}});
    EXPECT_EQ(readFile(node->listFilePath()), list);
    EXPECT_EQ(readFile(node->allowedFilesPath()), allowed);
    EXPECT_NE(readFile(node->logPath()).find("Error rebuilding shared list: "), std::string::npos);
    std::string token, file = music.path() + "/keep.mp3";
    EXPECT_TRUE(node->resolveFileToken(token, file));
}

}  // namespace
}  // namespace svx
