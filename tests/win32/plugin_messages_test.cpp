// The player's messages to the plug-in that need no screen: views wanted,
// tree-item drags, the send-to menu, and the "ours" rule for tree items.
#include <algorithm>

#include "ModalProbe.h"
#include "PluginFixture.h"

namespace svx::wintest {
namespace {

// Drives the plug-in's message entry point directly, with no window shown. The messages covered
// are views wanted, send-to appends, tree-item drags and drops, building the send-to menu, and
// refusing tree items the plug-in did not create. SetUp starts the plug-in and keeps the root tree
// item's id, and every message is aimed at that id or at one the plug-in never made. Rows reach
// the host only in the order send-to appends them to an open view, then a drag of the root
// followed by a drop. A test that opens a view destroys it before it ends.
class PluginMessagesTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        start();
        root = rootId();
    }

    // 0x104 at a point far from any window of ours.
    std::intptr_t dropTreeItem(int item) {
        POINT away{5, 5};
        return plugin->message(host::PM_TREE_DRAG_DROP, item, reinterpret_cast<std::intptr_t>(&away));
    }

    int root = -1;
};

// Every field comes from the name and the year, so distinct years give distinct rows; the last two
// numbers are year % 20 and 100 + year % 100, so 1991 gives 11 and 191.
Track record(const std::string& name, int year) {
    return Track{"C:\\Music\\" + name + ".mp3", name, "Album " + name, "Artist " + name, "comment", "Genre " + name,
                 year, year % 20, 100 + year % 100};
}

// Rows in file-name order without the comment, which a view row does not keep.
std::vector<Track> sortedByFile(std::vector<Track> rows) {
    // Sorting makes the comparison independent of the order the drop lists rows in; "one",
    // "three", "two" is the order both sides end up in.
    std::sort(rows.begin(), rows.end(), [](const Track& a, const Track& b) { return a.fileName < b.fileName; });
    for (Track& t : rows) t.comment.reset();
    return rows;
}

TEST_F(PluginMessagesTest, SendToAppendsAndADraggedTreeItemDropsEveryRow) {
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, root, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(IsChild(host.libraryWindow(), view));

    ItemListBuffer first({record("one", 1991), record("two", 1992)});
    ItemListBuffer second({record("three", 1993)});
    // The send-to user value must equal this for the plug-in to accept a list, as the refused case
    // with ours + 16 shows.
    const std::intptr_t ours = plugin->messageProcValue();
    EXPECT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST,
                              reinterpret_cast<std::intptr_t>(first.list()), ours),
              1);
    EXPECT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST,
                              reinterpret_cast<std::intptr_t>(second.list()), ours),
              1);

    // Seeded with a value the plug-in would never write, so the check below proves the drag filled
    // it in.
    int dragType = -7;
    POINT away{5, 5};
    EXPECT_EQ(plugin->message(host::PM_TREE_DRAG, root, reinterpret_cast<std::intptr_t>(&away),
                              reinterpret_cast<std::intptr_t>(&dragType)),
              1);
    EXPECT_EQ(dragType, host::ITEM_RECORD_LIST);

    // One drop carrying all three rows at (5,5) with flags 0 shows the second send appended to the
    // first instead of replacing it.
    EXPECT_EQ(dropTreeItem(root), 1);
    ASSERT_EQ(host.drops().size(), 1u);
    const DropRecord& drop = host.drops()[0];
    EXPECT_EQ(drop.type, host::ITEM_RECORD_LIST);
    EXPECT_EQ(drop.x, 5);
    EXPECT_EQ(drop.y, 5);
    EXPECT_EQ(drop.flags, 0);
    EXPECT_EQ(sortedByFile(drop.rows),
              sortedByFile({record("one", 1991), record("two", 1992), record("three", 1993)}));
    DestroyWindow(view);
}

// Records with absent texts arrive as absent, not as empty or garbage.
TEST_F(PluginMessagesTest, SendToKeepsAbsentTextsAbsent) {
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, root, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    // Only the file name is set; title and artist stay absent, not empty.
    Track bare{"C:\\Music\\bare.mp3"};
    ItemListBuffer list({bare});
    ASSERT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST,
                              reinterpret_cast<std::intptr_t>(list.list()), plugin->messageProcValue()),
              1);
    EXPECT_EQ(dropTreeItem(root), 1);
    ASSERT_EQ(host.drops().size(), 1u);
    ASSERT_EQ(host.drops()[0].rows.size(), 1u);
    EXPECT_EQ(host.drops()[0].rows[0].fileName, "C:\\Music\\bare.mp3");
    EXPECT_FALSE(host.drops()[0].rows[0].title);
    EXPECT_FALSE(host.drops()[0].rows[0].artist);
    DestroyWindow(view);
}

TEST_F(PluginMessagesTest, SendToIgnoresListsThatAreNotForUs) {
    HWND view = reinterpret_cast<HWND>(
        plugin->message(host::PM_VIEW_WANTED, root, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    ASSERT_NE(view, nullptr);
    ItemListBuffer list({record("x", 2000)});
    auto data = reinterpret_cast<std::intptr_t>(list.list());
    const std::intptr_t ours = plugin->messageProcValue();
    // Each case changes one of type, data or user from an accepted call, so each refusal tests one
    // rule alone.
    struct Case {
        const char* what;
        std::intptr_t type, data, user;
    } cases[] = {
        {"a list of file names", host::FILE_NAME_LIST, data, ours},
        {"no data", host::ITEM_RECORD_LIST, 0, ours},
        {"another plug-in's entry", host::ITEM_RECORD_LIST, data, ours + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, c.type, c.data, c.user), 0);
    }
    // Nothing was appended, so a dragged tree item has nothing to drop.
    dropTreeItem(root);
    EXPECT_TRUE(host.drops().empty());
    DestroyWindow(view);
}

TEST_F(PluginMessagesTest, SendToMenuOffersOneEntryForItemRecordLists) {
    // Both builds return 0; only the item-record-list build adds an entry. Its context echoes the
    // third parameter (1234) and its user value is the one a later send-to chosen must carry.
    EXPECT_EQ(plugin->message(host::PM_SEND_TO_BUILD, host::FILE_NAME_LIST, 4321), 0);
    EXPECT_TRUE(host.sendToEntries().empty());
    EXPECT_EQ(plugin->message(host::PM_SEND_TO_BUILD, host::ITEM_RECORD_LIST, 1234), 0);
    ASSERT_EQ(host.sendToEntries().size(), 1u);
    EXPECT_EQ(host.sendToEntries()[0].description, "ItemCacheEx");
    EXPECT_EQ(host.sendToEntries()[0].context, 1234);
    EXPECT_EQ(host.sendToEntries()[0].userValue, plugin->messageProcValue());
}

TEST_F(PluginMessagesTest, ItemsThatAreNotOursGetNoAnswer) {
    // An id the plug-in never created, so every message to it must be refused.
    const int stranger = root + 1000;
    POINT point{5, 5};
    int dragType = -7;
    ItemListBuffer list({record("x", 2000)});
    auto p = [](const auto* ptr) { return reinterpret_cast<std::intptr_t>(ptr); };
    struct Case {
        const char* what;
        int message;
        std::intptr_t p2, p3;
    } cases[] = {
        {"view wanted", host::PM_VIEW_WANTED, p(host.libraryWindow()), 0},
        {"right click", host::PM_TREE_CLICK, 0, p(host.mainWindow())},
        {"drop on the item", host::PM_TREE_DROP, host::ITEM_RECORD_LIST, p(list.list())},
        {"drag the item", host::PM_TREE_DRAG, p(&point), p(&dragType)},
        {"drop the dragged item", host::PM_TREE_DRAG_DROP, p(&point), 0},
        {"last item message", host::PM_ITEM_LAST, 0, 0},
    };
    // A menu shown by mistake would wait for a user: the probe closes it.
    MenuProbe menu(host.mainWindow());
    // Each message looks valid apart from the item. The checks after the loop confirm that none of
    // them had a side effect: no menu was shown, dragType kept -7, and no drop happened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plugin->message(c.message, stranger, c.p2, c.p3), 0);
    }
    EXPECT_FALSE(menu.seen());
    EXPECT_EQ(dragType, -7);
    EXPECT_TRUE(host.drops().empty());
    // Messages the plug-in does not know get 0 whatever the item.
    EXPECT_EQ(plugin->message(0x205, root, 0, 0), 0);
}

}  // namespace
}  // namespace svx::wintest
