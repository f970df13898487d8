// Quit ends cleanly and soon whatever is open or in flight: a password
// prompt on the worker's thread, a fetch waiting on a peer that never
// answers, a node restart on the keeper thread; and a view left open after
// quit no longer reaches the node.
#include <windows.h>

#include <commctrl.h>

#include "FakePeer.h"
#include "HostNet.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"

namespace svx::wintest {
namespace {

using Clock = std::chrono::steady_clock;

class QuitTest : public PluginTest {
protected:
    void TearDown() override {
        for (HWND v : views) DestroyWindow(v);
        if (peer) peer->stop();
        StandInHost::pumpFor(100ms);
        peer.reset();
        PluginTest::TearDown();
    }

    HWND openView(int item) {
        HWND v = reinterpret_cast<HWND>(
            plugin->message(host::PM_VIEW_WANTED, item, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
        if (v) views.push_back(v);
        return v;
    }

    // Quits and returns how long it took.
    Clock::duration timedQuit() {
        const auto before = Clock::now();
        plugin->quit();
        return Clock::now() - before;
    }

    std::optional<int> waitForItem(const std::string& name) {
        std::optional<int> item;
        StandInHost::pumpUntil([&] { return (item = host.findTreeItem(name)).has_value(); }, 30s);
        return item;
    }

    std::unique_ptr<test::TestNode> peer;
    std::vector<HWND> views;
};

TEST_F(QuitTest, QuitClosesAnOpenPasswordPromptAndStoresNothing) {
    start();
    test::TempDir dir;
    peer = std::make_unique<test::TestNode>(dir.path());
    NodeSettings settings;
    settings.friendlyname = "Locked Den";
    settings.passwordEnabled = true;
    settings.password = "sesame";
    peer->useSettings(settings);
    peer->library = {MediaItem{dir.write("music/1.mp3", "RIFF"), "So What", "Miles Davis", "Kind of Blue"}};
    peer->start();
    auto item = waitForItem("Locked Den");
    ASSERT_TRUE(item) << "the peer never became a tree item";
    ASSERT_NE(openView(*item), nullptr);
    ASSERT_TRUE(StandInHost::pumpUntil(
        [] {
            HWND prompt = FindWindowA("#32770", "Password not recognised");
            return prompt && IsWindowVisible(prompt);
        },
        20s))
        << "no password prompt";
    const int port = peer->selfRecord().port;

    EXPECT_LT(timedQuit(), 5s);
    EXPECT_EQ(FindWindowA("#32770", "Password not recognised"), nullptr);
    // The prompt closed by quit is no answer: nothing was stored for the peer.
    EXPECT_EQ(readFileBytes(nodeFolder() + "\\passwords").find(":" + std::to_string(port)), std::string::npos);
}

TEST_F(QuitTest, QuitEndsAFetchThatWaitsOnAPeer) {
    // A manual server (port 9005) that gives its details and then never
    // sends a byte of its list.
    std::atomic<int> listAsked{0};
    test::FakePeer silent(
        [&](const std::string& line) {
            if (line.rfind("GET /details", 0) == 0)
                return test::FakeReply::answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0.943:Slow%20Box:4:0:%20:0:");
            if (line.rfind("GET /list", 0) == 0) {
                ++listAsked;
                return test::FakeReply::silent();
            }
            return test::FakeReply::answer("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n");
        },
        9005);
    writeFileBytes(nodeFolder() + "\\seedips.dat", "127.0.0.1\r\n");
    start();
    auto item = waitForItem("Slow Box");
    ASSERT_TRUE(item) << "the manual server never became a tree item";
    ASSERT_NE(openView(*item), nullptr);
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return listAsked > 0; }, 15s)) << "the list was never asked for";
    StandInHost::pumpFor(200ms);

    EXPECT_LT(timedQuit(), 5s);
}

TEST_F(QuitTest, QuitWaitsForARestartInFlightAndLeavesNothingRunning) {
    loadFaultBuild();
    start();
    const int port = findNodePort(friendlyName);
    ASSERT_NE(port, 0);
    // The restart after "OK" runs on the keeper thread and takes its time.
    delayOperation("node.restart", 2000);
    TimerProbe probe(host.mainWindow(), [&] {
        for (HWND dialog : threadWindows("#32770")) {
            if (windowText(dialog) != "Selvix Vorov Configuration") continue;
            SendMessageA(GetDlgItem(dialog, 1011), BM_CLICK, 0, 0);
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            return true;
        }
        return false;
    });
    const auto asked = Clock::now();
    plugin->message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    ASSERT_TRUE(probe.done());
    EXPECT_LT(Clock::now() - asked, 1500ms) << "the window thread waited for the restart";

    const auto took = timedQuit();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(httpGet(port, "/details").status, -1) << "the node still answers after quit";
}

TEST_F(QuitTest, AViewLeftOpenAfterQuitOpensNoDialog) {
    start();
    HWND root = openView(rootId());
    ASSERT_NE(root, nullptr);
    plugin->quit();
    // "Config" once had a node to dereference here.
    SendMessageA(GetDlgItem(root, 1018), BM_CLICK, 0, 0);
    EXPECT_TRUE(threadWindows("#32770").empty() ||
                FindWindowA("#32770", "Selvix Vorov Configuration") == nullptr);
    EXPECT_EQ(plugin->message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host.mainWindow())), 0);
}

}  // namespace
}  // namespace svx::wintest
