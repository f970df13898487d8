// A settings (INI) file as the host or a user left it. The first input line
// is a value written into it, the rest is the file.
#include "data/NodeSettings.h"
#include "fuzz/FuzzKit.h"
#include "platform/Profile.h"

using namespace svx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::asText(data, size);
    std::size_t lineEnd = std::min(input.find('\n'), input.size());
    std::string value(input.substr(0, lineEnd));
    std::string ini = fuzz::writeScratch("settings.ini", input.substr(std::min(lineEnd + 1, input.size())));

    FUZZ_CHECK(readSettingsFile(ini).friendlyname.size() < PROFILE_TEXT_BUFFER);
    std::string other = readProfileString(SETTINGS_SECTION, "friendlyname", "", ini);

    if (writeProfileString(SETTINGS_SECTION, "fuzzkey", value, ini)) {
        // Read back as a profile reader presents any value: without the
        // blanks around it or a pair of quotes, cut to the text buffer.
        std::string_view expected = value;
        expected.remove_prefix(std::min(expected.find_first_not_of(" \t"), expected.size()));
        expected.remove_suffix(expected.size() - (expected.find_last_not_of(" \t") + 1));
        if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
            expected.back() == expected.front())
            expected = expected.substr(1, expected.size() - 2);
        std::string back = readProfileString(SETTINGS_SECTION, "fuzzkey", "", ini);
        FUZZ_CHECK(back == expected.substr(0, PROFILE_TEXT_BUFFER - 1));
    }
    // Writing one key keeps every other.
    FUZZ_CHECK(readProfileString(SETTINGS_SECTION, "friendlyname", "", ini) == other);
    return 0;
}
