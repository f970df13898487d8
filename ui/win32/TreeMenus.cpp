/*
 * Turns a server item's menu entries into a Win32 popup menu, shows it at the cursor and hands
 * back the chosen command. buildMenu recurses into sub-menus. chooseFromMenu asks for the choice
 * as its return value through TPM_RETURNCMD rather than as a WM_COMMAND. chooseFromServerMenu
 * destroys the whole tree afterwards.
 */
#include "TreeMenus.h"

#include <vector>

#include "ui/ServerMenu.h"

namespace svx::win32 {

namespace {

HMENU buildMenu(const std::vector<MenuEntry>& entries) {
    HMENU menu = CreatePopupMenu();
    for (const MenuEntry& e : entries) {
        // Each sub-menu handle is passed as its item's id, so the parent holds it and the one
        // DestroyMenu of the top menu frees it.
        if (e.isSeparator())
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        else if (!e.submenu.empty())
            AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(buildMenu(e.submenu)), e.text.c_str());
        else
            AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(e.command), e.text.c_str());
    }
    return menu;
}

}  // namespace

int chooseFromMenu(HMENU menu, HWND owner) {
    // A null menu, as when CreatePopupMenu fails, counts as no choice.
    if (!menu) return 0;
    POINT at{};
    GetCursorPos(&at);
    // With TPM_RETURNCMD a dismissed menu returns 0, and TPM_NONOTIFY keeps the owner from getting
    // the menu's notifications.
    return static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                           owner, nullptr));
}

int chooseFromServerMenu(const NodeRecord& server, HWND owner) {
    HMENU menu = buildMenu(serverMenuEntries(server));
    int command = chooseFromMenu(menu, owner);
    DestroyMenu(menu);  // sub-menus go with it
    return command;
}

}  // namespace svx::win32
