// What the user sees of the plug-in in the player's tree: the right-click
// menus of the root and of a server, what choosing an entry does, and the
// rule that a tree item dropped back onto its own open view does nothing.
// The menus run their own modal loops; a timer probe reads and ends them.
#include <algorithm>

#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"

namespace svx::wintest {
namespace {

// The entries as "ID TEXT" lines, a sub-menu's entries indented under it.
std::vector<std::string> describe(const std::vector<MenuEntry>& items, const std::string& indent = "") {
    std::vector<std::string> lines;
    for (const MenuEntry& e : items) {
        lines.push_back(e.separator ? indent + "-" : indent + (e.submenu.empty() ? std::to_string(e.id) + " " : "") + e.text);
        for (const std::string& line : describe(e.submenu, indent + "  ")) lines.push_back(line);
    }
    return lines;
}

class PluginMenuTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        host.show();
        start();
        root = rootId();
    }

    std::intptr_t rightClick(int item) {
        return plugin->message(host::PM_TREE_CLICK, item, 0, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    }

    int root = -1;
};

TEST_F(PluginMenuTest, RootOffersConfigurationAndAbout) {
    MenuProbe menu(host.mainWindow());
    EXPECT_EQ(rightClick(root), 1);
    ASSERT_TRUE(menu.seen());
    EXPECT_EQ(describe(menu.items()), (std::vector<std::string>{"40003 Configure Selvix Vorov", "40002 About"}));
}

TEST_F(PluginMenuTest, AboutNamesProtocolPlugInAndAuthor) {
    MenuProbe menu(host.mainWindow(), 40002);
    DialogProbe about(host.mainWindow(), "About SelvixShare");
    EXPECT_EQ(rightClick(root), 1);
    ASSERT_TRUE(menu.seen());
    EXPECT_EQ(menu.problem(), "");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return about.seen(); }, 3s)) << "no About box";
    std::string text;
    for (const std::string& t : about.texts()) text += t + "|";
    EXPECT_NE(text.find("SelvixShare Protocol v0.943"), std::string::npos) << text;
    EXPECT_NE(text.find("Winamp Pugin v0.67"), std::string::npos) << text;
    EXPECT_NE(text.find("Author: "), std::string::npos) << text;
}

TEST_F(PluginMenuTest, ClicksOtherThanTheRightOneShowNoMenu) {
    MenuProbe menu(host.mainWindow());
    EXPECT_EQ(plugin->message(host::PM_TREE_CLICK, root, 1, reinterpret_cast<std::intptr_t>(host.mainWindow())), 1);
    StandInHost::pumpFor(200ms);
    EXPECT_FALSE(menu.seen());
}

TEST_F(PluginMenuTest, TreeItemDroppedOnItsOwnViewIsRefused) {
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, root, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    RECT client;
    GetClientRect(host.libraryWindow(), &client);
    MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
    ShowWindow(view, SW_SHOW);
    StandInHost::pumpFor(100ms);
    ItemListBuffer list({Track{"C:\\Music\\a.mp3", "A"}});
    ASSERT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST,
                              reinterpret_cast<std::intptr_t>(list.list()), plugin->messageProcValue()),
              1);

    RECT r;
    GetWindowRect(view, &r);
    POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ASSERT_TRUE(view == WindowFromPoint(over) || IsChild(view, WindowFromPoint(over))) << "the view is covered";
    int dragType = -7;
    EXPECT_EQ(plugin->message(host::PM_TREE_DRAG, root, reinterpret_cast<std::intptr_t>(&over),
                              reinterpret_cast<std::intptr_t>(&dragType)),
              -1);
    EXPECT_EQ(plugin->message(host::PM_TREE_DRAG_DROP, root, reinterpret_cast<std::intptr_t>(&over)), -1);
    EXPECT_TRUE(host.drops().empty());
    DestroyWindow(view);
}

// Two peers in this process: one sharing playlists, one sharing none.
class TwoPeersTest : public PluginMenuTest {
protected:
    void SetUp() override {
        PluginMenuTest::SetUp();
        withPlaylists = std::make_unique<test::TestNode>(dirA.path());
        NodeSettings a;
        a.friendlyname = "Den PC";
        withPlaylists->useSettings(a);
        withPlaylists->addSharedPlaylist(ItemList{}, "Road Mix");
        withPlaylists->addSharedPlaylist(ItemList{}, "Late Night");
        withPlaylists->start();
        bare = std::make_unique<test::TestNode>(dirB.path());
        NodeSettings b;
        b.friendlyname = "Attic";
        bare->useSettings(b);
        bare->start();
        // Peers announce themselves every 5 s; the plug-in adds their items from its own threads.
        ASSERT_TRUE(StandInHost::pumpUntil(
            [&] { return host.findTreeItem("Den PC", root) && host.findTreeItem("Attic", root); }, 30s))
            << "the peers never became tree items";
        den = *host.findTreeItem("Den PC", root);
        attic = *host.findTreeItem("Attic", root);
        // The plug-in learns an item's id only when the add returns, a moment
        // after the host has it; before that the item is not yet its own.
        StandInHost::pumpFor(200ms);
    }

    void TearDown() override {
        // The peers leave while the host still pumps, so the plug-in's removals are delivered.
        for (auto* node : {withPlaylists.get(), bare.get()}) {
            if (node) node->stop();
        }
        StandInHost::pumpFor(200ms);
        withPlaylists.reset();
        bare.reset();
        PluginMenuTest::TearDown();
    }

    test::TempDir dirA, dirB;
    std::unique_ptr<test::TestNode> withPlaylists, bare;
    int den = -1, attic = -1;
};

TEST_F(TwoPeersTest, ServerOffersDetailsBanAndItsPlaylists) {
    EXPECT_EQ(host.treeItems().at(den).hasChildren, 1);
    struct Case {
        const char* server;
        std::vector<std::string> entries;
    } cases[] = {
        {"Den PC",
         {"100 &Details", "101 &Ban", "-", "&Playlists/Views", "  200 &All Music", "  201 Road Mix", "  202 Late Night"}},
        {"Attic", {"100 &Details", "101 &Ban", "-", "&Playlists/Views", "  200 &All Music"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        MenuProbe menu(host.mainWindow());
        EXPECT_EQ(rightClick(*host.findTreeItem(c.server, root)), 1);
        ASSERT_TRUE(menu.seen());
        EXPECT_EQ(describe(menu.items()), c.entries);
    }
}

// Choosing a view of a server first selects its tree item, as a click on it would.
TEST_F(TwoPeersTest, ChoosingAViewSelectsTheServer) {
    for (unsigned command : {200u, 202u}) {
        SCOPED_TRACE(command);
        host.clearRecords();
        MenuProbe menu(host.mainWindow(), command);
        EXPECT_EQ(rightClick(den), 1);
        ASSERT_TRUE(menu.seen());
        EXPECT_EQ(menu.problem(), "");
        EXPECT_EQ(host.events(), std::vector<std::string>{"select " + std::to_string(den)});
    }
}

TEST_F(TwoPeersTest, BanDoesNothing) {
    host.clearRecords();
    MenuProbe menu(host.mainWindow(), 101);
    EXPECT_EQ(rightClick(attic), 1);
    ASSERT_TRUE(menu.seen());
    StandInHost::pumpFor(200ms);
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(threadWindows("#32770").empty());
}

// Quit ends the peers' tree items through the node's stop; no item stays behind.
TEST_F(TwoPeersTest, QuitDeletesEveryServerItem) {
    host.clearRecords();
    plugin->quit();
    EXPECT_FALSE(host.findTreeItem("Den PC"));
    EXPECT_FALSE(host.findTreeItem("Attic"));
    std::vector<std::string> events = host.events();
    std::sort(events.begin(), events.end());
    std::vector<std::string> expected{"delete " + std::to_string(den), "delete " + std::to_string(attic)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(events, expected);
}

// A peer leaves while the player is busy: the plug-in's thread waits in its
// send to the player when quit begins, and quit must answer it, not wait for it.
TEST_F(TwoPeersTest, QuitWhileAPeerLeavesDoesNotHang) {
    bare->stop();
    Sleep(300);  // not pumping: the removal now waits for this thread
    plugin->quit();
    EXPECT_FALSE(host.findTreeItem("Attic"));
    EXPECT_FALSE(host.findTreeItem("Den PC"));
}

TEST_F(TwoPeersTest, StoppedPeerLosesItsTreeItem) {
    host.clearRecords();
    bare->stop();  // its leaving datagram removes it at once
    EXPECT_TRUE(StandInHost::pumpUntil([&] { return !host.findTreeItem("Attic"); }, 10s));
    EXPECT_EQ(host.events(), std::vector<std::string>{"delete " + std::to_string(attic)});
    EXPECT_TRUE(host.findTreeItem("Den PC", root));
}

}  // namespace
}  // namespace svx::wintest
