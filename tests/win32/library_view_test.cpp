// The library view as a user meets it: a server's view filled from a real
// peer, the search box, the column headers, Play and Enqueue, and dragging
// rows out to the player. Messages are the ones the list view and the
// buttons send; the player's windows are the stand-in host's.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "DialogShot.h"
#include "PluginFixture.h"
#include "TestKit.h"

namespace svx::wintest {
namespace {

// Control ids inside the view's dialog; each test reaches a control through GetDlgItem on the
// view, so these must match the plug-in's dialog template.
constexpr int SEARCH_BOX = 1006;
constexpr int LIST = 1031;
constexpr int PLAY = 1016;
constexpr int ENQUEUE = 1019;
constexpr int STATUS = 1001;

// The zeroed buffer makes a failed read come back as an empty string; text longer than 511
// characters is cut short.
std::string textOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The whole screen, when SELVIX_SCREENSHOT_DIR asks for pictures.
void screenshot(const std::string& name) { saveDialogShot(GetDesktopWindow(), name); }

// Each test starts with the host shown, the plug-in started, a peer called "Record Shelf" serving
// four tracks, and that peer's view open with all four rows in it.
class LibraryViewTest : public PluginTest {
protected:
    // The order matters: the peer can only be found once the plug-in runs, the view can only be
    // opened for a tree item that exists, and the list is read only after it has filled.
    void SetUp() override {
        PluginTest::SetUp();
        host.show();
        start();
        peer = std::make_unique<test::TestNode>(peerDir.path());
        NodeSettings settings;
        settings.friendlyname = "Record Shelf";
        peer->useSettings(settings);
        // The helper takes artist before title but builds the MediaItem as path, title, artist,
        // album; each file holds only the bytes "RIFF", so the tracks carry no length.
        auto track = [&](const char* file, const char* artist, const char* title, const char* album) {
            return MediaItem{peerDir.write(std::string("music/") + file, "RIFF"), title, artist, album};
        };
        peer->library = {track("1.mp3", "The Zombies", "Time of the Season", "Odessey and Oracle"),
                         track("2.mp3", "Miles Davis", "So What", "Kind of Blue"),
                         track("3.mp3", "Abba", "Waterloo", "Waterloo"),
                         track("4.mp3", "Miles Davis", "Blue in Green", "Kind of Blue")};
        peer->start();
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return host.findTreeItem("Record Shelf").has_value(); }, 30s))
            << "the peer never became a tree item";
        // Dereferencing is sound here because the ASSERT above returns from SetUp when the item
        // never appeared.
        server = *host.findTreeItem("Record Shelf");
        view = openView(server);
        ASSERT_NE(view, nullptr);
        list = GetDlgItem(view, LIST);
        // Rows arrive from the peer asynchronously, so the list fills only while messages are
        // pumped.
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 4; }, 15s)) << "the view never filled";
    }

    // TearDown also runs after a failed ASSERT in SetUp, so each step checks for null; a test that
    // destroys the view itself sets `view` to null to avoid a second DestroyWindow.
    void TearDown() override {
        if (view) DestroyWindow(view);
        if (peer) peer->stop();
        StandInHost::pumpFor(100ms);
        peer.reset();
        PluginTest::TearDown();
    }

    int rowCount() const { return ListView_GetItemCount(list); }

    // Text is read into a 256-byte buffer, so longer cells are cut short.
    std::string cell(int row, int column) {
        char text[256] = {};
        ListView_GetItemText(list, row, column, text, sizeof text);
        return text;
    }

    // Values come in display order, which lets the sort tests compare the list exactly as shown.
    std::vector<std::string> column(int c) {
        std::vector<std::string> texts;
        for (int row = 0; row < rowCount(); ++row) texts.push_back(cell(row, c));
        return texts;
    }

    // Index -1 clears the selection on every row first, so after the call exactly the given rows
    // are selected.
    void select(std::initializer_list<int> rows) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        for (int row : rows) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    }

    // What the list view sends when a header is clicked.
    void clickHeader(int c) {
        // iItem is -1 because a header click names no row; SendMessage is synchronous, so the list
        // is already re-sorted and the INI written when this returns.
        NMLISTVIEW click{};
        click.hdr = {list, LIST, static_cast<UINT>(LVN_COLUMNCLICK)};
        click.iItem = -1;
        click.iSubItem = c;
        SendMessageA(view, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&click));
    }

    void press(int button) { SendMessageA(GetDlgItem(view, button), BM_CLICK, 0, 0); }

    std::string iniText(const char* key) {
        char text[256] = {};
        GetPrivateProfileStringA("SelvixShare", key, "<none>", text, sizeof text, ini.c_str());
        return text;
    }

    test::TempDir peerDir;
    std::unique_ptr<test::TestNode> peer;
    int server = -1;
    HWND view = nullptr;
    HWND list = nullptr;
};

TEST_F(LibraryViewTest, AServerViewShowsThePeersTracks) {
    // The tracks have no length, so the total time shown is zero.
    EXPECT_EQ(textOf(GetDlgItem(view, STATUS)), "4 items [0:00:00]");
    // Sorted before the comparison so the check does not depend on the view's starting sort.
    std::vector<std::string> artists = column(0);
    std::sort(artists.begin(), artists.end());
    EXPECT_EQ(artists, (std::vector<std::string>{"Abba", "Miles Davis", "Miles Davis", "The Zombies"}));
    // The file name column holds the play address at the peer.
    std::string address = cell(0, 3);
    EXPECT_EQ(address.rfind("http://", 0), 0u) << address;
    EXPECT_NE(address.find("/fetch?fn="), std::string::npos) << address;
    screenshot("server-view");
}

TEST_F(LibraryViewTest, TypingFiltersAfterAQuietMoment) {
    // Only "Blue in Green" matches both the quoted phrase, through its album "Kind of Blue", and
    // the word "green".
    SetDlgItemTextA(view, SEARCH_BOX, "\"kind of\" green");
    EXPECT_EQ(rowCount(), 4);  // nothing yet: the search waits for quiet
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 1; }, 3s));
    EXPECT_EQ(cell(0, 1), "Blue in Green");
    EXPECT_EQ(textOf(GetDlgItem(view, STATUS)), "Found: 1 items [0:00:00]");
    EXPECT_EQ(iniText("lastfilter"), "\"kind of\" green");

    SetDlgItemTextA(view, SEARCH_BOX, "nothing like this");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 0; }, 3s));
    EXPECT_EQ(textOf(GetDlgItem(view, STATUS)), "Found: 0 items [0:00:00]");
}

// Reopening the view restores the search text from the INI and filters again; the view is reopened
// through the same tree item.
TEST_F(LibraryViewTest, TheLastSearchComesBackInTheNextView) {
    SetDlgItemTextA(view, SEARCH_BOX, "miles");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 2; }, 3s));
    DestroyWindow(view);
    view = openView(server);
    list = GetDlgItem(view, LIST);
    EXPECT_EQ(textOf(GetDlgItem(view, SEARCH_BOX)), "miles");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 2; }, 15s));
}

TEST_F(LibraryViewTest, HeaderClicksSortAndAreRemembered) {
    // Artist is already the key, so this click only flips the direction to descending (sortdir 1).
    clickHeader(0);  // artist, the current key: the direction turns
    EXPECT_EQ(iniText("sortdir"), "1");
    EXPECT_EQ(iniText("sortcol"), "0");
    // "The Zombies" sorts as "Zombies"; within an album tracks stay ascending.
    EXPECT_EQ(column(0), (std::vector<std::string>{"The Zombies", "Miles Davis", "Miles Davis", "Abba"}));

    clickHeader(1);  // another column keeps the direction
    EXPECT_EQ(iniText("sortdir"), "1");
    EXPECT_EQ(iniText("sortcol"), "1");
    // Descending by title: Waterloo, Time of the Season, So What, Blue in Green.
    EXPECT_EQ(column(1), (std::vector<std::string>{"Waterloo", "Time of the Season", "So What", "Blue in Green"}));
    clickHeader(1);
    EXPECT_EQ(iniText("sortdir"), "0");
    EXPECT_EQ(column(1), (std::vector<std::string>{"Blue in Green", "So What", "Time of the Season", "Waterloo"}));
}

TEST_F(LibraryViewTest, PlayAndEnqueueFollowTheSelection) {
    // Ascending by title the rows are Blue in Green (0), So What (1), Time of the Season (2),
    // Waterloo (3).
    clickHeader(1);  // by title, ascending: this test's INI holds no sort
    select({1});
    press(PLAY);
    ASSERT_EQ(host.plays().size(), 1u);
    EXPECT_EQ(host.plays()[0].rows.size(), 4u);  // one row selected: the whole list
    EXPECT_EQ(host.plays()[0].enqueue, 0);
    EXPECT_EQ(host.plays()[0].type, host::ITEM_RECORD_LIST);

    // Rows 0 and 2 are Blue in Green and Time of the Season, in that order in the enqueued list.
    select({0, 2});
    press(ENQUEUE);
    ASSERT_EQ(host.plays().size(), 2u);
    ASSERT_EQ(host.plays()[1].rows.size(), 2u);
    EXPECT_EQ(host.plays()[1].rows[0].title, "Blue in Green");
    EXPECT_EQ(host.plays()[1].rows[1].title, "Time of the Season");
    EXPECT_EQ(host.plays()[1].enqueue, 1);
    EXPECT_EQ(host.plays()[1].rows[0].fileName.value_or("").rfind("http://", 0), 0u);
}

TEST_F(LibraryViewTest, RowsDraggedOutReachThePlayer) {
    select({2});
    // Replays what a user's drag produces: the list's begin-drag notice for row 2, one mouse move,
    // and a button release at the given screen point converted to view coordinates.
    auto dragTo = [&](POINT screen) {
        NMLISTVIEW begin{};
        begin.hdr = {list, LIST, static_cast<UINT>(LVN_BEGINDRAG)};
        begin.iItem = 2;
        SendMessageA(view, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&begin));
        POINT client = screen;
        ScreenToClient(view, &client);
        SendMessageA(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    };

    RECT r;
    GetWindowRect(view, &r);
    dragTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2});  // inside the view: nothing
    EXPECT_TRUE(host.drops().empty());
    EXPECT_TRUE(host.dragFeedback().empty());

    GetWindowRect(host.mainWindow(), &r);
    POINT outside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // If another window covered the player's centre, the drop would land there and the test would
    // say nothing about the player.
    ASSERT_EQ(GetAncestor(WindowFromPoint(outside), GA_ROOT), host.mainWindow()) << "the player is covered";
    dragTo(outside);
    ASSERT_FALSE(host.dragFeedback().empty());
    ASSERT_EQ(host.drops().size(), 1u);
    EXPECT_EQ(host.drops()[0].rows.size(), 1u);
    EXPECT_EQ(host.drops()[0].x, outside.x);
    EXPECT_EQ(host.drops()[0].flags, 0);
    EXPECT_EQ(host.dragFeedback().back().flags, 1);  // the question before the drop
    EXPECT_FALSE(host.dragFeedback().back().hasData);
}

TEST_F(LibraryViewTest, TheRootViewCollectsWhatThePlayerSends) {
    // The player shows one view at a time: the server's goes first.
    DestroyWindow(view);
    view = nullptr;
    // rootId() is the plug-in's own tree item; its view collects tracks instead of fetching them
    // from a peer.
    HWND root = openView(rootId());
    ASSERT_NE(root, nullptr);
    // One track sent this way gives one row in the root view's list.
    ItemListBuffer sent({Track{"C:\\Music\\a.mp3", "Local Song", "Local Album", "Local Band"}});
    ASSERT_EQ(plugin->message(host::PM_SEND_TO_CHOSEN, host::ITEM_RECORD_LIST,
                              reinterpret_cast<std::intptr_t>(sent.list()), plugin->messageProcValue()),
              1);
    HWND rootList = GetDlgItem(root, LIST);
    EXPECT_EQ(ListView_GetItemCount(rootList), 1);
    EXPECT_NE(GetDlgItem(root, 1029), nullptr);  // Fetch Super-List
    EXPECT_NE(GetDlgItem(root, 1018), nullptr);  // Config
    screenshot("root-view");
    DestroyWindow(root);
}

}  // namespace
}  // namespace svx::wintest
