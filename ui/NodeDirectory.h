#pragma once
// Where the plug-in keeps its node's data files: beside the player.
#include <string>

namespace svx {

// The player's folder followed by "\PLUGINS": the text of `executablePath`
// before its first "\winamp.exe" (exact bytes, case-sensitive). A path
// without it gives "C:\". Pure; any thread.
std::string nodeDirectoryFor(const std::string& executablePath);

}  // namespace svx
