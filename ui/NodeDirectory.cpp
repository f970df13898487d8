/*
 * Derives the data folder from the executable path: "D:\Player\winamp.exe" gives
 * "D:\Player\PLUGINS".
 */
#include "ui/NodeDirectory.h"

namespace svx {

std::string nodeDirectoryFor(const std::string& executablePath) {
    auto at = executablePath.find("\\winamp.exe");
    if (at == std::string::npos) return "C:\\";
    return executablePath.substr(0, at) + "\\PLUGINS";
}

}  // namespace svx
