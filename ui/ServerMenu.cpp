/*
 * Builds a server item's context menu as data and maps a chosen command back to what it asks for.
 * A playlist's command is CMD_FIRST_PLAYLIST plus its index in the record. serverMenuChoice
 * therefore reads the playlist from the record's current list by that same index.
 */
#include "ui/ServerMenu.h"

#include <algorithm>

namespace svx {

namespace {
constexpr const char* AUTHOR_CONTACT = "the Selvix Vorov developers <vorov@selvix.invalid>";
}

std::vector<MenuEntry> serverMenuEntries(const NodeRecord& server) {
    MenuEntry views{"&Playlists/Views", 0, {{"&All Music", CMD_ALL_MUSIC, {}}}};
    // A peer listing 500 playlists gets entries only for the first 200, with commands 201 to 400;
    // the rest cannot be chosen from the menu.
    const std::size_t shown = std::min<std::size_t>(server.playlists.size(), MAX_MENU_PLAYLISTS);
    for (std::size_t i = 0; i < shown; ++i) {
        std::string name = server.playlists[i].name.substr(0, MAX_MENU_NAME);
        // An empty text would read as a separator.
        if (name.empty()) name.push_back(' ');
        views.submenu.push_back({std::move(name), CMD_FIRST_PLAYLIST + static_cast<int>(i), {}});
    }
    // The empty MenuEntry is the separator, having no text, no command and no submenu.
    return {{"&Details", CMD_DETAILS, {}}, {"&Ban", CMD_BAN, {}}, {}, views};
}

ServerChoice serverMenuChoice(int command, const NodeRecord& server) {
    ServerChoice choice;
    if (command == CMD_DETAILS) {
        choice.kind = ServerChoice::SHOW_DETAILS;
    } else if (command == CMD_ALL_MUSIC) {
        choice.kind = ServerChoice::FETCH_ALL;
        choice.selectItemFirst = true;
    } else if (command > CMD_ALL_MUSIC && command <= CMD_LAST_PLAYLIST) {
        // A command past the playlists (the record changed under the menu)
        // still selects the item, as every view command does.
        choice.selectItemFirst = true;
        // For example, command 205 gives index 4. That index is checked against the record as it
        // is now, since it may hold fewer playlists than when the menu was built.
        auto index = static_cast<std::size_t>(command - CMD_FIRST_PLAYLIST);
        if (index < server.playlists.size()) {
            choice.kind = ServerChoice::FETCH_PLAYLIST;
            choice.playlistId = server.playlists[index].id;
        }
    }
    return choice;
}

std::string aboutText() {
    return std::string("SelvixShare Protocol v0.943\nWinamp Pugin v0.67\nAuthor: ") + AUTHOR_CONTACT;
}

}  // namespace svx
