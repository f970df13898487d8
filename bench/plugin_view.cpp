// The plug-in's library view at scale, as a user meets it in the player:
// a peer sharing a very large list, the view opened on it, the window
// thread's answers while it fills, typing in the search box, and Play of
// every row. Runs the real ml_vorov.dll in the stand-in player, so only
// under scripts/wine-isolated (the peer multicasts its presence):
//
//   scripts/wine-isolated build-win32/tests/win32/player/plugin_view.exe [TRACKS]
//
// Prints the time from opening the view to its first rows and to every
// row shown, the longest the window thread took to answer a message
// meanwhile, each keystroke's time until the view showed its result (150 ms
// of that is the search box's quiet time), and Play of every row: its time
// and how much the working set grew while the player held the records.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FakePeer.h"
#include "ListBody.h"
#include "PluginFixture.h"
#include "client/DiscoveryDatagram.h"
#include "platform/Multicast.h"

namespace {

using namespace svx;
using namespace svx::wintest;
using Clock = std::chrono::steady_clock;

constexpr int SEARCH_BOX = 1006;
constexpr int LIST = 1031;
constexpr int PLAY = 1016;
constexpr int STATUS = 1001;
constexpr const char* PEER_NAME = "Big Shelf";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string textOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::size_t workingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Sends a message to the player's main window from another thread every
// few milliseconds and keeps the longest round trip: how long the window
// thread, busy with the view, leaves the player without an answer.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : window_(window) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                auto start = Clock::now();
                DWORD_PTR result = 0;
                SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
                const double took = msSince(start);
                double seen = longest_.load();
                while (took > seen && !longest_.compare_exchange_weak(seen, took)) {
                }
                Sleep(5);
            }
        });
    }
    ~AnswerProbe() {
        stop_.store(true);
        thread_.join();
    }
    double longestMs() const { return longest_.load(); }
    void reset() { longest_.store(0); }

private:
    HWND window_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf("plugin_view: %d tracks\n", tracks);
    InitCommonControls();

    bench::Body body = bench::makeBody(tracks);
    std::printf("list body %.1f MiB (text %.1f MiB)\n", mib(body.compressed.size()), mib(body.textSize));
    const std::string details = std::string("0.943:Big%20Shelf:") + std::to_string(tracks) + ":0:%20:0:";
    test::FakePeer peer([&](const std::string& line) {
        if (line.rfind("GET /details", 0) == 0)
            return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n" + details);
        if (line.rfind("GET /list", 0) == 0) return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n" + body.compressed);
        return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n");
    });

    // A player of our own with the plug-in in it, its node folder emptied.
    WinTempDir temp;
    const std::string ini = temp.file("player.ini");
    WritePrivateProfileStringA("SelvixShare", "friendlyname", "plugin_view", ini.c_str());
    // Every track shown, duplicates of artist and title included.
    WritePrivateProfileStringA("SelvixShare", "ignoreDuplicateRemoteItems", "1", ini.c_str());
    CreateDirectoryA(nodeFolder().c_str(), nullptr);
    for (const char* name : {"musiccache", "allowedfiles", "seedips.dat", "playlists.dat", "passwords"})
        DeleteFileA((nodeFolder() + "\\" + name).c_str());
    StandInHost host;
    host.setSettingsFile(ini);
    host.setKeepPlayedRows(false);  // the player's own copy is not ours to measure
    host.show();
    PluginLibrary plugin(pluginPath());
    plugin.attach(host);
    if (plugin.init() != 0) {
        std::printf("the plug-in did not start\n");
        return 1;
    }

    // The peer announces itself as a node does.
    const std::string presence = formatDatagram(DATAGRAM_PRESENCE, peer.port());
    if (!StandInHost::pumpUntil(
            [&] {
                sendMulticast(discoveryGroup(), DISCOVERY_PORT, 1, presence.data(), presence.size());
                return StandInHost::pumpUntil([&] { return host.findTreeItem(PEER_NAME).has_value(); },
                                              std::chrono::milliseconds(500));
            },
            std::chrono::seconds(30))) {
        std::printf("the peer never became a tree item\n");
        return 1;
    }
    const int item = *host.findTreeItem(PEER_NAME);

    // Open the view and watch it fill.
    AnswerProbe probe(host.mainWindow());
    StandInHost::pumpFor(std::chrono::milliseconds(200));
    probe.reset();
    auto opened = Clock::now();
    HWND view = reinterpret_cast<HWND>(
        plugin.message(host::PM_VIEW_WANTED, item, reinterpret_cast<std::intptr_t>(host.libraryWindow())));
    if (!view) {
        std::printf("no view\n");
        return 1;
    }
    RECT client;
    GetClientRect(host.libraryWindow(), &client);
    MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
    ShowWindow(view, SW_SHOW);
    HWND list = GetDlgItem(view, LIST);
    HWND status = GetDlgItem(view, STATUS);
    double firstMs = -1;
    const bool filled = StandInHost::pumpUntil(
        [&] {
            const int rows = ListView_GetItemCount(list);
            if (rows > 0 && firstMs < 0) firstMs = msSince(opened);
            return rows >= tracks && textOf(status).find("Still") == std::string::npos &&
                   textOf(status).find("Fetching") == std::string::npos;
        },
        std::chrono::seconds(120));
    const double allMs = msSince(opened);
    std::printf("view: first rows after %.0f ms, %s %d rows after %.0f ms; status \"%s\"\n", firstMs,
                filled ? "all" : "only", ListView_GetItemCount(list), allMs, textOf(status).c_str());
    std::printf("window thread: longest answer while filling %.0f ms\n", probe.longestMs());

    // Typing: each keystroke's time until the list shows its result.
    HWND search = GetDlgItem(view, SEARCH_BOX);
    StandInHost::pumpFor(std::chrono::milliseconds(100));
    probe.reset();
    double longestKey = 0;
    for (const char* text : {"m", "mo", "mot", "mo", "", "love", "love night", ""}) {
        const std::string before = textOf(status);
        auto typed = Clock::now();
        SetWindowTextA(search, text);
        StandInHost::pumpUntil([&] { return textOf(status) != before; }, std::chrono::seconds(10));
        const double took = msSince(typed);
        longestKey = std::max(longestKey, took);
        std::printf("search \"%s\": %.0f ms, %d rows (\"%s\")\n", text, took, ListView_GetItemCount(list),
                    textOf(status).c_str());
        StandInHost::pumpFor(std::chrono::milliseconds(300));  // a pause between words
    }
    std::printf("typing: the longest keystroke %.0f ms (150 ms of it the quiet time)\n", longestKey);
    // The window thread's share of it: the view worker finds the rows while
    // typing pauses, and the window thread only swaps them in.
    std::printf("window thread: longest answer while typing %.0f ms\n", probe.longestMs());

    // Sorting by a column header, as a click does.
    probe.reset();
    for (int column : {1, 1, 2, 0}) {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = LIST;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = column;
        auto cell = [&](int row) {
            char text[256] = {};
            ListView_GetItemText(list, row, column, text, sizeof text);
            return std::string(text);
        };
        const std::string firstBefore = cell(0), lastBefore = cell(ListView_GetItemCount(list) - 1);
        // The probe's message waiting since the loop above is answered first.
        StandInHost::pumpFor(std::chrono::milliseconds(100));
        probe.reset();
        auto clicked = Clock::now();
        SendMessageA(view, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&click));
        const double answered = msSince(clicked);
        // A large list is sorted by the view worker; the view shows it
        // sorted when the first or last row changes.
        StandInHost::pumpUntil(
            [&] { return cell(0) != firstBefore || cell(ListView_GetItemCount(list) - 1) != lastBefore; },
            std::chrono::seconds(30));
        std::printf("sort by column %d: the click answered in %.0f ms, shown sorted after %.0f ms; "
                    "the window thread's longest answer meanwhile %.0f ms\n",
                    column, answered, msSince(clicked), probe.longestMs());
    }

    // Play of every row (none selected).
    probe.reset();
    std::size_t peakDuringPlay = 0;
    host.onPlay = [&] { peakDuringPlay = workingSet(); };
    StandInHost::pumpFor(std::chrono::milliseconds(300));
    const std::size_t before = workingSet();
    auto pressed = Clock::now();
    SendMessageA(view, WM_COMMAND, MAKEWPARAM(PLAY, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(view, PLAY)));
    const double playMs = msSince(pressed);
    const std::size_t played = host.plays().empty() ? 0 : host.playedRowCount();
    const double extra = peakDuringPlay > before ? static_cast<double>(peakDuringPlay - before) : 0.0;
    std::printf("play all: %zu rows in %.0f ms; working set +%.1f MiB while the player held them "
                "(%.1f bytes a row; a record is %zu)\n",
                played, playMs, mib(static_cast<std::size_t>(extra)), played ? extra / static_cast<double>(played) : 0.0,
                sizeof(host::HostItemRecord));

    DestroyWindow(view);
    StandInHost::pumpFor(std::chrono::milliseconds(100));
    auto quitting = Clock::now();
    plugin.unload();
    std::printf("quit: %.0f ms\n", msSince(quitting));
    return filled ? 0 : 1;
}
