#pragma once
// The node's settings: the keys of the INI section "SelvixShare".
#include <cstdint>
#include <string>

namespace svx {

inline constexpr const char* SETTINGS_SECTION = "SelvixShare";

struct NodeSettings {
    std::string friendlyname;
    std::int32_t trackcount = 0;
    bool selfInSuperList = true;
    bool passwordEnabled = false;
    std::string password;
    std::string networkPassword;
    std::string contact;
    bool ignoreUnAuthorisedServers = false;
    bool ignoreDuplicateRemoteItems = true;
};

// Reads every key of the section from an INI file; absent keys read as the
// file defaults (empty texts, 0 for numbers and switches).
NodeSettings readSettingsFile(const std::string& iniPath);

}  // namespace svx
