#pragma once
// Sharing what the user drops on one of the plug-in's tree items: the
// player's library items, or an extended M3U file, as a named playlist.
#include <cstdint>

#include "PluginNode.h"

namespace svx::win32 {

// The answer to the player's drop message: -1 refuses, 1 accepts. `data`
// is null when the player only asks. Window thread.
std::intptr_t dropOnTreeItem(PluginNode& node, int type, const void* data);

}  // namespace svx::win32
