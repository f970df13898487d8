#pragma once
// Sharing what the user drops on one of the plug-in's tree items: the
// player's library items, or an extended M3U file, as a named playlist.
#include <cstdint>

#include "PluginNode.h"

namespace svx::win32 {

// The answer to the player's drop message: -1 refuses, 1 accepts. `data`
// is null when the player only asks. The playlist is stored on the
// plug-in's keeper thread, after this returns. Window thread.
class Plugin;
std::intptr_t dropOnTreeItem(Plugin& plugin, PluginNode& node, int type, const void* data);

}  // namespace svx::win32
