// The plug-in as the player loads it: its one export, the descriptor, what
// init publishes from the player's database, and a quit that leaves nothing
// running so the DLL can be unloaded and loaded again.
#include <algorithm>

#include "HostNet.h"
#include "PluginFixture.h"
#include "data/ListParser.h"

namespace svx::wintest {
namespace {

class PluginEntryTest : public PluginTest {};

TEST_F(PluginEntryTest, ExportsOnlyTheDescriptorFunction) {
    load();
    EXPECT_EQ(plugin->exportNames(), std::vector<std::string>{"winampGetMediaLibraryPlugin"});
}

TEST_F(PluginEntryTest, DescriptorNamesTheVersionAndTheEntries) {
    load();
    host::PluginDescriptor* d = plugin->descriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, 0x15);
    EXPECT_STREQ(d->description, "Selvix Vorov v0.67 (Protocol v0.943)");
    EXPECT_NE(d->init, nullptr);
    EXPECT_NE(d->quit, nullptr);
    EXPECT_NE(d->messageProc, nullptr);
}

// Lines of the node's allowed-files file: token ':' local file name.
std::vector<std::pair<std::string, std::string>> allowedFiles() {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string text = readFileBytes(nodeFolder() + "\\allowedfiles");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) entries.emplace_back(line.substr(0, colon), line.substr(colon + 1));
        pos = end + 2;
    }
    return entries;
}

TEST_F(PluginEntryTest, InitPublishesTheSharedItemsOfTheDatabase) {
    Track full{"C:\\Music\\Band - Song.mp3", "Song", "Album", "Band", "a comment", "Jazz", 1999, 3, 200};
    Track untitled{"C:\\Music\\untitled.ogg", std::nullopt, std::nullopt, std::nullopt};
    Track network{"\\\\server\\share\\far.mp3", "Far", "", ""};
    Track stream{"http://radio.example/stream", "Radio", "", ""};
    Track fileUrl{"file://C:\\Music\\local.wav", "Local", "", ""};
    host.setDatabase({full, untitled, network, stream, fileUrl});
    start();

    EXPECT_EQ(host.treeItems().size(), 1u);
    ASSERT_TRUE(host.findTreeItem("Selvix Vorov", 0));
    EXPECT_EQ(host.treeItems().at(rootId()).hasChildren, 1);

    // One query of the whole audio library, its results handed back once.
    EXPECT_EQ(host.queryTexts(), std::vector<std::string>{"type==0"});
    EXPECT_EQ(host.queryLimits(), std::vector<int>{0});
    EXPECT_EQ(host.queryFrees(), 1);
    EXPECT_EQ(host.openQueries(), 0);
    EXPECT_GE(host.settingsFileAsks(), 1);
    EXPECT_EQ(settingNumber("trackcount"), 5);

    // Network paths and streams stay private; "file://" names are shared as local paths.
    std::vector<std::string> shared;
    for (const auto& [token, fileName] : allowedFiles()) shared.push_back(fileName);
    EXPECT_EQ(shared, (std::vector<std::string>{"C:\\Music\\Band - Song.mp3", "C:\\Music\\untitled.ogg",
                                                "C:\\Music\\local.wav"}));

    // The node serves that list on the first free port from 9005.
    int port = findNodePort(friendlyName);
    ASSERT_NE(port, 0) << "no node answers GET /details with the name " << friendlyName;
    HttpReply list = httpGet(port, "/list");
    ASSERT_EQ(list.status, 200) << list.head;
    ItemList items = parseItemList(list.body, "");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Song");
    EXPECT_EQ(items[0].artist, "Band");
    EXPECT_EQ(items[0].album, "Album");
    EXPECT_EQ(items[1].title, "C:\\Music\\untitled.ogg");  // no title: the file name stands in
    EXPECT_EQ(items[2].title, "Local");
    auto allowed = allowedFiles();
    for (std::size_t i = 0; i < items.size() && i < allowed.size(); ++i) EXPECT_EQ(items[i].location, allowed[i].first);
    EXPECT_TRUE(items[2].location.ends_with(".wav")) << items[2].location;
}

TEST_F(PluginEntryTest, AnEmptyDatabaseSharesNothing) {
    start();
    EXPECT_EQ(settingNumber("trackcount"), 0);
    EXPECT_EQ(host.queryFrees(), 1);
    int port = findNodePort(friendlyName);
    ASSERT_NE(port, 0);
    HttpReply list = httpGet(port, "/list");
    EXPECT_EQ(list.status, 200);
    EXPECT_TRUE(parseItemList(list.body, "").empty());
}

// Init and quit twice in one process, unloading in between: the second
// plug-in must find the port, the files and the thread count as the first left them.
TEST_F(PluginEntryTest, QuitEndsEveryThreadAndTheDllLoadsAgain) {
    host.setDatabase({Track{"C:\\Music\\a.mp3", "A", "", ""}});
    // Our own requests below start Winsock; let that happen before counting.
    httpGet(9, "/");
    std::vector<std::string> before;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // GoogleTest's first trace starts a watcher thread of its own; count after it.
        if (round == 1) before = processThreads();
        host.clearRecords();
        load();
        start();
        EXPECT_TRUE(host.findTreeItem("Selvix Vorov", 0));
        int port = findNodePort(friendlyName);
        EXPECT_NE(port, 0) << "the node does not answer";
        EXPECT_GT(processThreads().size(), before.size());

        plugin->quit();
        EXPECT_EQ(httpGet(port, "/details").status, -1) << "the server still answers after quit";
        plugin->unload();
        plugin.reset();
        // Threads end asynchronously after their last instruction; give them a moment.
        bool back = StandInHost::pumpUntil([&] { return processThreads().size() <= before.size(); }, 5s);
        EXPECT_TRUE(back) << ::testing::PrintToString(processThreads()) << " after quit, "
                          << ::testing::PrintToString(before) << " before load";
    }
}

// A player whose executable is not "...\winamp.exe" gets the node files in
// C:\; ours is, so they land beside the plug-in in its PLUGINS folder.
TEST_F(PluginEntryTest, NodeFilesGoToThePluginsFolderOfThePlayer) {
    start();
    EXPECT_TRUE(fileExists(nodeFolder() + "\\musiccache"));
    EXPECT_TRUE(fileExists(nodeFolder() + "\\allowedfiles"));
    EXPECT_TRUE(fileExists(nodeFolder() + "\\svxshare.log"));
}

}  // namespace
}  // namespace svx::wintest
