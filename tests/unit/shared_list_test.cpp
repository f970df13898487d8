// The published library: a rebuild over a small folder, read back the way a
// peer and the file server read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TestKit.h"
#include "data/ListParser.h"
#include "data/TextMap.h"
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

TEST_F(SharedListTest, NamesWithControlBytesAreNeverPublished) {
    // A line break in a folder name would otherwise add a forged line to
    // the allowed-files file, mapping a token of the attacker's choosing.
    const std::string names[] = {"x\nEVIL:/etc/passwd\ny.mp3", "cr\r.mp3", "tab\t.mp3", "del\x7f.mp3",
                                 std::string("nul\0.mp3", 8)};
    ItemList host = {{track("plain.mp3"), "Plain", "", ""}};
    for (const std::string& name : names) host.push_back({music.path() + "/" + name, "T", "", ""});
    PublishResult result = node->rebuildSharedList(host);

    EXPECT_EQ(result.refused.size(), std::size(names));
    std::string allowed = readFile(node->allowedFilesPath());
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), '\n'), 1) << allowed;
    EXPECT_EQ(allowed.find("EVIL"), std::string::npos);
    EXPECT_EQ(parseItemList(readFile(node->listFilePath()), "").size(), 1u);
    std::string token = "EVIL", file;
    EXPECT_FALSE(node->resolveFileToken(token, file));
}

TEST_F(SharedListTest, KeptTokensSurviveAndCollisionsGetFreshOnes) {
    ItemList host = {{track("a.mp3"), "A", "", ""}, {track("b.mp3"), "B", "", ""}, {track("c.mp3"), "C", "", ""},
                     {track("d.mp3"), "D", "", ""}};
    PublishResult first = node->rebuildSharedList(host);
    ASSERT_TRUE(first.written);

    // a keeps its token; b asks for a's token in another case (taken);
    // c gives a malformed one; d gives none.
    std::string upperA = first.tokens[0];
    for (char& c : upperA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PublishResult second = node->rebuildSharedList(host, {first.tokens[0], upperA, "../x", ""});
    ASSERT_TRUE(second.written);
    EXPECT_EQ(second.tokens[0], first.tokens[0]);
    std::set<std::string> lowered;
    for (const std::string& t : second.tokens) {
        EXPECT_TRUE(isWellFormedToken(t)) << t;
        lowered.insert(lowerAscii(t));
    }
    EXPECT_EQ(lowered.size(), host.size());
    // No fresh token repeats one the previous list gave to another file.
    for (std::size_t i = 1; i < host.size(); ++i)
        for (std::size_t j = 0; j < host.size(); ++j)
            if (i != j) {
                EXPECT_FALSE(equalsIgnoreCase(second.tokens[i], first.tokens[j]));
            }
    for (std::size_t i = 0; i < host.size(); ++i) {
        std::string token = second.tokens[i], file;
        ASSERT_TRUE(node->resolveFileToken(token, file));
        EXPECT_EQ(file, host[i].location);
    }
}

TEST_F(SharedListTest, KeptTokenOfAnotherFileIsNotReused) {
    PublishResult first = node->rebuildSharedList({{track("old.mp3"), "Old", "", ""}});
    // A stale record claims old.mp3's token for new.mp3: a peer holding the
    // token must not get another file.
    PublishResult second = node->rebuildSharedList({{track("new.mp3"), "New", "", ""}}, {first.tokens[0]});
    ASSERT_TRUE(second.written);
    EXPECT_NE(second.tokens[0], first.tokens[0]);
}

}  // namespace
}  // namespace svx
