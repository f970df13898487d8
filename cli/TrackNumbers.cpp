/*
 * Turns a peer's per-track info into the texts and order the command line uses, looking each item
 * up by the token of its play URL. trackInfoFor is the single lookup every other function goes
 * through. albumsOnSeveralDiscs decides for each album whether trackNumberText adds a disc prefix.
 * sortByTrackNumber ranks items by disc and track.
 */
#include "cli/TrackNumbers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "client/TrackInfoFetch.h"

namespace svx {

const TrackInfo* trackInfoFor(const TrackInfoMap& info, const MediaItem& item) {
    if (info.empty()) return nullptr;
    auto it = info.find(trackTokenOf(item.location));
    return it == info.end() ? nullptr : &it->second;
}

std::string lengthText(std::uint32_t durationMs) {
    if (durationMs == 0) return "";
    // Rounds to the nearest second: 59500 ms gives 59 + 1 = 60 s, shown as "1:00", while 499 ms
    // gives 0 s, shown as "0:00".
    std::uint32_t s = durationMs / 1000 + (durationMs % 1000 >= 500 ? 1 : 0);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
    return text;
}

std::string albumKey(const MediaItem& item) { return item.artist + '\n' + item.album; }

std::set<std::string> albumsOnSeveralDiscs(const ItemList& items, const TrackInfoMap& info) {
    std::map<std::string, std::set<std::uint16_t>> discs;
    for (const MediaItem& item : items)
        if (const TrackInfo* t = trackInfoFor(info, item); t && t->disc > 0) discs[albumKey(item)].insert(t->disc);
    std::set<std::string> several;
    for (const auto& [album, set] : discs)
        if (set.size() > 1 || *set.rbegin() > 1) several.insert(album);
    return several;
}

std::string trackNumberText(const TrackInfo& info, bool severalDiscs) {
    if (info.track == 0) return "";
    char text[16];
    // Disc 0 is printed as 1, so disc 0, track 7 gives "1-07".
    if (severalDiscs)
        std::snprintf(text, sizeof text, "%u-%02u", unsigned{std::max<std::uint16_t>(info.disc, 1)},
                      unsigned{info.track});
    else
        std::snprintf(text, sizeof text, "%02u", unsigned{info.track});
    return text;
}

void sortByTrackNumber(ItemList& items, const TrackInfoMap& info) {
    if (info.empty()) return;
    auto rank = [&](const MediaItem& item) {
        const TrackInfo* t = trackInfoFor(info, item);
        bool numbered = t && t->track > 0;
        // Numbered tracks rank first because false sorts before true, then by disc (0 counted as
        // 1), then by track. Every unnumbered item ranks (true, 0, 0), so the stable sort keeps
        // their relative order.
        return std::make_tuple(!numbered, numbered ? std::max<std::uint16_t>(t->disc, 1) : 0,
                               numbered ? t->track : 0);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const MediaItem& a, const MediaItem& b) { return rank(a) < rank(b); });
}

}  // namespace svx
