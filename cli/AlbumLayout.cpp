#include "cli/AlbumLayout.h"

#include <cstdio>
#include <map>
#include <set>

#include "cli/PlayUrl.h"
#include "cli/TrackNumbers.h"
#include "search/FoldedText.h"

namespace svx {

namespace {

constexpr std::size_t MAX_PART = 200;

// One path part: UTF-8, no separator, not hidden, not "." or "..", short enough.
std::string pathPart(const std::string& text, const char* ifEmpty) {
    std::string part = safeFileName(displayText(text));
    if (part.size() > MAX_PART) {
        std::size_t cut = MAX_PART;
        while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
        part.resize(cut);
    }
    // Blanks alone make folders that are hard to see and to type.
    if (part.find_first_not_of(' ') == std::string::npos) return ifEmpty;
    return part;
}

std::string extensionOf(const MediaItem& item) {
    std::string token;
    if (auto url = parsePlayUrl(item.location)) token = fetchTokenOf(*url);
    auto dot = token.rfind('.');
    std::string extension = dot == std::string::npos ? "" : token.substr(dot);
    // An extension is a short word of letters and digits: anything else is
    // part of a name.
    if (extension.size() > 10) return "";
    for (std::size_t i = 1; i < extension.size(); ++i) {
        const char c = extension[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
    }
    return extension;
}

// The file token without its extension: the name of a track without a title.
std::string tokenStem(const MediaItem& item) {
    std::string token;
    if (auto url = parsePlayUrl(item.location)) token = fetchTokenOf(*url);
    return token.substr(0, token.rfind('.'));
}

}  // namespace

std::vector<std::string> albumLayoutPaths(const ItemList& items, const TrackInfoMap& info) {
    std::vector<std::string> paths;
    paths.reserve(items.size());
    auto folderOf = [](const MediaItem& item) {
        return pathPart(item.artist, "Unknown Artist") + "/" + pathPart(item.album, "Unknown Album");
    };
    // The folders whose every track has a number, and those of several discs.
    std::map<std::string, bool> allNumbered;
    std::map<std::string, std::set<unsigned>> discs;
    for (const MediaItem& item : items) {
        const std::string folder = folderOf(item);
        const TrackInfo* t = trackInfoFor(info, item);
        auto it = allNumbered.emplace(folder, true).first;
        if (!t || t->track == 0) it->second = false;
        if (t && t->disc > 0) discs[folder].insert(t->disc);
    }
    std::map<std::string, int> placeInAlbum;  // "artist/album" -> tracks so far
    std::set<std::string> taken;
    for (const MediaItem& item : items) {
        const std::string folder = folderOf(item);
        const int place = ++placeInAlbum[folder];
        std::string number;
        if (allNumbered[folder]) {
            const auto& d = discs[folder];
            number = trackNumberText(*trackInfoFor(info, item), d.size() > 1 || (!d.empty() && *d.rbegin() > 1)) + " ";
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%02d ", place);
            number = text;
        }
        const std::string title = item.title.empty() ? pathPart(tokenStem(item), "Track") : pathPart(item.title, "Track");
        std::string path = folder + "/" + number + title + extensionOf(item);
        // Texts that differ only where names cannot (a '/' against a '_')
        // would land on one file.
        for (int again = 2; !taken.insert(path).second; ++again)
            path = folder + "/" + number + title + " (" + std::to_string(again) + ")" + extensionOf(item);
        paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace svx
