// The small dialogs against real peers: a server's details, and the password
// prompt that a peer with a password raises when its list is fetched.
#include <windows.h>

#include <commctrl.h>

#include <map>

#include "DialogShot.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"
#include "ui/HostInterface.h"

namespace svx::wintest {
namespace {

constexpr int CMD_DETAILS = 100;

std::string itemText(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

class DialogsTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        start();
    }

    void TearDown() override {
        if (peer) peer->stop();
        StandInHost::pumpFor(100ms);
        peer.reset();
        PluginTest::TearDown();
    }

    // A peer with two tracks; the test waits until it is a tree item.
    int startPeer(const NodeSettings& settings, const test::TempDir& dir) {
        peer = std::make_unique<test::TestNode>(dir.path());
        peer->useSettings(settings);
        peer->library = {MediaItem{dir.write("music/1.mp3", "RIFF"), "So What", "Miles Davis", "Kind of Blue"},
                         MediaItem{dir.write("music/2.mp3", "RIFF"), "Waterloo", "Abba", "Waterloo"}};
        peer->start();
        std::optional<int> item;
        EXPECT_TRUE(StandInHost::pumpUntil([&] { return (item = host.findTreeItem(settings.friendlyname)).has_value(); },
                                           30s))
            << "the peer never became a tree item";
        return item.value_or(0);
    }

    std::unique_ptr<test::TestNode> peer;
};

TEST_F(DialogsTest, DetailsShowTheServerInTheirFields) {
    NodeSettings settings;
    settings.friendlyname = "Den PC";
    settings.trackcount = 1234;  // what the peer reports, whatever it shares
    test::TempDir dir;
    int item = startPeer(settings, dir);
    ASSERT_NE(item, 0);

    std::map<int, std::string> fields;
    TimerProbe probe(host.mainWindow(), [&] {
        for (HWND dialog : threadWindows("#32770")) {
            if (windowText(dialog) != "Server Details") continue;
            saveDialogShot(dialog, "server-details");
            for (int id : {1024, 1025, 1026, 1027, 1028, 1029}) fields[id] = itemText(dialog, id);
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        return false;
    });
    MenuProbe menu(host.mainWindow(), CMD_DETAILS);
    plugin->message(host::PM_TREE_CLICK, item, 0, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    ASSERT_TRUE(menu.seen());
    ASSERT_TRUE(probe.done()) << "no Server Details dialog";

    EXPECT_EQ(fields[1024], "Den PC");
    // The peer runs on this machine: a loopback or own address, two spaces,
    // then the reverse-lookup name in parentheses.
    const std::string& ip = fields[1025];
    auto open = ip.find("  (");
    ASSERT_NE(open, std::string::npos) << ip;
    EXPECT_EQ(ip.back(), ')') << ip;
    EXPECT_EQ(fields[1026], std::to_string(peer->selfRecord().port));
    EXPECT_EQ(fields[1027], "0.943");
    EXPECT_EQ(fields[1028], "1234");
    // ctime form: "Www Mmm dd hh:mm:ss yyyy" and a line feed.
    ASSERT_EQ(fields[1029].size(), 25u) << fields[1029];
    EXPECT_EQ(fields[1029].back(), '\n');
}

// A peer whose list needs a password: opening its view raises the prompt
// on the fetch worker; what is typed is used, and the list arrives.
TEST_F(DialogsTest, PasswordPromptTakesTheTypedPasswordOnOkAndEscape) {
    struct Case {
        const char* what;
        const char* contact;
        const char* owner;
        const char* password;  // differs per case: a stored one would not prompt
        int command;
    } cases[] = {
        {"OK with a contact", "ann@den", "ann@den", "sesame", IDOK},
        {"Escape without a contact", "", "Withheld", "open sesame", IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NodeSettings settings;
        settings.friendlyname = "Locked Den";
        settings.passwordEnabled = true;
        settings.password = c.password;
        settings.contact = c.contact;
        test::TempDir dir;
        int item = startPeer(settings, dir);
        ASSERT_NE(item, 0);

        std::string name, owner;
        HWND view = reinterpret_cast<HWND>(plugin->message(host::PM_VIEW_WANTED, item,
                                                           reinterpret_cast<std::intptr_t>(host.libraryWindow())));
        ASSERT_NE(view, nullptr);
        // The prompt belongs to the worker's thread, so it is found by caption.
        ASSERT_TRUE(StandInHost::pumpUntil(
            [&] {
                HWND prompt = FindWindowA("#32770", "Password not recognised");
                // Shown once its texts are in.
                if (!prompt || !IsWindowVisible(prompt)) return false;
                saveDialogShot(prompt, "password-prompt");
                name = itemText(prompt, 1038);
                owner = itemText(prompt, 1037);
                SetDlgItemTextA(prompt, 1035, c.password);
                PostMessageA(prompt, WM_COMMAND, c.command, 0);
                return true;
            },
            20s))
            << "no password prompt";
        EXPECT_EQ(name, "Locked Den");
        EXPECT_EQ(owner, c.owner);
        HWND list = GetDlgItem(view, 1031);
        EXPECT_TRUE(StandInHost::pumpUntil([&] { return ListView_GetItemCount(list) == 2; }, 20s))
            << "the list never arrived";
        DestroyWindow(view);
        peer->stop();
        StandInHost::pumpUntil([&] { return !host.findTreeItem("Locked Den").has_value(); }, 10s);
        peer.reset();
    }
}

}  // namespace
}  // namespace svx::wintest
