/*
 * Decides which folders a node shares and scans them. sharedFoldersInSettings walks the settings
 * text line by line, tracks whether the current section is the share section, and collects each
 * checked share value. takeSharedFoldersFromSettings uses it only when no folder came from the
 * command line, and turns read, format and value errors into CommandError. scanFolders runs
 * scanFolder on each folder and merges the results, so that each path appears once.
 */
#include "cli/SharedFolders.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "data/NodeSettings.h"
#include "cli/CommandError.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace svx {

namespace {


// Quotes are dropped only when both ends hold the same quote: "'/a b'" gives "/a b", while "\"/a'"
// and a lone quote are kept as they are.
std::string_view unquoted(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Sorts by key, then erases each element whose key equals the one before it. std::sort is not
// stable, so which of two equal-key elements survives is not fixed.
template <typename Vector>
void keepUnique(Vector& v, auto key) {
    std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    v.erase(std::unique(v.begin(), v.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
            v.end());
}

}  // namespace

std::vector<std::string> sharedFoldersInSettings(const std::string& text) {
    std::vector<std::string> folders;
    bool inSection = false;
    forEachSettingsLine(text, [&](std::size_t lineNumber, std::string_view line) {
        // Any other section, or a '[' line with no ']', turns collection off until the next
        // header.
        if (line.front() == '[') {
            auto close = line.find(']');
            inSection = close != std::string_view::npos &&
                        sameSettingsName(trimmedSettingsText(line.substr(1, close - 1)), SETTINGS_SECTION);
            return true;
        }
        auto eq = line.find('=');
        // Lines outside the section, lines without '=', and lines with another key are passed
        // over.
        if (!inSection || eq == std::string_view::npos ||
            !sameSettingsName(trimmedSettingsText(line.substr(0, eq)), SHARE_KEY))
            return true;
        std::string_view folder = unquoted(trimmedSettingsText(line.substr(eq + 1)));
        std::string where = "line " + std::to_string(lineNumber) + ": " + SHARE_KEY + "=";
        if (folder.empty()) throw std::invalid_argument(where + " names no folder");
        if (folder.front() != '/')
            throw std::invalid_argument(where + std::string(folder) + " is not an absolute path (start it with /)");
        folders.emplace_back(folder);
        return true;
    });
    return folders;
}

void takeSharedFoldersFromSettings(ServeOptions& o) {
    // Folders from the command line win; the settings file is then not read at all.
    if (!o.shareDirs.empty()) return;
    const std::string required = "--share DIR is required, or share=DIR lines in the settings file " + o.settingsFile;
    if (!fileExists(o.settingsFile)) throw std::invalid_argument(required);
    std::string text;
    try {
        text = readFile(o.settingsFile);
    } catch (const StreamError& e) {
        throw CommandError(std::string("cannot read the settings file: ") + e.what());
    }
    if (auto error = findSettingsError(text)) throw CommandError("settings file " + o.settingsFile + ": " + *error);
    try {
        o.shareDirs = sharedFoldersInSettings(text);
    } catch (const std::invalid_argument& e) {
        throw CommandError("settings file " + o.settingsFile + ", " + e.what());
    }
    // A readable file with no share lines is the same usage error as a missing file.
    if (o.shareDirs.empty()) throw std::invalid_argument(required);
}

FolderScan scanFolders(const std::vector<std::string>& dirs, const std::atomic<bool>* stop,
                       const FolderOpener& open) {
    // A single folder is returned exactly as scanFolder gives it, with no merging.
    if (dirs.size() == 1) return scanFolder(dirs.front(), stop, open);
    FolderScan all;
    for (const std::string& dir : dirs) {
        FolderScan one = scanFolder(dir, stop, open);
        all.rootFailed = all.rootFailed || one.rootFailed;
        std::move(one.failedFolders.begin(), one.failedFolders.end(), std::back_inserter(all.failedFolders));
        std::move(one.files.begin(), one.files.end(), std::back_inserter(all.files));
        std::move(one.skippedFolders.begin(), one.skippedFolders.end(), std::back_inserter(all.skippedFolders));
        std::move(one.unreadableFiles.begin(), one.unreadableFiles.end(), std::back_inserter(all.unreadableFiles));
        // A stop returns what has been gathered so far, without the de-duplication below.
        if (one.stopped) {
            all.stopped = true;
            return all;
        }
    }
    // A folder inside another one is walked twice; its files are listed once.
    keepUnique(all.files, [](const ScannedFile& f) -> const std::string& { return f.path; });
    keepUnique(all.skippedFolders, [](const std::string& s) -> const std::string& { return s; });
    keepUnique(all.unreadableFiles, [](const std::string& s) -> const std::string& { return s; });
    keepUnique(all.failedFolders, [](const std::string& s) -> const std::string& { return s; });
    return all;
}

std::string folderListText(const std::vector<std::string>& dirs) {
    std::string text;
    // A separator goes before every entry but the first: {"a","b"} gives "a, b".
    for (const std::string& d : dirs) text += (text.empty() ? "" : ", ") + d;
    return text;
}

}  // namespace svx
