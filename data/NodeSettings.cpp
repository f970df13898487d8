/*
 * Reads the node's settings from an INI file, and checks a settings text before it is used.
 * readSettingsFile reads each key through the profile functions. findSettingsError first rejects
 * whole-text problems, then walks the lines through forEachSettingsLine. That walk uses
 * trimmedSettingsText and sameSettingsName, stops at the first bad line and reports only that one.
 */
#include "data/NodeSettings.h"

#include <algorithm>
#include <string_view>

#include "platform/Profile.h"

namespace svx {

NodeSettings readSettingsFile(const std::string& ini) {
    // Absent keys give "" or 0, so absent switches come out false, even for selfInSuperList and
    // ignoreDuplicateRemoteItems, whose struct defaults are true.
    auto text = [&](const char* key) { return readProfileString(SETTINGS_SECTION, key, "", ini); };
    auto number = [&](const char* key) { return readProfileInt(SETTINGS_SECTION, key, 0, ini); };
    NodeSettings s;
    s.friendlyname = text("friendlyname");
    s.password = text("password");
    s.contact = text("contact");
    s.networkPassword = text("networkPassword");
    s.trackcount = number("trackcount");
    s.selfInSuperList = number("selfInSuperList") != 0;
    s.passwordEnabled = number("passwordEnabled") != 0;
    s.ignoreUnAuthorisedServers = number("ignoreUnAuthorisedServers") != 0;
    s.ignoreDuplicateRemoteItems = number("ignoreDuplicateRemoteItems") != 0;
    return s;
}

}  // namespace svx

namespace svx {

// Trims only spaces and tabs. Example: "  ab \t" gives first 2, last 3, so substr(2, 2) is "ab".
// An all-blank text gives an empty view.
std::string_view trimmedSettingsText(std::string_view s) {
    auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Only A–Z fold; bytes of 0x80 and above must match exactly. The size check comes first, so
// std::equal never reads past b.
bool sameSettingsName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

void forEachSettingsLine(const std::string& text,
                         const std::function<bool(std::size_t lineNumber, std::string_view line)>& visit) {
    std::size_t lineNumber = 0, start = 0;
    // A trailing line break yields no extra empty line, since the loop ends once start reaches the
    // size.
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trimmedSettingsText(std::string_view(text).substr(start, end - start));
        // The count rises before blank and comment lines are skipped, so the numbers reported
        // match the lines of the file.
        ++lineNumber;
        // CR LF is one break and a lone CR or LF is one too. Example: in "a\r\nb", end is 1,
        // text[1] is CR and text[2] is LF, so start jumps to 3.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (!visit(lineNumber, line)) return;
    }
}

std::optional<std::string> findSettingsError(const std::string& text) {
    // rfind starting at 0 can only match at position 0, so this is a prefix test.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        return std::string("it starts with a byte-order mark (save it as plain text without one)");
    if (text.find('\0') != std::string::npos) return std::string("it holds NUL bytes: not a settings file");
    // blank stays true when every line is blank or a comment; such a text needs no section.
    bool blank = true, inSection = false, sawSection = false;
    std::optional<std::string> error;
    forEachSettingsLine(text, [&](std::size_t lineNumber, std::string_view line) {
        blank = false;
        const std::string notALine =
            "line " + std::to_string(lineNumber) + " is not a section header, a comment or key=value";
        // The name is what lies between '[' and the first ']', trimmed; anything after ']' is
        // ignored. Each header sets inSection anew, so a later foreign section ends ours.
        if (line.front() == '[') {
            auto close = line.find(']');
            if (close == std::string_view::npos) {
                error = notALine;
                return false;
            }
            inSection = sameSettingsName(trimmedSettingsText(line.substr(1, close - 1)), SETTINGS_SECTION);
            sawSection = sawSection || inSection;
            return true;
        }
        // Other programs' sections are theirs: only ours must read as entries.
        if (!inSection) return true;
        // The split is at the first '=', so a value may itself hold '='.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = notALine;
            return false;
        }
        std::string_view key = trimmedSettingsText(line.substr(0, eq)), value = trimmedSettingsText(line.substr(eq + 1));
        for (const char* name : SETTINGS_SWITCHES) {
            // Keys match without regard to case, but the trimmed value must be exactly "0" or "1";
            // "01" or "true" is refused.
            if (sameSettingsName(key, name) && value != "0" && value != "1") {
                error = std::string(name) + "=" + std::string(value) + " is not a switch value: write 0 or 1";
                return false;
            }
        }
        return true;
    });
    if (error) return error;
    // Lines outside our section are never checked. A text that has lines but never names our
    // section fails here.
    if (!blank && !sawSection) return std::string("it has no [") + SETTINGS_SECTION + "] section";
    return std::nullopt;
}

}  // namespace svx
