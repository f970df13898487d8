/*
 * Moves the configuration dialog's settings between a ConfigForm and one section of an INI file
 * through the platform profile calls, texts as they are and switches as integers, each key read or
 * written on its own.
 */
#include "ui/ConfigForm.h"

#include "data/NodeSettings.h"
#include "platform/Profile.h"

namespace svx {

ConfigForm readConfigForm(const std::string& iniPath) {
    // The two readers fix the section and iniPath once, so each field below differs only in its
    // key; the defaults given here are what a missing key yields.
    auto text = [&](const char* key) { return readProfileString(SETTINGS_SECTION, key, "", iniPath); };
    auto on = [&](const char* key) { return readProfileInt(SETTINGS_SECTION, key, 0, iniPath) != 0; };
    ConfigForm form;
    form.selfInSuperList = on("selfInSuperList");
    form.friendlyname = text("friendlyname");
    form.passwordEnabled = on("passwordEnabled");
    form.password = text("password");
    form.networkPassword = text("networkPassword");
    form.ignoreUnAuthorisedServers = on("ignoreUnAuthorisedServers");
    form.ignoreDuplicateRemoteItems = on("ignoreDuplicateRemoteItems");
    form.contact = text("contact");
    return form;
}

bool writeConfigForm(const ConfigForm& form, const std::string& iniPath) {
    // The table fixes both the key names and the order in which they are written.
    const std::pair<const char*, std::string> keys[] = {
        {"friendlyname", form.friendlyname},
        {"selfInSuperList", form.selfInSuperList ? "1" : "0"},
        {"passwordEnabled", form.passwordEnabled ? "1" : "0"},
        {"password", form.password},
        {"networkPassword", form.networkPassword},
        {"ignoreUnAuthorisedServers", form.ignoreUnAuthorisedServers ? "1" : "0"},
        {"ignoreDuplicateRemoteItems", form.ignoreDuplicateRemoteItems ? "1" : "0"},
        {"contact", form.contact},
    };
    bool written = true;
    // No early return: a failed write only marks the result false while the loop goes on.
    for (const auto& [key, value] : keys)
        if (!writeProfileString(SETTINGS_SECTION, key, value, iniPath)) written = false;
    return written;
}

}  // namespace svx
