#pragma once
// The context menus of the plug-in's tree items as data: what a right click
// offers, and what a chosen command asks for. The window code only draws
// the entries and carries out the choice. Pure; any thread.
#include <cstddef>
#include <string>
#include <vector>

#include "data/NodeRecord.h"

namespace svx {

// Root item menu (resource 102, first sub-menu).
inline constexpr int CMD_ABOUT = 40002;
inline constexpr int CMD_CONFIGURE = 40003;
// Server item menu, built at run time.
inline constexpr int CMD_DETAILS = 100;
inline constexpr int CMD_BAN = 101;
inline constexpr int CMD_ALL_MUSIC = 200;
inline constexpr int CMD_FIRST_PLAYLIST = 201;  // + the playlist's index
// A peer decides how many playlists it lists; the menu shows the first 200,
// so their commands stay in 201..400, clear of every other command.
inline constexpr int MAX_MENU_PLAYLISTS = 200;
inline constexpr int CMD_LAST_PLAYLIST = CMD_FIRST_PLAYLIST + MAX_MENU_PLAYLISTS - 1;
// A playlist's name as an entry: at most this many bytes of it.
inline constexpr std::size_t MAX_MENU_NAME = 255;

struct MenuEntry {
    std::string text;  // empty for a separator
    int command = 0;   // 0 for a separator or a sub-menu
    std::vector<MenuEntry> submenu;
    bool isSeparator() const { return text.empty() && command == 0 && submenu.empty(); }
};

// "&Details", "&Ban", a separator, and "&Playlists/Views" holding
// "&All Music" and one entry per shared playlist of the server (the first
// MAX_MENU_PLAYLISTS, names cut at MAX_MENU_NAME bytes).
std::vector<MenuEntry> serverMenuEntries(const NodeRecord& server);

// What a command of the server menu asks for.
struct ServerChoice {
    enum Kind { NOTHING, SHOW_DETAILS, FETCH_ALL, FETCH_PLAYLIST };
    Kind kind = NOTHING;
    bool selectItemFirst = false;  // select the tree item so the player opens its view
    std::string playlistId;       // for FETCH_PLAYLIST
};
ServerChoice serverMenuChoice(int command, const NodeRecord& server);

// The About box of the root menu.
inline constexpr const char* ABOUT_CAPTION = "About SelvixShare";
std::string aboutText();

}  // namespace svx
