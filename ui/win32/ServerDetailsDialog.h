#pragma once
// The Server Details dialog of a server's tree item.
#include <windows.h>

#include "ui/TreeItemMap.h"

namespace svx::win32 {

class Plugin;

// Runs the dialog modally. It shows the address at once; the reverse lookup
// runs on the plug-in's keeper thread and its name fills in when it comes.
// An item no longer in `servers` shows empty fields. Window thread.
void showServerDetails(HINSTANCE instance, HWND owner, Plugin& plugin, const TreeItemMap& servers, int itemId);

}  // namespace svx::win32
