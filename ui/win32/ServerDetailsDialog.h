#pragma once
// The Server Details dialog of a server's tree item.
#include <windows.h>

#include "ui/TreeItemMap.h"

namespace svx::win32 {

// Runs the dialog modally. An item no longer in `servers` shows empty
// fields. Window thread.
void showServerDetails(HINSTANCE instance, HWND owner, const TreeItemMap& servers, int itemId);

}  // namespace svx::win32
