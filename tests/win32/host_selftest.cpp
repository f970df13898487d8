// The stand-in host checked against a tiny fake plug-in, so that a failing
// plug-in suite points at the plug-in and not at its fixture.
#include <gtest/gtest.h>

#include "ModalProbe.h"
#include "PluginFixture.h"

namespace svx::wintest {
namespace {

class StandInHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.setSettingsFile(temp.file("player.ini"));
        host.setDatabase({Track{"C:\\a.mp3"}, Track{"C:\\b.mp3"}, Track{"C:\\c.mp3"}});
        host.show();
        plugin = std::make_unique<PluginLibrary>(playerFolder() + "\\fake\\fake_ml.dll");
        plugin->attach(host);
        ASSERT_EQ(plugin->init(), 0);
        root = host.findTreeItem("Fake Root", 0).value_or(-1);
        // The fake's thread adds an item once; let it land before the test looks at events.
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return host.findTreeItem("From Thread", root).has_value(); }, 5s));
    }

    std::intptr_t rightClick() {
        return plugin->message(host::PM_TREE_CLICK, root, 0, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    }

    WinTempDir temp;
    StandInHost host;
    std::unique_ptr<PluginLibrary> plugin;
    int root = -1;
};

// SetUp has seen the item the fake adds from its own thread arrive while pumping.
TEST_F(StandInHostTest, AnswersInit) {
    EXPECT_EQ(plugin->exportNames(), std::vector<std::string>{"winampGetMediaLibraryPlugin"});
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("SelvixShare", "trackcount", -1, temp.file("player.ini").c_str())), 3);
    EXPECT_EQ(host.queryFrees(), 1);
    EXPECT_EQ(host.openQueries(), 0);
    EXPECT_EQ(host.events().size(), 2u);
}

TEST_F(StandInHostTest, KeepsDeepCopiesOfDroppedRows) {
    EXPECT_EQ(plugin->message(host::PM_TREE_DRAG_DROP, root, 0), 1);  // the host accepted
    ASSERT_EQ(host.drops().size(), 1u);
    const DropRecord& drop = host.drops()[0];
    EXPECT_EQ(drop.x, 7);
    EXPECT_EQ(drop.y, 8);
    EXPECT_EQ(drop.rows, (std::vector<Track>{Track{"C:\\a.mp3", "A", {}, {}, {}, {}, 2001, 2, 30},
                                             Track{"C:\\b.mp3"}}));
}

TEST_F(StandInHostTest, MenuProbeReadsTheMenuAndChoosesLikeAUser) {
    struct Case {
        std::optional<unsigned> choose;
        std::vector<std::string> events;
    } cases[] = {{std::nullopt, {}}, {1u, {"select 1"}}, {11u, {"select 11"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose.value_or(0));
        host.clearRecords();
        MenuProbe menu(host.mainWindow(), c.choose);
        EXPECT_EQ(rightClick(), 1);
        ASSERT_TRUE(menu.seen());
        EXPECT_EQ(menu.problem(), "");
        ASSERT_EQ(menu.items().size(), 3u);
        EXPECT_EQ(menu.items()[0].text, "&One");
        EXPECT_TRUE(menu.items()[1].separator);
        ASSERT_EQ(menu.items()[2].submenu.size(), 2u);
        EXPECT_EQ(menu.items()[2].submenu[1].id, 11u);
        EXPECT_EQ(host.events(), c.events);
    }
}

TEST_F(StandInHostTest, DialogProbeReadsAMessageBoxAndClosesIt) {
    DialogProbe box(host.mainWindow(), "Fake Box");
    EXPECT_EQ(plugin->message(host::PM_TREE_DROP, root, 0, reinterpret_cast<std::intptr_t>(host.mainWindow())), 1);
    ASSERT_TRUE(box.seen());
    std::string all;
    for (const std::string& t : box.texts()) all += t;
    EXPECT_NE(all.find("line one\nline two"), std::string::npos) << all;
}

}  // namespace
}  // namespace svx::wintest
