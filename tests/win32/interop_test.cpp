// The plug-in and a native selvix-node on one isolated network. interop.sh
// starts the node, runs these tests, and does the node's side of each step;
// the two sides talk through small files in SVX_INTEROP_DIR:
//   Shared Tune.mp3 (test)  the plug-in's one shared track
//   plugin-url     (test)   its play URL; the script fetches it with
//   fetch-result   (script) selvix-node get and compares: "ok" or what differed
//   plugin-quit    (test)   the plug-in has quit; its address:port, for the script
//   left-result    (script) "ok" once the node printed that the peer left
//   stop-native    (test)   the script stops the node with SIGTERM
// Without the script's environment the tests skip.
#include <algorithm>
#include <cstdlib>

#include "HostNet.h"
#include "PluginFixture.h"

namespace svx::wintest {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class InteropTest : public PluginTest {
protected:
    void SetUp() override {
        if (env("SVX_INTEROP_DIR").empty()) GTEST_SKIP() << "run by tests/win32/interop.sh";
        talk = windowsPathOf(env("SVX_INTEROP_DIR"));
        nativePort = std::atoi(env("SVX_NATIVE_PORT").c_str());
        nativeName = env("SVX_NATIVE_NAME");
        PluginTest::SetUp();
        // A track of our own, so the node has something to fetch from us.
        std::string bytes(50000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        trackPath = talk + "\\Shared Tune.mp3";
        ASSERT_TRUE(writeFileBytes(trackPath, bytes));
        host.setDatabase({Track{trackPath, "Shared Tune", "Wine Album", "Wine Band"}});
        start();
        root = rootId();
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return host.findTreeItem(nativeName, root).has_value(); }, 30s))
            << "the native node never became a tree item";
        nativeItem = *host.findTreeItem(nativeName, root);
        StandInHost::pumpFor(200ms);  // the plug-in records the id once the add returns
    }

    // Writes a message for the script, whole or not at all.
    void tell(const std::string& name, const std::string& text) {
        std::string tmp = talk + "\\" + name + ".tmp";
        ASSERT_TRUE(writeFileBytes(tmp, text));
        ASSERT_TRUE(MoveFileExA(tmp.c_str(), (talk + "\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING));
    }

    // The script's answer, "" when none came in time. Pumps while waiting.
    std::string answer(const std::string& name, std::chrono::milliseconds timeout) {
        std::string path = talk + "\\" + name;
        StandInHost::pumpUntil([&] { return fileExists(path); }, timeout);
        return readFileBytes(path);
    }

    std::string talk, nativeName, trackPath;
    int nativePort = 0;
    int root = -1, nativeItem = -1;
};

TEST_F(InteropTest, PluginAndNodeListAndFetchFromEachOther) {
    int ownPort = findNodePort(friendlyName);
    ASSERT_NE(ownPort, 0);
    EXPECT_EQ(host.treeItems().at(nativeItem).hasChildren, 1);

    // The node learns of us from our first presence datagram, some 5 s after
    // start. It leaves out of its list every node at the asker's address; all
    // of us are at 127.0.0.1, so ask from another loopback address.
    HttpReply nodes;
    bool listed = StandInHost::pumpUntil(
        [&] {
            nodes = httpGet(nativePort, "/nodes", "127.0.0.2");
            return nodes.body.find("127.0.0.1:" + std::to_string(ownPort) + ":") != std::string::npos;
        },
        20s);
    EXPECT_TRUE(listed) << "GET /nodes: " << nodes.status << " " << nodes.body;

    // The server's view fetches its list; a dragged tree item drops the rows.
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, nativeItem, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    POINT away{5, 5};
    bool fetched = StandInHost::pumpUntil(
        [&] {
            plugin->message(host::PM_TREE_DRAG_DROP, nativeItem, reinterpret_cast<std::intptr_t>(&away));
            return !host.drops().empty() && host.drops().back().rows.size() >= 3;
        },
        20s);
    ASSERT_TRUE(fetched) << "the node's list never reached the view";
    std::vector<std::string> titles;
    const std::string origin = "http://127.0.0.1:" + std::to_string(nativePort);
    const std::string prefix = origin + "/fetch?fn=";
    for (const Track& row : host.drops().back().rows) {
        titles.push_back(row.title.value_or("(none)"));
        EXPECT_TRUE(row.fileName && row.fileName->starts_with(prefix)) << row.fileName.value_or("(none)");
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    // The play address serves the node's file, byte for byte.
    for (const Track& row : host.drops().back().rows) {
        if (row.title != "Beta") continue;
        HttpReply track = httpGet(nativePort, row.fileName->substr(origin.size()));
        EXPECT_EQ(track.status, 200) << track.head;
        EXPECT_EQ(track.body, readFileBytes(windowsPathOf(env("SVX_MUSIC_DIR")) + "\\Beta.mp3"));
    }
    DestroyWindow(view);

    // The node fetches our track through our play address.
    std::string allowed = readFileBytes(nodeFolder() + "\\allowedfiles");
    std::size_t colon = allowed.find(':');
    ASSERT_NE(colon, std::string::npos) << allowed;
    tell("plugin-url", "http://127.0.0.1:" + std::to_string(ownPort) + "/fetch?fn=" + allowed.substr(0, colon) + "\n");
    EXPECT_EQ(answer("fetch-result", 60s), "ok\n");

    // When we quit, the node notices.
    plugin->quit();
    tell("plugin-quit", "127.0.0.1:" + std::to_string(ownPort) + "\n");
    EXPECT_EQ(answer("left-result", 30s), "ok\n");
}

TEST_F(InteropTest, StoppedNodeLosesItsTreeItem) {
    host.clearRecords();
    tell("stop-native", "\n");
    EXPECT_TRUE(StandInHost::pumpUntil([&] { return !host.findTreeItem(nativeName).has_value(); }, 20s))
        << "the stopped node kept its tree item";
    EXPECT_EQ(host.events(), std::vector<std::string>{"delete " + std::to_string(nativeItem)});
}

}  // namespace
}  // namespace svx::wintest
