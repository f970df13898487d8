#pragma once
// The configuration dialog: the node's settings, its manual servers and its
// shared playlists.
#include <windows.h>

#include "PluginNode.h"

namespace svx::win32 {

// Runs the dialog modally, owned by `owner`. Settings are written and the
// node restarted on "OK", only when something was changed; server and
// playlist removals and additions take effect at once. Window thread.
void runConfigDialog(HINSTANCE instance, HWND owner, PluginNode& node);

}  // namespace svx::win32
