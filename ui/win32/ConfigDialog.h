#pragma once
// The configuration dialog: the node's settings, its manual servers and its
// shared playlists.
#include <windows.h>

#include "PluginNode.h"

namespace svx::win32 {

class Plugin;

// Runs the dialog modally, owned by `owner`. Settings are written on "OK",
// only when something was changed, and the node restarted on the plug-in's
// keeper thread; server and playlist removals and additions take effect at
// once (a playlist's on the keeper thread). Window thread.
void runConfigDialog(HINSTANCE instance, HWND owner, PluginNode& node, Plugin& plugin);

}  // namespace svx::win32
