// A node whose directory lies under a folder named with bytes of 0x80 and
// above, as a player installed in a non-ASCII folder has it: every file the
// node writes, replaces, serves and removes there must work. On Windows the
// bytes are ANSI (run once under code page 1252 and once under 1251); on
// POSIX they are bytes of a file name. Also: a list rebuild while the old
// list is being served.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/NodeSettings.h"
#include "data/ListParser.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Stream.h"
#include "platform/TcpStream.h"
#include "support/TestKit.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;

// Letters in both code pages (Äéñü€ in 1252, Дйсь Ђ in 1251), none of them
// valid UTF-8.
const std::string ANSI_NAME = "Selvix \xC4\xE9\xF1\xFC \x80";

class AnsiPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // The Wine leg names the code page it means to test; a missing
        // locale would otherwise test 1252 twice without a word.
        if (const char* expected = std::getenv("SELVIX_EXPECT_ACP")) {
            ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected))) << "LANG does not give that code page";
        }
        std::printf("ANSI code page %u\n", GetACP());
#endif
        ASSERT_TRUE(makeDirectory(hostDir_)) << hostDir_;
        ASSERT_TRUE(makeDirectory(nodeDir_)) << nodeDir_;
    }

    std::unique_ptr<TestNode> makeNode() { return std::make_unique<TestNode>(nodeDir_); }

    // A track file under the non-ASCII folder.
    std::string track(const std::string& name, const std::string& content) {
        std::string path = hostDir_ + "/" + name;
        replaceFile(path, content);
        return path;
    }

    std::string log() { return readFile(nodeDir_ + "/svxshare.log"); }

    // Lines of the log that tell of a failed write or read; a node logs the
    // files it does not find at construction, which is no failure here.
    void expectNoFileErrors() {
        std::string text = log();
        for (const char* failure : {"Couldn't replace", "Couldn't write", ".tmp", "Error rebuilding", "Error saving",
                                    "Error in loading", "Error opening manual ip files"})
            EXPECT_EQ(text.find(failure), std::string::npos) << text;
    }

    TempDir base_;
    const std::string hostDir_ = base_.file(ANSI_NAME);
    const std::string nodeDir_ = hostDir_ + "/PLUGINS";
};

TEST_F(AnsiPathsTest, SettingsListPlaylistsAndManualServersAreWrittenAndReadBack) {
    const std::string ini = hostDir_ + "/winamp.ini";
    const std::string name = "K\xFC\x63he \xC4";
    ASSERT_TRUE(writeProfileString(SETTINGS_SECTION, "friendlyname", "first", ini));
    ASSERT_TRUE(writeProfileString(SETTINGS_SECTION, "friendlyname", name, ini));  // over the file just made
    ASSERT_TRUE(writeProfileString(SETTINGS_SECTION, "trackcount", "2", ini));
    NodeSettings settings = readSettingsFile(ini);
    EXPECT_EQ(settings.friendlyname, name);
    EXPECT_EQ(settings.trackcount, 2);

    const std::string one = track("\xC9t\xE9 one.mp3", "one");
    const std::string two = track("two \xFF.ogg", "two");
    std::string id;
    {
        auto node = makeNode();
        node->library = {{one, "One \xE9", "", ""}, {two, "Two", "", ""}};
        node->rebuildSharedList(node->library);
        node->rebuildSharedList(node->library);  // replaces both files
        ItemList listed = parseItemList(readFile(node->listFilePath()), "");
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].title, "One \xE9");
        std::string token = listed[1].location, file;
        ASSERT_TRUE(node->resolveFileToken(token, file));
        EXPECT_EQ(file, two);

        node->addSharedPlaylist({{one, "One", "", ""}}, "Mix \xE4");
        ASSERT_EQ(node->sharedPlaylists().size(), 1u);
        id = node->sharedPlaylists()[0].id;
        EXPECT_TRUE(fileExists(nodeDir_ + "/" + id + ".pl"));

        node->addManualServer("10.1.2.3", true);
        node->addManualServer("10.1.2.4", true);  // replaces the file just made
    }
    {
        auto node = makeNode();  // reads back what the first one saved
        ASSERT_EQ(node->sharedPlaylists().size(), 1u);
        EXPECT_EQ(node->sharedPlaylists()[0].name, "Mix \xE4");
        EXPECT_EQ(parseItemList(node->loadPlaylistContent(id), "").size(), 1u);
        EXPECT_EQ(node->manualServers(), (std::vector<std::string>{"10.1.2.3", "10.1.2.4"}));

        node->removeSharedPlaylist(id);
        EXPECT_TRUE(node->sharedPlaylists().empty());
        EXPECT_FALSE(fileExists(nodeDir_ + "/" + id + ".pl"));
    }
    EXPECT_TRUE(makeNode()->sharedPlaylists().empty());
    expectNoFileErrors();
}

// Bytes that do not compress, so the server holds the file open while the
// client waits: far more than the socket buffers of a loopback connection.
std::string oldListBytes() {
    std::string bytes(24u << 20, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

TEST_F(AnsiPathsTest, ListRebuildWhileTheOldListIsServedAndFilesAreFetched) {
    REQUIRE_ISOLATED();
    const std::string song = track("s\xF6ng.mp3", std::string(5000, 's'));
    auto node = makeNode();
    node->library = {{song, "Song", "", ""}};
    node->start();
    const int port = node->serverPort();

    std::string token, file = song;
    ASSERT_TRUE(node->resolveFileToken(token, file));
    std::string fetched = test::rawHttp(port, "GET /fetch?fn=" + token + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(fetched.substr(0, fetched.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(fetched.substr(fetched.find("\r\n\r\n") + 4), std::string(5000, 's'));

    // The client reads the head and a little of the body, then stops.
    const std::string oldList = oldListBytes();
    replaceFile(node->listFilePath(), oldList);
    TcpStream client(loopbackAddress(), port);
    client.setConnectTimeout(2000);
    client.setReadTimeout(20000);
    client.open();
    client.write("GET /list HTTP/1.0\r\n\r\n");
    client.flush();
    ASSERT_EQ(client.line(), "HTTP/1.1 200 OK");
    while (!client.line().empty()) {
    }
    std::string body(1000, '\0');
    body.resize(client.read(body.data(), body.size()));
    ASSERT_FALSE(body.empty());

    node->library.push_back({track("n\xE9w.mp3", "new"), "New", "", ""});
    node->rebuildSharedList(node->library);
    EXPECT_EQ(parseItemList(readFile(node->listFilePath()), "").size(), 2u);

    body += client.readAll();
    EXPECT_EQ(body.size(), oldList.size());
    EXPECT_TRUE(body == oldList) << "the served list changed under the reader";
    std::string fresh = test::rawHttp(port, "GET /list HTTP/1.0\r\n\r\n");
    EXPECT_EQ(parseItemList(fresh.substr(fresh.find("\r\n\r\n") + 4), "").size(), 2u);

    node->stop();
    expectNoFileErrors();
}

}  // namespace
}  // namespace svx
