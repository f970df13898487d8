// Sharing a playlist by dropping on a tree item: the player's library items
// and an extended M3U file each become a playlist another node can fetch,
// the name dialog refuses an empty name and its Cancel stores nothing.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "DialogShot.h"
#include "ModalProbe.h"
#include "PluginFixture.h"
#include "TestKit.h"
#include "data/ListParser.h"
#include "data/Base64.h"
#include "ui/HostInterface.h"

namespace svx::wintest {
namespace {

// A file that cannot be opened yields an empty string, so a missing index reads as no playlists.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// {id, name} of each line of the plug-in's playlist index.
std::vector<std::pair<std::string, std::string>> sharedPlaylists() {
    // Each line is "id:name" with both halves base64; a trailing CR from CRLF line ends is
    // dropped, and lines without a colon are skipped.
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(contentOf(nodeFolder() + "\\playlists.dat"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        out.emplace_back(base64Decode(line.substr(0, colon)), base64Decode(line.substr(colon + 1)));
    }
    return out;
}

// Three small files in the temp folder are entered in the host database with titles Song A to Song
// C before the plug-in starts, so every drop can refer to real tracks.
class PlaylistImportTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        a = temp.write("a.mp3", "RIFF a");
        b = temp.write("b.mp3", "RIFF b");
        c = temp.write("c.mp3", "RIFF c");
        host.setDatabase({Track{a, "Song A", "Album", "Artist"}, Track{b, "Song B", "Album", "Artist"},
                          Track{c, "Song C", "Album", "Artist"}});
        start();
    }

    // Every drop targets the plug-in's root tree item; the second parameter carries the drop type
    // and the third points at its data.
    std::intptr_t drop(int type, const void* data) {
        return plugin->message(host::PM_TREE_DROP, rootId(), type, reinterpret_cast<std::intptr_t>(data));
    }

    // Drops while a probe answers the name dialog with `name`, or cancels
    // it when `name` is null. Returns the drop's answer.
    std::intptr_t dropNamed(int type, const void* data, const char* name) {
        // The probe runs inside the dialog's modal loop: it finds the name dialog by caption,
        // types into edit 1039 only when a name is given, and returns true to stop once it has
        // posted OK or Cancel.
        TimerProbe probe(host.mainWindow(), [&] {
            for (HWND dialog : threadWindows("#32770")) {
                if (windowText(dialog) != "Vorov Playlist") continue;
                if (name) SetDlgItemTextA(dialog, 1039, name);
                saveDialogShot(dialog, "vorov-playlist");
                PostMessageA(dialog, WM_COMMAND, name ? IDOK : IDCANCEL, 0);
                return true;
            }
            return false;
        });
        // The drop returns only after the modal name dialog has closed, so the probe has already
        // done its work by then.
        auto answer = drop(type, data);
        EXPECT_TRUE(probe.done()) << "no name dialog";
        return answer;
    }

    // The playlist is stored on the keeper thread, after the drop returns.
    void waitForPlaylists(std::size_t n) {
        // Pumps rather than sleeping, so the plug-in's window messages keep flowing while the
        // other thread writes the index.
        EXPECT_TRUE(StandInHost::pumpUntil([&] { return sharedPlaylists().size() == n; }, 15s))
            << sharedPlaylists().size() << " playlists, not " << n;
    }

    // The titles of a playlist as a peer fetches it.
    std::vector<std::string> fetchedTitles(const std::string& id) {
        // Sharing a playlist restarts the node, whose server may still be
        // starting when the configuration already lists the playlist.
        std::string answer;
        // A connection refused by a server that is still starting makes rawHttp throw, which here
        // just means "try again".
        EXPECT_TRUE(StandInHost::pumpUntil(
            [&] {
                try {
                    answer = test::rawHttp(9005, "GET /playlist?id=" + id + " HTTP/1.0\r\n\r\n");
                    return true;
                } catch (const std::exception&) {
                    return false;
                }
            },
            15s));
        // The body starts after the blank line that ends the headers, and is parsed as an item
        // list.
        auto bodyAt = answer.find("\r\n\r\n");
        EXPECT_NE(bodyAt, std::string::npos) << answer;
        EXPECT_NE(answer.find(" 200 "), std::string::npos) << answer.substr(0, 80);
        std::vector<std::string> titles;
        if (bodyAt == std::string::npos) return titles;
        for (const auto& item : parseItemList(answer.substr(bodyAt + 4), "")) titles.push_back(item.title);
        return titles;
    }

    // The node log with its line ends as LF.
    std::string log() {
        // With CRs removed, the log searches below can end their patterns with "\n".
        std::string text = contentOf(nodeFolder() + "\\svxshare.log");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    std::string a, b, c;
};

TEST_F(PlaylistImportTest, QueriesAreAnsweredByTypeAndLogged) {
    struct Case {
        int type;
        std::intptr_t answer;
    } cases[] = {{0, 1}, {1, 1}, {2, -1}};
    for (const auto& q : cases) {
        EXPECT_EQ(drop(q.type, nullptr), q.answer) << q.type;
        EXPECT_NE(log().find("Info - Drop Type : " + std::to_string(q.type) + "\n"), std::string::npos)
            << log();
    }
    // A type that is refused asks for no name, even with data.
    const char names[] = "x.m3u\0";
    EXPECT_EQ(drop(2, names), -1);
    EXPECT_TRUE(threadWindows("#32770").empty());
}

TEST_F(PlaylistImportTest, LibraryItemsAndAnM3uBecomePlaylistsPeersFetch) {
    ItemListBuffer items({Track{a, "Song A", "Album", "Artist"}, Track{c, "Song C", "Album", "Artist"}});
    EXPECT_EQ(dropNamed(0, items.list(), "From the library"), 1);
    waitForPlaylists(1);

    // The titles fetched later are the host's metadata, "Song B" and "Song C", not the "B" and "C"
    // of the EXTINF lines.
    host.setMetadata(b, "title", "Song B");
    host.setMetadata(c, "title", "Song C");
    const std::string m3u = temp.write("mix.m3u", "#EXTM3U\r\n#EXTINF:1,B\r\n" + b + "\r\n#EXTINF:1,C\r\n" + c + "\r\n");
    // A NUL-separated list ending in two NULs; the second file is never written and adds no
    // playlist, since exactly two playlists are expected below.
    const std::string names = m3u + std::string(1, '\0') + temp.file("ignored.m3u") + std::string(2, '\0');
    EXPECT_EQ(dropNamed(1, names.data(), "From a file"), 1);
    waitForPlaylists(2);

    auto playlists = sharedPlaylists();
    ASSERT_EQ(playlists.size(), 2u);
    // The index keeps playlists in the order they were stored.
    EXPECT_EQ(playlists[0].second, "From the library");
    EXPECT_EQ(playlists[1].second, "From a file");
    EXPECT_EQ(fetchedTitles(playlists[0].first), (std::vector<std::string>{"Song A", "Song C"}));
    EXPECT_EQ(fetchedTitles(playlists[1].first), (std::vector<std::string>{"Song B", "Song C"}));
}

TEST_F(PlaylistImportTest, CancelStoresNothingAndAnEmptyNameIsRefused) {
    ItemListBuffer items({Track{a, "Song A", "Album", "Artist"}});
    // Cancel still answers the drop with 1, but nothing reaches the index.
    EXPECT_EQ(dropNamed(0, items.list(), nullptr), 1);
    EXPECT_TRUE(sharedPlaylists().empty());

    // "OK" with no name: the notice, then the dialog is still there.
    int step = 0;
    bool noticeSeen = false, stayedOpen = false;
    TimerProbe probe(host.mainWindow(), [&] {
        for (HWND dialog : threadWindows("#32770")) {
            const std::string caption = windowText(dialog);
            if (step == 0 && caption == "Vorov Playlist") {
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                step = 1;
                return false;
            }
            if (step == 1 && caption == "Playlist Name") {
                noticeSeen = true;
                saveDialogShot(dialog, "playlist-name");
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
                step = 2;
                return false;
            }
        }
        if (step == 2) {
            for (HWND dialog : threadWindows("#32770")) {
                if (windowText(dialog) == "Playlist Name") return false;  // still closing
                if (windowText(dialog) != "Vorov Playlist") continue;
                stayedOpen = true;
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                return true;
            }
        }
        return false;
    });
    EXPECT_EQ(drop(0, items.list()), 1);
    EXPECT_TRUE(noticeSeen);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(sharedPlaylists().empty());
}

// The configuration dialog lists the shared playlists and removes one from
// its context menu, at once.
TEST_F(PlaylistImportTest, ASharedPlaylistIsRemovedFromTheConfiguration) {
    // Two playlists, stored one after the other, give "Older" and "Newer" in index order.
    ItemListBuffer first({Track{a, "Song A", "Album", "Artist"}});
    ItemListBuffer second({Track{b, "Song B", "Album", "Artist"}});
    EXPECT_EQ(dropNamed(0, first.list(), "Older"), 1);
    waitForPlaylists(1);
    EXPECT_EQ(dropNamed(0, second.list(), "Newer"), 1);
    waitForPlaylists(2);
    ASSERT_EQ(sharedPlaylists().size(), 2u);
    const std::string newerId = sharedPlaylists()[1].first;

    std::vector<std::string> shown, left;
    bool menuSeen = false;
    TimerProbe probe(host.mainWindow(), [&] {
        for (HWND dialog : threadWindows("#32770")) {
            if (windowText(dialog) != "Selvix Vorov Configuration") continue;
            HWND list = GetDlgItem(dialog, 1016);
            auto rows = [&] {
                std::vector<std::string> out;
                for (int i = 0; i < ListView_GetItemCount(list); ++i) {
                    char text[256] = {};
                    ListView_GetItemText(list, i, 0, text, sizeof text);
                    out.push_back(text);
                }
                return out;
            };
            if (!menuSeen) {
                shown = rows();
                // The list shows newest first, so row 0 is "Newer"; the menu probe chooses command
                // 1 on it.
                ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
                MenuProbe menu(host.mainWindow(), 1);
                RECT r;
                GetWindowRect(list, &r);
                SendMessageA(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list),
                             MAKELPARAM(r.left + 5, r.top + 5));
                menuSeen = menu.seen();
                // When no menu appeared this returns true and ends the probe, so the failure shows
                // up as menuSeen being false.
                return !menuSeen;
            }
            // The removal restarts the node on the keeper thread; the list
            // follows once it has.
            left = rows();
            // The list keeps both rows until the restart on the keeper thread finishes, so the
            // probe keeps polling until only one row is left.
            if (left.size() != 1) return false;
            PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            return true;
        }
        return false;
    });
    // PM_CONFIGURE opens the modal configuration dialog; the probe works inside its loop and
    // closes it with OK.
    plugin->message(host::PM_CONFIGURE, reinterpret_cast<std::intptr_t>(host.mainWindow()));
    ASSERT_TRUE(probe.done()) << "no configuration dialog";
    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(shown, (std::vector<std::string>{"Newer", "Older"}));  // newest first
    EXPECT_EQ(left, std::vector<std::string>{"Older"});
    waitForPlaylists(1);
    auto after = sharedPlaylists();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].second, "Older");
    // The remaining entry keeps its name, and its id differs from the removed playlist's id.
    EXPECT_NE(after[0].first, newerId);
}

TEST_F(PlaylistImportTest, AMissingM3uIsLoggedAndStoresNothing) {
    // The name list holds a single path that was never written, ended by two NULs.
    const std::string names = temp.file("gone.m3u") + std::string(2, '\0');
    // The drop is still accepted and named; the failure shows only in the log and the empty index.
    EXPECT_EQ(dropNamed(1, names.data(), "Gone"), 1);
    EXPECT_TRUE(sharedPlaylists().empty());
    EXPECT_NE(log().find("Error - Error processing m3u file : "), std::string::npos) << log();
}

}  // namespace
}  // namespace svx::wintest
