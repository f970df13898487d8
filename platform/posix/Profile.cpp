// Profile access on POSIX: the file is read and rewritten here, with the
// semantics of the Windows profile functions.
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/ProfileBackend.h"
#include "platform/Stream.h"

namespace svx {

namespace {

// Serialises the read-modify-write of settings files within the process, so
// two threads writing different keys of one file both keep their key.
std::mutex writeMutex;

constexpr std::string_view BLANKS = " \t";
constexpr std::size_t TEXT_MAX = PROFILE_TEXT_BUFFER - 1;  // room for the terminating NUL

std::string_view trim(std::string_view s) {
    auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Lines without their ends; a line ends at CR LF, LF or CR.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// The name of a section header line ("[name]"), if the line is one.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    auto close = line.find(']');
    return trim(line.substr(0, close));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// The key and value of a "key=value" line; comments and lines without '='
// are not entries.
std::optional<Entry> entryOf(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == ';') return std::nullopt;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// The raw value of section/key, or nothing when the file, the section or
// the key is missing.
std::optional<std::string> lookUp(const std::string& section, const std::string& key,
                                  const std::string& file) {
    std::string text;
    try {
        text = readFile(file);
    } catch (const StreamError&) {
        return std::nullopt;
    }
    bool inSection = false;
    for (const auto& line : splitLines(text)) {
        if (auto name = sectionName(line)) {
            inSection = sameName(*name, trim(section));
            continue;
        }
        if (!inSection) continue;
        auto entry = entryOf(line);
        if (entry && sameName(entry->key, trim(key))) return std::string(entry->value);
    }
    return std::nullopt;
}

std::string cut(std::string_view s) { return std::string(s.substr(0, TEXT_MAX)); }

}  // namespace

std::string readProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& file) {
    auto value = lookUp(section, key, file);
    if (!value) {
        std::string_view d = defaultValue;
        auto last = d.find_last_not_of(' ');
        return cut(last == std::string_view::npos ? std::string_view() : d.substr(0, last + 1));
    }
    std::string_view v = *value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return cut(v);
}

bool profile_backend::writeEntry(const std::string& section, const std::string& key, const std::string& value,
                                 const std::string& file) {
    std::lock_guard lock(writeMutex);
    std::vector<std::string> lines;
    if (fileExists(file)) {
        try {
            lines = splitLines(readFile(file));
        } catch (const StreamError&) {
            return false;
        }
    }

    const std::string newLine = key + "=" + value;
    std::size_t i = 0;
    while (i < lines.size() && !(sectionName(lines[i]) && sameName(*sectionName(lines[i]), section))) ++i;
    if (i == lines.size()) {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(newLine);
    } else {
        std::size_t insertAt = i + 1;  // after the section's last non-blank line
        bool replaced = false;
        for (std::size_t j = i + 1; j < lines.size() && !sectionName(lines[j]); ++j) {
            auto entry = entryOf(lines[j]);
            if (entry && sameName(entry->key, key)) {
                lines[j] = newLine;
                replaced = true;
                break;
            }
            if (!trim(lines[j]).empty()) insertAt = j + 1;
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    }

    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    try {
        replaceFile(file, text);
    } catch (const StreamError&) {
        return false;
    }
    return true;
}

}  // namespace svx
