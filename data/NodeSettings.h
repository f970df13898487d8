#pragma once
// The node's settings: the keys of the INI section "SelvixShare".
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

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

// What makes a settings text unfit to be read and rewritten, for the user:
// a byte-order mark, NUL bytes, a line of the section that is neither a
// comment, blank nor "key=value", no section "SelvixShare" in a text that
// is not blank, or a switch of the section whose value is not 0 or 1 (the
// message names the key). nullopt when the text is fine. Pure; any thread.
std::optional<std::string> findSettingsError(const std::string& text);

// A line or name of a settings file without the spaces and tabs around it.
std::string_view trimmedSettingsText(std::string_view s);
// Section and key names compare without regard to ASCII case.
bool sameSettingsName(std::string_view a, std::string_view b);
// Hands `visit` each line of a settings text that is neither blank nor a
// comment (its first character is ";" or "#"), trimmed, with its number (from 1), as long as it returns true.
// Lines end with CR LF, CR or LF.
void forEachSettingsLine(const std::string& text,
                         const std::function<bool(std::size_t lineNumber, std::string_view line)>& visit);

// The switches of the section: keys whose value must be 0 or 1.
inline constexpr const char* SETTINGS_SWITCHES[] = {"selfInSuperList", "passwordEnabled",
                                                    "ignoreUnAuthorisedServers", "ignoreDuplicateRemoteItems",
                                                    "dlna"};

}  // namespace svx
