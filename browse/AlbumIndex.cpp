/*
 * Groups a BrowseList's rows into albums in one constructor pass, then answers album searches from
 * them. A track's key is its node, its folded album name (or its folded artist when that is empty)
 * and its cover. A first pass learns which names have a single cover, so tracks without a cover
 * can join it. A counting pass lays each album's rows out side by side in rows_, sorts them into
 * playing order and sums their lengths, years and artists, and order_ sorts the albums. matching
 * filters order_ by the rows BrowseList::matches keeps, and caches the last answer.
 */
#include "browse/AlbumIndex.h"

#include <algorithm>
#include <utility>

#include "browse/BrowseList.h"

namespace svx {

namespace {

constexpr char SEP = '\x1f';  // no folded text holds it

// Where a track goes within its album: by disc (none is the first), then
// by number (none after the numbered ones), then the list's order.
std::pair<std::uint32_t, std::uint32_t> placeOf(const TrackInfo* info, std::uint32_t row) {
    const std::uint32_t disc = info && info->disc ? info->disc : 1;
    const std::uint32_t track = info && info->track ? info->track : 0x10000;
    // Disc takes the bits from 17 up and track the 17 below, so pairs compare by disc, then track,
    // then row. Disc 2 track 5 gives 262149 and disc 1 track 3 gives 131075. A track with neither
    // gives 196608, which sorts after every numbered track of disc 1 (up to 65535) and before disc
    // 2.
    return {(disc << 17) | track, row};
}

}  // namespace

AlbumIndex::AlbumIndex(const BrowseList& list) : list_(list) {
    const std::size_t n = list.size();
    albumOfRow_.resize(n);
    // An album's name on a node (its artist's too when it has none); a
    // cover tells apart albums that share one, and a track without a cover
    // joins the album of the only cover its name has.
    auto baseKey = [&](std::size_t r) {
        const BrowseList::Row& row = list.row(r);
        std::string key = list.source(row.source).nodeKey;
        key += SEP;
        std::string_view album = list.foldedField(r, 2);
        key += album;
        if (album.empty()) {
            key += SEP;
            key += list.foldedField(r, 0);
        }
        return key;
    };
    struct Covers {
        std::string_view only;  // into a TrackInfo of the list
        bool several = false;
    };
    std::unordered_map<std::string, Covers> covers;
    for (std::size_t r = 0; r < n; ++r) {
        const TrackInfo* info = list.info(list.row(r));
        // Indexing makes an entry for every base key, including names none of whose tracks has a
        // cover.
        Covers& c = covers[baseKey(r)];
        if (!info || info->artKey.empty()) continue;
        // The first cover seen is kept, and any different one marks the name as shared by several
        // covers.
        if (c.only.empty()) c.only = info->artKey;
        else if (c.only != info->artKey) c.several = true;
    }
    std::unordered_map<std::string, std::uint32_t> groups;
    for (std::size_t r = 0; r < n; ++r) {
        const TrackInfo* info = list.info(list.row(r));
        std::string key = baseKey(r);
        const Covers& c = covers[key];
        // A track with its own cover joins that cover's album. One without joins the name's only
        // cover, or, when the name has several, an album of the coverless tracks (an empty cover
        // part).
        key += SEP;
        if (info && !info->artKey.empty()) key += info->artKey;
        else if (!c.several) key += c.only;
        // Album numbers follow the order in which keys first appear in the list, so albums_ grows
        // by one exactly when a key is new.
        auto [it, fresh] = groups.try_emplace(std::move(key), static_cast<std::uint32_t>(albums_.size()));
        if (fresh) albums_.emplace_back();
        albumOfRow_[r] = it->second;
        ++albums_[it->second].count;
    }
    covers.clear();
    ids_.resize(albums_.size());
    for (auto& [key, album] : groups) ids_[album] = key;
    groups.clear();
    // ids_ is not resized after this, so the views byId_ keeps into its strings stay valid.
    for (std::uint32_t a = 0; a < ids_.size(); ++a) byId_.emplace(ids_[a], a);

    // Each album's rows, then in playing order.
    std::uint32_t at = 0;
    // This is a counting sort. Each album's start is the sum of the counts before it, and count is
    // reset so it can serve as the fill cursor below; counts 3, 1, 2 give starts 0, 3, 4.
    for (Album& a : albums_) {
        a.first = at;
        at += a.count;
        a.count = 0;
    }
    rows_.resize(n);
    for (std::uint32_t r = 0; r < n; ++r) {
        Album& a = albums_[albumOfRow_[r]];
        rows_[a.first + a.count++] = r;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> place(n);
    for (std::uint32_t r = 0; r < n; ++r) place[r] = placeOf(list.info(list.row(r)), r);
    std::vector<std::string_view> sortArtist(albums_.size());
    for (std::size_t i = 0; i < albums_.size(); ++i) {
        Album& a = albums_[i];
        std::uint32_t* first = rows_.data() + a.first;
        std::sort(first, first + a.count, [&](std::uint32_t x, std::uint32_t y) { return place[x] < place[y]; });
        // The first track in playing order gives the artist the others are compared with; every
        // album holds at least one row, so first[0] exists.
        const std::string_view artist = list.foldedField(first[0], 0);
        for (std::uint32_t k = 0; k < a.count; ++k) {
            const TrackInfo* info = list.info(list.row(first[k]));
            if (info && info->durationMs) a.durationMs += info->durationMs;
            else ++a.unknownLengths;
            if (info && info->year && !a.year) a.year = info->year;
            if (list.foldedField(first[k], 0) != artist) a.variousArtists = true;
        }
        sortArtist[i] = a.variousArtists ? std::string_view("various artists") : artist;
    }
    order_.resize(albums_.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Ties on artist and album name fall back to the id, which is unique to each album, so the
    // order does not depend on the map's iteration order.
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (int c = sortArtist[x].compare(sortArtist[y]); c != 0) return c < 0;
        const std::string_view ax = list.foldedField(rows_[albums_[x].first], 2);
        const std::string_view ay = list.foldedField(rows_[albums_[y].first], 2);
        if (int c = ax.compare(ay); c != 0) return c < 0;
        return ids_[x] < ids_[y];
    });
}

std::size_t AlbumIndex::find(std::string_view id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? albums_.size() : it->second;
}

std::shared_ptr<const std::vector<std::uint32_t>> AlbumIndex::matching(std::string_view search) const {
    std::lock_guard lock(mutex_);
    // A repeated search hands back the same shared vector, and a caller keeps its copy alive even
    // after a new search replaces lastFound_.
    if (lastFound_ && lastSearch_ == search) return lastFound_;
    auto found = std::make_shared<std::vector<std::uint32_t>>();
    auto rows = list_.matches(search, BrowseColumn::NONE, false);
    // When every row matches, every album does too, so order_ is copied without flagging.
    if (rows->size() == list_.size()) {
        *found = order_;
    } else {
        std::vector<char> hit(albums_.size());
        for (std::uint32_t r : *rows) hit[albumOfRow_[r]] = 1;
        for (std::uint32_t a : order_)
            if (hit[a]) found->push_back(a);
    }
    lastSearch_.assign(search);
    lastFound_ = found;
    return found;
}

// mutex_ is left alone here. matching takes mutex_ and then the list's lock inside list_.matches,
// so taking mutex_ while the list's lock is held would take the two locks in the opposite order.
std::size_t AlbumIndex::bytesHeld() const {
    // Only what never changes: the caller may hold the list's lock.
    std::size_t bytes = albums_.capacity() * sizeof(Album) +
                        (rows_.capacity() + albumOfRow_.capacity() + order_.capacity()) * sizeof(std::uint32_t);
    // The 32 bytes per id are a fixed allowance beyond the string's own size.
    for (const std::string& id : ids_) bytes += sizeof(std::string) + id.capacity() + 32;
    return bytes;
}

}  // namespace svx
