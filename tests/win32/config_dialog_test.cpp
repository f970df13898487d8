// The configuration dialog against a real peer: settings written and the
// node restarted only when something changed, a manual server added, saved
// and reached, and removed again through the context menu.
#include <windows.h>

#include <commctrl.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "DialogShot.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"
#include "ui/HostInterface.h"

namespace svx::wintest {
namespace {

constexpr const char* CAPTION = "Selvix Vorov Configuration";

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int countOf(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::vector<std::string> rowsOf(HWND list) {
    std::vector<std::string> rows;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        char text[256] = {};
        ListView_GetItemText(list, i, 0, text, sizeof text);
        rows.push_back(text);
    }
    return rows;
}

class ConfigDialogTest : public PluginTest {
protected:
    void TearDown() override {
        if (peer) peer->stop();
        StandInHost::pumpFor(100ms);
        peer.reset();
        PluginTest::TearDown();
    }

    void startPeer() {
        peer = std::make_unique<test::TestNode>(peerDir.path());
        NodeSettings settings;
        settings.friendlyname = "Den PC";
        peer->useSettings(settings);
        peer->start();
    }

    std::optional<int> waitForPeerItem() {
        std::optional<int> item;
        StandInHost::pumpUntil([&] { return (item = host.findTreeItem("Den PC")).has_value(); }, 30s);
        return item;
    }

    // Opens the dialog as the player's configure message does, runs `script`
    // on it, then presses "OK". False when the dialog never showed. With
    // `picture`, the dialog as it opened is saved for the README.
    bool configure(const std::function<void(HWND)>& script, bool picture = false) {
        bool seen = false;
        TimerProbe probe(host.mainWindow(), [&] {
            for (HWND dialog : threadWindows("#32770")) {
                if (windowText(dialog) != CAPTION) continue;
                seen = true;
                if (picture) saveDialogShot(dialog, "configuration");
                script(dialog);
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                return true;
            }
            return false;
        });
        EXPECT_EQ(plugin->message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host.mainWindow())), 1);
        return seen;
    }

    test::TempDir peerDir;
    std::unique_ptr<test::TestNode> peer;
};

TEST_F(ConfigDialogTest, OkRewritesAndRestartsOnlyAfterAChange) {
    // A name a user would give, for the picture (the fixture's is the test's).
    friendlyName = "Living Room";
    writeSettings({{"friendlyname", friendlyName}});
    start();
    startPeer();
    auto item = waitForPeerItem();
    ASSERT_TRUE(item) << "the peer never became a tree item";

    struct Case {
        const char* what;
        std::function<void(HWND)> edit;
        bool restarts;
    } cases[] = {
        {"nothing touched", [](HWND) {}, false},
        {"a box ticked and unticked",
         [](HWND d) {
             SendMessageA(GetDlgItem(d, 1011), BM_CLICK, 0, 0);
             SendMessageA(GetDlgItem(d, 1011), BM_CLICK, 0, 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        item = waitForPeerItem();
        ASSERT_TRUE(item);
        const std::string before = contentOf(ini);
        host.clearRecords();
        bool passwordBoxesEnabled = true;
        ASSERT_TRUE(configure([&](HWND d) {
            // passwordEnabled is off in the fixture's INI.
            passwordBoxesEnabled = IsWindowEnabled(GetDlgItem(d, 1035)) || IsWindowEnabled(GetDlgItem(d, 1037));
            c.edit(d);
        }, !c.restarts));
        EXPECT_FALSE(passwordBoxesEnabled);
        StandInHost::pumpFor(300ms);
        const auto events = host.events();
        if (!c.restarts) {
            EXPECT_EQ(contentOf(ini), before);
            EXPECT_EQ(countOf(events, "delete " + std::to_string(*item)), 0);
            continue;
        }
        // Every key, in order, after the fixture's friendly name.
        const std::string after = contentOf(ini);
        std::size_t at = 0;
        for (const char* key : {"friendlyname=", "selfInSuperList=0", "passwordEnabled=0", "password=",
                                "networkPassword=", "ignoreUnAuthorisedServers=0", "ignoreDuplicateRemoteItems=0",
                                "contact="}) {
            auto found = after.find(key, at);
            ASSERT_NE(found, std::string::npos) << key << " in\n" << after;
            at = found;
        }
        // Stopping forgets the peer once; it comes back after the restart.
        EXPECT_EQ(countOf(events, "delete " + std::to_string(*item)), 1);
        EXPECT_TRUE(waitForPeerItem()) << "the peer did not come back after the restart";
    }
}

TEST_F(ConfigDialogTest, AddedServerIsSavedAndReachedThenRemovedFromTheMenu) {
    // The peer holds the manual-server port, the plug-in takes the next one.
    startPeer();
    start();
    const std::string seeds = nodeFolder() + "\\seedips.dat";

    std::vector<std::string> rows;
    ASSERT_TRUE(configure([&](HWND d) {
        SetDlgItemTextA(d, 1032, "127.0.0.1");
        SendMessageA(GetDlgItem(d, 1033), BM_CLICK, 0, 0);
        rows = rowsOf(GetDlgItem(d, 1015));
        char left[64] = {};
        GetDlgItemTextA(d, 1032, left, sizeof left);
        EXPECT_STREQ(left, "");
        // An empty address adds nothing.
        SendMessageA(GetDlgItem(d, 1033), BM_CLICK, 0, 0);
        EXPECT_EQ(ListView_GetItemCount(GetDlgItem(d, 1015)), 1);
    }));
    EXPECT_EQ(rows, std::vector<std::string>{"127.0.0.1"});
    EXPECT_NE(contentOf(seeds).find("127.0.0.1"), std::string::npos) << contentOf(seeds);
    EXPECT_TRUE(waitForPeerItem()) << "the peer never became a tree item";

    bool menuSeen = false;
    ASSERT_TRUE(configure([&](HWND d) {
        HWND servers = GetDlgItem(d, 1015);
        rows = rowsOf(servers);
        ListView_SetItemState(servers, 0, LVIS_FOCUSED, LVIS_FOCUSED);
        MenuProbe menu(host.mainWindow(), 1);
        // Over the playlist list: the focused server row still counts.
        RECT r;
        GetWindowRect(GetDlgItem(d, 1016), &r);
        SendMessageA(d, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(d), MAKELPARAM(r.left + 5, r.top + 5));
        menuSeen = menu.seen();
        EXPECT_EQ(menu.items().size(), 1u);
        if (!menu.items().empty()) {
            EXPECT_EQ(menu.items()[0].text, "&Remove");
        }
        EXPECT_EQ(ListView_GetItemCount(servers), 0);
    }));
    EXPECT_EQ(rows, std::vector<std::string>{"127.0.0.1"});  // kept from the first visit
    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(contentOf(seeds).find("127.0.0.1"), std::string::npos) << contentOf(seeds);
}

}  // namespace
}  // namespace svx::wintest
