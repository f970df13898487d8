/*
 * Fills a NodeSettings from one INI file through the platform profile readers, one lookup per key.
 */
#include "core/NodeSettings.h"

#include "platform/Profile.h"

namespace svx {

NodeSettings readSettingsFile(const std::string& ini) {
    auto text = [&](const char* key) { return readProfileString(SETTINGS_SECTION, key, "", ini); };
    auto number = [&](const char* key) { return readProfileInt(SETTINGS_SECTION, key, 0, ini); };
    NodeSettings s;
    s.friendlyname = text("friendlyname");
    s.password = text("password");
    s.contact = text("contact");
    s.networkPassword = text("networkPassword");
    s.trackcount = number("trackcount");
    // An absent key reads 0, so this switch and ignoreDuplicateRemoteItems come out false, not
    // their struct defaults of true.
    s.selfInSuperList = number("selfInSuperList") != 0;
    s.passwordEnabled = number("passwordEnabled") != 0;
    s.ignoreUnAuthorisedServers = number("ignoreUnAuthorisedServers") != 0;
    s.ignoreDuplicateRemoteItems = number("ignoreDuplicateRemoteItems") != 0;
    return s;
}

}  // namespace svx
