// The player survives our failures. The test build of the plug-in makes a
// chosen operation fail, as it begins or at its Nth allocation (every
// allocation in turn, for the view's operations), and each time the player
// goes on, the plug-in still answers, and the user reads what failed.
#include <windows.h>

#include <commctrl.h>

#include <functional>

#include "HostNet.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"

namespace svx::wintest {
namespace {

constexpr int LIST = 1031;
constexpr int PLAY = 1016;
constexpr int STATUS = 1001;
constexpr UINT VIEW_REFILTER = WM_USER + 2;
constexpr const char* NOTICE_CAPTION = "Selvix Vorov";

std::string textOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Every text the view's status line is given, as it is given: a later
// refilter (the restored search's timer) may replace the words at once.
class StatusWatch {
public:
    explicit StatusWatch(HWND status) : status_(status) {
        watch = this;
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StatusWatch::proc)));
    }
    ~StatusWatch() {
        if (IsWindow(status_)) SetWindowLongPtrA(status_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        watch = nullptr;
    }
    bool saw(const std::string& text) const {
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_SETTEXT && lparam) watch->texts_.emplace_back(reinterpret_cast<const char*>(lparam));
        return CallWindowProcA(watch->previous_, window, message, wparam, lparam);
    }
    static inline StatusWatch* watch = nullptr;
    HWND status_;
    WNDPROC previous_;
    std::vector<std::string> texts_;
};

class FaultTest : public PluginTest {
protected:
    void TearDown() override {
        if (view) DestroyWindow(view);
        if (peer) peer->stop();
        StandInHost::pumpFor(100ms);
        peer.reset();
        PluginTest::TearDown();
    }

    void startWithPeer() {
        host.show();
        loadFaultBuild();
        start();
        peer = std::make_unique<test::TestNode>(peerDir.path());
        NodeSettings settings;
        settings.friendlyname = "Record Shelf";
        peer->useSettings(settings);
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            peer->library.push_back(
                MediaItem{peerDir.write("music/" + n + ".mp3", "RIFF"), "Song " + n, "Band " + n, "Album"});
        }
        peer->start();
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return host.findTreeItem("Record Shelf").has_value(); }, 30s))
            << "the peer never became a tree item";
        server = *host.findTreeItem("Record Shelf");
    }

    int rowCount() const { return ListView_GetItemCount(GetDlgItem(view, LIST)); }
    std::string status() const { return textOf(GetDlgItem(view, STATUS)); }

    // A fresh view of the peer, filled.
    void openFilledView() {
        if (view) DestroyWindow(view);
        view = openView(server);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(StandInHost::pumpUntil([&] { return rowCount() == 4; }, 15s)) << "the view never filled";
    }

    void notify(UINT code, int column = 0) {
        NMLISTVIEW n{};
        n.hdr = {GetDlgItem(view, LIST), LIST, code};
        n.iItem = code == LVN_BEGINDRAG ? 0 : -1;
        n.iSubItem = column;
        SendMessageA(view, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&n));
    }

    void dragOut() {
        ListView_SetItemState(GetDlgItem(view, LIST), 0, LVIS_SELECTED, LVIS_SELECTED);
        notify(LVN_BEGINDRAG);
        RECT r;
        GetWindowRect(host.mainWindow(), &r);
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(view, &at);
        SendMessageA(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }

    test::TempDir peerDir;
    std::unique_ptr<test::TestNode> peer;
    int server = -1;
    HWND view = nullptr;
};

// Each operation of the view fails at its start and then at every one of
// its allocations in turn, until it runs through; every time the status says
// what failed, and the view still works afterwards.
TEST_F(FaultTest, TheViewSurvivesEveryFailedAllocationOfItsOperations) {
    startWithPeer();
    struct Case {
        const char* operation;
        const char* words;
        std::function<void()> act;
    } cases[] = {
        {"view.filter", "Not enough memory to search this list", [&] { SendMessageA(view, VIEW_REFILTER, 0, 0); }},
        {"view.sort", "Not enough memory to sort this list", [&] { notify(LVN_COLUMNCLICK, 1); }},
        {"view.play", "Not enough memory to play these tracks",
         [&] { SendMessageA(GetDlgItem(view, PLAY), BM_CLICK, 0, 0); }},
        {"view.drag", "Not enough memory to drag these tracks", [&] { dragOut(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        openFilledView();
        int allocation = 0;
        for (; allocation < 400; ++allocation) {
            const int fired = faultsFired();
            armFault(c.operation, allocation);
            c.act();
            armFault(nullptr, 0);
            if (faultsFired() == fired) break;  // ran through: no allocation left to fail
            ASSERT_EQ(status(), c.words) << "allocation " << allocation;
            ASSERT_TRUE(IsWindow(view));
        }
        EXPECT_GT(allocation, 0);
        EXPECT_LT(allocation, 400) << "the operation never ran through";
        // And the view still works.
        SendMessageA(view, VIEW_REFILTER, 0, 0);
        EXPECT_EQ(rowCount(), 4);
        EXPECT_EQ(status(), "4 items [0:00:00]");
    }
}

// Opening a view, and the worker's delivery of a list into it, fail at
// every allocation in turn: the view says so instead of staying empty, and
// the next view works.
TEST_F(FaultTest, AFailedOpenOrDeliveryIsToldInTheView) {
    startWithPeer();
    for (const char* operation : {"view.open", "list.delivery"}) {
        SCOPED_TRACE(operation);
        int allocation = 0;
        for (; allocation < 60; ++allocation) {
            if (view) DestroyWindow(view);
            const int fired = faultsFired();
            armFault(operation, allocation);
            std::unique_ptr<StatusWatch> watch;
            view = openView(server);
            ASSERT_NE(view, nullptr);
            // The worker's delivery runs after the view is open: its words are watched for.
            if (std::string(operation) == "list.delivery")
                watch = std::make_unique<StatusWatch>(GetDlgItem(view, STATUS));
            const char* words = "Not enough memory to show this list";
            StandInHost::pumpUntil(
                [&] { return status() == words || (watch && watch->saw(words)) || rowCount() == 4; }, 15s);
            armFault(nullptr, 0);
            if (faultsFired() == fired) break;
            // Never a silent empty view: the words, or (when the failure
            // came after the list was asked for) the rows that arrived.
            ASSERT_TRUE(status() == words || (watch && watch->saw(words)) ||
                        (rowCount() == 4 && status() == "4 items [0:00:00]"))
                << "allocation " << allocation << ": " << status() << ", " << rowCount() << " rows";
        }
        EXPECT_GT(allocation, 0);
        EXPECT_LT(allocation, 60);
        openFilledView();
    }
}

// A dialog that fails at any of its allocations is closed and a notice says
// why; once none is left to fail, the dialog opens and closes normally.
TEST_F(FaultTest, AFailedDialogIsClosedWithANotice) {
    startWithPeer();
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* caption;
    } cases[] = {
        {"configuration",
         [&] { plugin->message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host.mainWindow())); },
         "Selvix Vorov Configuration"},
        {"server details",
         [&] {
             MenuProbe menu(host.mainWindow(), 100);
             plugin->message(host::PM_TREE_CLICK, server, 0, reinterpret_cast<std::intptr_t>(host.mainWindow()));
         },
         "Server Details"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int allocation = 0;
        for (; allocation < 150; ++allocation) {
            const int fired = faultsFired();
            armFault("dialog", allocation);
            DialogProbe notice(host.mainWindow(), NOTICE_CAPTION);
            DialogProbe dialog(host.mainWindow(), c.caption, IDOK);  // should it open after all
            c.open();
            armFault(nullptr, 0);
            if (faultsFired() == fired) {
                EXPECT_TRUE(dialog.seen());
                EXPECT_FALSE(notice.seen());
                break;
            }
            ASSERT_TRUE(notice.seen()) << "allocation " << allocation;
            ASSERT_NE(std::find(notice.texts().begin(), notice.texts().end(), "Not enough memory to show this dialog"),
                      notice.texts().end())
                << ::testing::PrintToString(notice.texts());
        }
        EXPECT_GT(allocation, 0);
        EXPECT_LT(allocation, 150);
    }
}

// Node start fails at init, at its start and deep inside: the player is told,
// goes on with the plug-in's messages answered, and quits cleanly.
TEST_F(FaultTest, AFailedNodeStartLeavesThePlayerRunning) {
    for (int allocation : {0, 1, 5, 40, 200, 1000}) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        loadFaultBuild();
        const auto itemsBefore = host.treeItems();
        armFault("node.start", allocation);
        DialogProbe notice(host.mainWindow(), NOTICE_CAPTION);
        start();
        armFault(nullptr, 0);
        if (notice.seen()) {
            EXPECT_NE(std::find(notice.texts().begin(), notice.texts().end(),
                                "Not enough memory to start sharing: your library is not shared"),
                      notice.texts().end())
                << ::testing::PrintToString(notice.texts());
        }
        // The plug-in still answers the player (its root item, when init got that far).
        for (const auto& [id, entry] : host.treeItems()) {
            if (itemsBefore.count(id) || entry.title != "Selvix Vorov") continue;
            HWND root = openView(id);
            if (root) DestroyWindow(root);
            plugin->message(host::PM_TREE_CLICK, id, 1, 0);
        }
        const auto before = std::chrono::steady_clock::now();
        plugin->quit();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        plugin->unload();
        plugin.reset();
    }
}

// The details dialog shows the address at once while the reverse lookup,
// on the keeper thread, takes its time; the name fills in when it comes.
TEST_F(FaultTest, DetailsShowTheAddressAtOnceAndTheNameLater) {
    startWithPeer();
    delayOperation("node.lookup", 2500);
    const auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstShown{}, named{};
    std::string first, last;
    TimerProbe probe(host.mainWindow(), [&] {
        HWND dialog = FindWindowA("#32770", "Server Details");
        if (!dialog || !IsWindowVisible(dialog)) return false;
        char ip[256] = {};
        GetDlgItemTextA(dialog, 1025, ip, sizeof ip);
        if (first.empty()) {
            first = ip;
            firstShown = std::chrono::steady_clock::now() - asked;
        }
        if (std::string(ip).find("  (") == std::string::npos) return false;
        last = ip;
        named = std::chrono::steady_clock::now() - asked;
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return true;
    });
    MenuProbe menu(host.mainWindow(), 100);
    plugin->message(host::PM_TREE_CLICK, server, 0, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    ASSERT_TRUE(probe.done()) << "the name never came";
    EXPECT_LT(firstShown, 1500ms) << "the dialog waited for the lookup";
    EXPECT_EQ(first.find('('), std::string::npos) << first;  // the address alone
    EXPECT_EQ(last.rfind(first + "  (", 0), 0u) << last;
    EXPECT_EQ(last.back(), ')');
    EXPECT_GE(named, 2000ms);
}

// A playlist dropped on a tree item is stored on the keeper thread: the drop
// answers at once although storing (a node restart) takes its time.
TEST_F(FaultTest, ADroppedPlaylistIsStoredOffTheWindowThread) {
    const std::string song = temp.write("a.mp3", "RIFF a");
    host.setDatabase({Track{song, "Song A", "Album", "Artist"}});
    loadFaultBuild();
    start();
    delayOperation("node.restart", 2000);
    TimerProbe name(host.mainWindow(), [&] {
        for (HWND dialog : threadWindows("#32770")) {
            if (windowText(dialog) != "Vorov Playlist") continue;
            SetDlgItemTextA(dialog, 1039, "Slow to store");
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            return true;
        }
        return false;
    });
    ItemListBuffer items({Track{song, "Song A", "Album", "Artist"}});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin->message(host::PM_TREE_DROP, rootId(), 0, reinterpret_cast<std::intptr_t>(items.list())), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << "the window thread waited for the node";
    ASSERT_TRUE(name.done());
    EXPECT_TRUE(StandInHost::pumpUntil(
        [] { return readFileBytes(nodeFolder() + "\\playlists.dat").find(':') != std::string::npos; }, 15s))
        << "the playlist was never stored";
}

}  // namespace
}  // namespace svx::wintest
