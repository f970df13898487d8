// The parts of profile access that both targets share: which entries may be
// written, and how an integer is read from a text.
#include "platform/Profile.h"

#include <cstdint>
#include <string_view>

#include "platform/ProfileBackend.h"

namespace svx {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view BLANKS = " \t";
    auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

bool hasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

int readProfileInt(const std::string& section, const std::string& key, int defaultValue,
                   const std::string& file) {
    // Through the text reader, so quotes and blanks go as they do for texts.
    std::string value = readProfileString(section, key, "", file);
    if (value.empty()) return defaultValue;
    // A present value that is not a number reads as 0. Digits past the range
    // wrap around, as the 32-bit arithmetic of the original reader did.
    std::string_view v = value;
    bool negative = false;
    if (v.front() == '-' || v.front() == '+') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10u + static_cast<std::uint32_t>(c - '0');
    }
    if (negative) n = 0u - n;
    return static_cast<int>(n);
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file) {
    // Refuse what could not be read back as the same section, key and value,
    // or would break the file's lines.
    std::string_view sec = trim(section), k = trim(key);
    if (sec.empty() || k.empty() || hasLineEnd(section) || hasLineEnd(key) || hasLineEnd(value)) return false;
    if (sec.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos ||
        k.front() == ';' || k.front() == '[')
        return false;
    return profile_backend::writeEntry(std::string(sec), std::string(k), value, file);
}

}  // namespace svx
