// The library view filling from a peer as a user sees it: the status line
// while the list comes, the rows shown, and Play of every row, against a
// scripted peer on loopback that announces itself as a node does.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "FakePeer.h"
#include "PluginFixture.h"
#include "client/DiscoveryDatagram.h"
#include "data/Compression.h"
#include "data/ListWriter.h"
#include "platform/Multicast.h"

namespace svx::wintest {
namespace {

constexpr int LIST = 1031;
constexpr int PLAY = 1016;
constexpr int STATUS = 1001;
constexpr int SEARCH = 1006;
constexpr const char* PEER = "Slow Shelf";

std::string textOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A list body of `tracks` entries titled "Song N" by "Band N%7".
std::string listBody(int tracks) {
    MemoryOutStream text;
    for (int i = 0; i < tracks; ++i)
        writeListEntry(text, "tok" + std::to_string(i) + ".mp3", "Song " + std::to_string(i),
                       "Band " + std::to_string(i % 7), "Album");
    text.flush();
    MemoryInStream in(text.take());
    MemoryOutStream out;
    compressStream(in, out, [](const std::string&) {});
    return out.take();
}

class ViewFillTest : public PluginTest {
protected:
    // A peer whose list comes `delayMs` after it is asked for.
    void startPeer(int tracks, int delayMs) {
        body = listBody(tracks);
        const std::string details = "0.943:Slow%20Shelf:" + std::to_string(tracks) + ":0:%20:0:";
        peer = std::make_unique<test::FakePeer>([this, details, delayMs](const std::string& line) {
            if (line.rfind("GET /details", 0) == 0) return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n" + details);
            if (line.rfind("GET /list", 0) == 0) {
                Sleep(static_cast<DWORD>(delayMs));
                return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n" + body);
            }
            return test::FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n");
        });
        const std::string presence = formatDatagram(DATAGRAM_PRESENCE, peer->port());
        ASSERT_TRUE(StandInHost::pumpUntil(
            [&] {
                sendMulticast(discoveryGroup(), DISCOVERY_PORT, 1, presence.data(), presence.size());
                return StandInHost::pumpUntil([&] { return host.findTreeItem(PEER).has_value(); }, 500ms);
            },
            30s))
            << "the peer never became a tree item";
    }

    HWND openView() { return PluginTest::openView(*host.findTreeItem(PEER)); }

    void TearDown() override {
        if (view) DestroyWindow(view);
        StandInHost::pumpFor(100ms);
        PluginTest::TearDown();
        peer.reset();
    }

    std::string body;
    std::unique_ptr<test::FakePeer> peer;
    HWND view = nullptr;
};

TEST_F(ViewFillTest, ARestoredSearchDoesNotReplaceTheFetchStatus) {
    // The search saved by the last view comes back while the list is still
    // on its way: the status must go on saying the list is coming.
    writeSettings({{"friendlyname", friendlyName}, {"lastfilter", "song"}});
    start();
    startPeer(30, 1500);
    view = openView();
    ASSERT_NE(view, nullptr);
    HWND status = GetDlgItem(view, STATUS);
    StandInHost::pumpFor(700ms);  // the search box's quiet time has passed; the list has not come
    EXPECT_EQ(textOf(status), "Fetching Tracklist...");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return ListView_GetItemCount(GetDlgItem(view, LIST)) == 30; }, 20s));
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return textOf(status).find("Fetching") == std::string::npos; }, 5s));
    EXPECT_EQ(textOf(status), "30 items [0:00:00]");
}

TEST_F(ViewFillTest, AListOfManyPiecesIsShownWholeAndPlayedWhole) {
    const int tracks = 150000;  // several pieces of the parser, several redisplays
    start();
    startPeer(tracks, 0);
    view = openView();
    ASSERT_NE(view, nullptr);
    HWND list = GetDlgItem(view, LIST);
    HWND status = GetDlgItem(view, STATUS);
    ASSERT_TRUE(StandInHost::pumpUntil(
        [&] { return ListView_GetItemCount(list) == tracks && textOf(status).find("Still") == std::string::npos; },
        60s))
        << textOf(status);
    EXPECT_EQ(textOf(status), std::to_string(tracks) + " items [0:00:00]");

    host.clearRecords();
    SendMessageA(view, WM_COMMAND, MAKEWPARAM(PLAY, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(view, PLAY)));
    ASSERT_EQ(host.plays().size(), 1u);
    const auto& rows = host.plays()[0].rows;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(tracks));
    // In the view's order (artist, then album, title), with whole play addresses.
    const std::string prefix = "http://127.0.0.1:" + std::to_string(peer->port()) + "/fetch?fn=tok";
    for (const Track& t : {rows.front(), rows[tracks / 2], rows.back()}) {
        ASSERT_TRUE(t.fileName.has_value());
        EXPECT_EQ(t.fileName->rfind(prefix, 0), 0u) << *t.fileName;
        EXPECT_EQ(t.album, "Album");
        EXPECT_FALSE(t.genre.has_value());
    }
    EXPECT_EQ(rows.front().artist, "Band 0");
    EXPECT_EQ(rows.back().artist, "Band 6");

    // A click on the title's header: too many rows to sort on the window
    // thread, so the list stays as it is until the view worker is done.
    auto cell = [&](int row, int column) {
        char text[256] = {};
        ListView_GetItemText(list, row, column, text, sizeof text);
        return std::string(text);
    };
    const std::string lastBefore = cell(tracks - 1, 1);
    NMLISTVIEW click{};
    click.hdr = {list, LIST, static_cast<UINT>(LVN_COLUMNCLICK)};
    click.iItem = -1;
    click.iSubItem = 1;
    SendMessageA(view, WM_NOTIFY, LIST, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(ListView_GetItemCount(list), tracks);
    EXPECT_NE(lastBefore, "Song 99999");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return cell(tracks - 1, 1) == "Song 99999"; }, 60s)) << cell(tracks - 1, 1);
    EXPECT_EQ(cell(0, 1), "Song 0");
    EXPECT_EQ(ListView_GetItemCount(list), tracks);
    EXPECT_EQ(textOf(status), std::to_string(tracks) + " items [0:00:00]");

    // Typing: the rows are found on the view worker while typing pauses,
    // and shown in the title order.
    SetDlgItemTextA(view, SEARCH, "\"song 14999\"");
    ASSERT_TRUE(StandInHost::pumpUntil([&] { return ListView_GetItemCount(list) == 11; }, 30s)) << textOf(status);
    EXPECT_EQ(cell(0, 1), "Song 14999");
    EXPECT_EQ(cell(10, 1), "Song 149999");
    EXPECT_EQ(textOf(status), "Found: 11 items [0:00:00]");
}

}  // namespace
}  // namespace svx::wintest
