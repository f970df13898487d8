#pragma once
// The settings the configuration dialog edits, as read from and written to
// the player's INI file.
#include <string>

namespace svx {

struct ConfigForm {
    std::string friendlyname;
    bool selfInSuperList = false;
    bool passwordEnabled = false;
    std::string password;
    std::string networkPassword;
    bool ignoreUnAuthorisedServers = false;
    bool ignoreDuplicateRemoteItems = false;
    std::string contact;
};

// Absent keys read as empty texts and off; a number other than 0 is on.
ConfigForm readConfigForm(const std::string& iniPath);
// Writes all eight keys, switches as "1" or "0", in the order friendlyname,
// selfInSuperList, passwordEnabled, password, networkPassword,
// ignoreUnAuthorisedServers, ignoreDuplicateRemoteItems, contact. False when
// a key could not be written; the keys after it are still tried.
bool writeConfigForm(const ConfigForm& form, const std::string& iniPath);

}  // namespace svx
