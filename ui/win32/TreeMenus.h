#pragma once
// The context menus of the plug-in's tree items. Window thread only.
#include <windows.h>

#include "data/NodeRecord.h"

namespace svx::win32 {

// Shows `menu` at the cursor, owned by `owner`, tracking the right button;
// the chosen command, 0 when none.
int chooseFromMenu(HMENU menu, HWND owner);
// Builds and shows the menu of a server item; the chosen command or 0.
int chooseFromServerMenu(const NodeRecord& server, HWND owner);

}  // namespace svx::win32
