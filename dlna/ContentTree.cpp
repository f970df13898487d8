/*
 * Maps object ids onto the lists a TreeSource provides and answers Browse and Search with pages of
 * DIDL. An id is parsed into a Scope: the root, All nodes ("A") or a node ("N" plus key,
 * optionally "/p/" plus a playlist), followed by artist, album, track or item parts. Artist and
 * album groups come from a Catalog built once per list by sorting row numbers. Up to eight
 * catalogs are kept, newest first, and the last search's matching rows are kept so paging does not
 * search again. Both caches are guarded by mutex_, while catalogs are built outside it.
 */
#include "dlna/ContentTree.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "dlna/Didl.h"
#include "dlna/MediaServerHooks.h"
#include "dlna/SearchCriteria.h"
#include "browse/PeerStream.h"

namespace svx {

namespace {

// Catalogs kept, most recently used first; adding a ninth drops the one found longest ago.
constexpr std::size_t KEPT_CATALOGS = 8;
constexpr std::string_view ALL_NODES_TITLE = "All nodes";

// Splits on every slash and keeps empty parts, so "A//t" gives "A", "" and "t", and a trailing
// slash leaves an empty last part. The result is never empty.
std::vector<std::string_view> splitPath(std::string_view id) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t slash = id.find('/');
        parts.push_back(id.substr(0, slash));
        if (slash == std::string_view::npos) break;
        id.remove_prefix(slash + 1);
    }
    return parts;
}

bool readNumber(std::string_view s, std::uint32_t& out) {
    // Leading zeros are refused, so each group or row has a single id text: "07" fails while "0"
    // and "7" pass. from_chars into uint32_t also fails on values that overflow.
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Reads a comma-separated SortCriteria into one key. The first recognised field wins with its
// sign, and no sign means ascending. Unknown fields made of allowed characters are ignored, and
// any other character makes the whole key not ok. So "+upnp:genre,-dc:title" gives TITLE
// descending, while "dc:title;x" is rejected.
SortKey parseSortCriteria(std::string_view text) {
    SortKey key;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (part.empty()) continue;
        bool descending = false;
        if (part[0] == '+' || part[0] == '-') {
            descending = part[0] == '-';
            part.remove_prefix(1);
        }
        for (char c : part) {
            bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                        c == '@' || c == '_' || c == '.' || c == '-';
            if (!fine) {
                key.ok = false;
                return key;
            }
        }
        // Later recognised fields still have their characters checked, but they cannot replace the
        // first one.
        if (key.column != BrowseColumn::NONE) continue;
        BrowseColumn column = part == "dc:title"                                 ? BrowseColumn::TITLE
                              : part == "upnp:artist" || part == "dc:creator" ? BrowseColumn::ARTIST
                              : part == "upnp:album"                             ? BrowseColumn::ALBUM
                                                                                 : BrowseColumn::NONE;
        if (column != BrowseColumn::NONE) {
            key.column = column;
            key.descending = descending;
        }
    }
    return key;
}

namespace {

// What is known of a row's track: what came with its list, else what the
// source keeps.
const TrackInfo* infoOf(TreeSource& source, const BrowseList& l, const BrowseList::Row& row) {
    if (const TrackInfo* info = l.info(row)) return info;
    return source.trackInfo(l.source(row.source).nodeKey, l.track(row).token);
}

}  // namespace

// Groups of a list: its rows by artist, album and track, and by album.
struct ContentTree::Catalog {
    struct Range {
        std::uint32_t begin = 0, end = 0;
        std::uint32_t named = 0;  // the row whose text names the group: its first in the list
        std::size_t size() const { return end - begin; }
    };
    std::shared_ptr<const BrowseList> list;
    // byArtist orders rows by folded field 0, then field 2, then track position; byAlbum orders
    // them by field 2, then track position. So each group is a contiguous Range in one of them.
    std::vector<std::uint32_t> byArtist, byAlbum;  // row numbers
    std::vector<Range> artists;                     // in byArtist
    std::vector<std::uint32_t> firstAlbum;          // artists[i]'s albums: artistAlbums[firstAlbum[i] .. firstAlbum[i+1])
    std::vector<Range> artistAlbums;                // in byArtist
    std::vector<Range> albums;                      // in byAlbum
};

// Where an object id points.
struct ContentTree::Scope {
    enum class Kind { ROOT, SCOPE, ARTISTS, ARTIST, ARTIST_ALBUM, ALBUMS, ALBUM, TRACKS, PLAYLIST, ITEM };
    Kind kind = Kind::ROOT;
    bool all = false;          // All nodes, else a node
    std::string nodeKey;       // a node's
    std::string playlist;      // a playlist's id
    std::string prefix;        // "A", "NKEY" or "NKEY/p/P"
    std::uint32_t a = 0, b = 0;  // group numbers, or the row of an item
};

struct ContentTree::LastSearch {
    std::shared_ptr<const BrowseList> list;
    std::string criteria;
    BrowseColumn column = BrowseColumn::NONE;
    bool descending = false;
    std::vector<std::uint32_t> rows;
};

ContentTree::ContentTree(TreeSource& source) : source_(source) {}
ContentTree::~ContentTree() = default;

// A found catalog moves to the front of the cache. The scan compares list pointers, so a list with
// the same rows under a new pointer gets a catalog of its own.
std::shared_ptr<const ContentTree::Catalog> ContentTree::catalogOf(const std::shared_ptr<const BrowseList>& list) {
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < catalogs_.size(); ++i) {
            if (catalogs_[i]->list == list) {
                auto found = catalogs_[i];
                catalogs_.erase(catalogs_.begin() + static_cast<std::ptrdiff_t>(i));
                catalogs_.insert(catalogs_.begin(), found);
                return found;
            }
        }
    }
    auto c = std::make_shared<Catalog>();
    c->list = list;
    const BrowseList& l = *list;
    const auto rows = static_cast<std::uint32_t>(l.size());
    // Track numbers where they are known, so an album plays in its order.
    std::vector<std::uint32_t> position(rows, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
        BrowseList::Row row = l.row(r);
        if (const TrackInfo* info = infoOf(source_, l, row))
            position[r] = (static_cast<std::uint32_t>(info->disc) << 16) | info->track;
    }
    // Within one album rows sort by position, then by folded field 1, then by row number. This
    // makes the order total and the same on every build.
    auto byTrack = [&](std::uint32_t a, std::uint32_t b) {
        if (position[a] != position[b]) return position[a] < position[b];
        int t = l.foldedField(a, 1).compare(l.foldedField(b, 1));
        return t != 0 ? t < 0 : a < b;
    };
    c->byArtist.resize(rows);
    std::iota(c->byArtist.begin(), c->byArtist.end(), 0u);
    std::sort(c->byArtist.begin(), c->byArtist.end(), [&](std::uint32_t a, std::uint32_t b) {
        int x = l.foldedField(a, 0).compare(l.foldedField(b, 0));
        if (x != 0) return x < 0;
        x = l.foldedField(a, 2).compare(l.foldedField(b, 2));
        if (x != 0) return x < 0;
        return byTrack(a, b);
    });
    c->byAlbum.resize(rows);
    std::iota(c->byAlbum.begin(), c->byAlbum.end(), 0u);
    std::sort(c->byAlbum.begin(), c->byAlbum.end(), [&](std::uint32_t a, std::uint32_t b) {
        int x = l.foldedField(a, 2).compare(l.foldedField(b, 2));
        if (x != 0) return x < 0;
        return byTrack(a, b);
    });
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t r = c->byArtist[i];
        // An artist group starts where folded field 0 changes between neighbours in byArtist. Each
        // new artist also records where its albums begin in artistAlbums.
        const bool newArtist = i == 0 || l.foldedField(r, 0) != l.foldedField(c->byArtist[i - 1], 0);
        if (newArtist) {
            c->artists.push_back({i, i, r});
            c->firstAlbum.push_back(static_cast<std::uint32_t>(c->artistAlbums.size()));
        }
        // An artist's album starts at a new artist or where folded field 2 changes, so one album
        // name under two artists makes two groups.
        if (newArtist || l.foldedField(r, 2) != l.foldedField(c->byArtist[i - 1], 2))
            c->artistAlbums.push_back({i, i, r});
        c->artists.back().end = i + 1;
        // named ends as the smallest row number in the group, the row that comes first in the
        // list, and its unfolded text names the group. Rows 9, 4 and 7 in a group take the name
        // from row 4.
        c->artists.back().named = std::min(c->artists.back().named, r);
        c->artistAlbums.back().end = i + 1;
        c->artistAlbums.back().named = std::min(c->artistAlbums.back().named, r);
    }
    // A closing entry, so firstAlbum[i + 1] - firstAlbum[i] counts the albums of the last artist
    // too; firstAlbum has artists.size() + 1 entries.
    c->firstAlbum.push_back(static_cast<std::uint32_t>(c->artistAlbums.size()));
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t r = c->byAlbum[i];
        if (i == 0 || l.foldedField(r, 2) != l.foldedField(c->byAlbum[i - 1], 2)) c->albums.push_back({i, i, r});
        c->albums.back().end = i + 1;
        c->albums.back().named = std::min(c->albums.back().named, r);
    }
    // Inserted at the front; past KEPT_CATALOGS the back one, found least recently, is dropped.
    // Callers keep their own shared_ptr, so a dropped catalog lives until their answers finish.
    std::lock_guard lock(mutex_);
    catalogs_.insert(catalogs_.begin(), c);
    if (catalogs_.size() > KEPT_CATALOGS) catalogs_.pop_back();
    return c;
}

namespace {

using Scope = ContentTree::Scope;
using Catalog = ContentTree::Catalog;

// The scope of an object id; false when it names nothing that could exist.
bool parseId(std::string_view id, Scope& s) {
    // "0" is the root and leaves the default Scope.
    if (id == "0") return true;
    std::vector<std::string_view> p = splitPath(id);
    std::size_t at = 1;
    if (p[0] == "A") {
        s.all = true;
        s.prefix = "A";
    } else if (p[0].size() > 1 && p[0][0] == 'N') {
        std::string_view key = p[0].substr(1);
        if (key.size() > 32 || key.find_first_not_of("0123456789.:self") != std::string_view::npos) return false;
        s.nodeKey = key;
        s.prefix = std::string(p[0]);
        if (p.size() >= 3 && p[1] == "p") {
            // A playlist id must pass isPlainToken. It then becomes part of the prefix, so every
            // id below it repeats "/p/" and the playlist.
            if (!isPlainToken(std::string(p[2]))) return false;
            s.playlist = p[2];
            s.prefix += "/p/" + s.playlist;
            at = 3;
        }
    } else {
        return false;
    }
    // n counts the parts after the scope prefix; "NKEY/ar/3/1" has n = 3, an album of an artist.
    const std::size_t n = p.size() - at;
    auto num = [&](std::size_t i, std::uint32_t& out) { return readNumber(p[at + i], out); };
    if (n == 0) {
        s.kind = s.playlist.empty() ? Scope::Kind::SCOPE : Scope::Kind::PLAYLIST;
        return true;
    }
    // An item may sit under any scope, playlist or not, as prefix/i/ROW.
    if (n == 2 && p[at] == "i") {
        s.kind = Scope::Kind::ITEM;
        return num(1, s.a);
    }
    // Below a playlist, only the playlist itself and its items exist.
    if (!s.playlist.empty()) return false;
    if (p[at] == "t" && n == 1) {
        s.kind = Scope::Kind::TRACKS;
        return true;
    }
    if (p[at] == "ar") {
        if (n == 1) s.kind = Scope::Kind::ARTISTS;
        if (n == 2) s.kind = Scope::Kind::ARTIST;
        if (n == 3) s.kind = Scope::Kind::ARTIST_ALBUM;
        // Numbers are checked only for the parts present, so "ar" alone passes while "ar/x" fails.
        return n <= 3 && (n < 2 || num(1, s.a)) && (n < 3 || num(2, s.b));
    }
    // The Albums grouping exists only under All nodes; a node offers artists and tracks.
    if (p[at] == "al" && s.all) {
        if (n == 1) s.kind = Scope::Kind::ALBUMS;
        if (n == 2) s.kind = Scope::Kind::ALBUM;
        return n <= 2 && (n < 2 || num(1, s.a));
    }
    return false;
}

// Writes the objects [start, start + count) of a sequence of `total` by
// calling `one(i)` for each; returns how many.
template <typename Write>
std::size_t page(std::size_t total, std::size_t start, std::size_t count, Write one) {
    std::size_t written = 0;
    for (std::size_t i = start; i < total && written < count; ++i, ++written) one(i);
    return written;
}

}  // namespace

namespace {

struct Writer {
    const BrowseList& list;
    TreeSource& source;
    const std::string& mediaBase;
    DidlWriter didl;

    // Builds one DIDL item for a row. Its id is prefix/i/row under the given parent, its URL is
    // mediaBase, the node key and the token, and its MIME type comes from the token, falling back
    // to application/octet-stream.
    void track(std::uint32_t rowNumber, const std::string& prefix, const std::string& parentId) {
        BrowseList::Row row = list.row(rowNumber);
        TrackList::Track t = list.track(row);
        const std::string& nodeKey = list.source(row.source).nodeKey;
        DidlTrack d;
        d.id = prefix + "/i/" + std::to_string(rowNumber);
        d.parentId = parentId;
        d.title = t.title;
        d.artist = t.artist;
        d.album = t.album;
        const std::string token(t.token);
        d.url = mediaBase + nodeKey + "/" + token;
        d.mimeType = audioTypeFor(token);
        if (d.mimeType.empty()) d.mimeType = "application/octet-stream";
        d.info = infoOf(source, list, row);
        // Cover art gets a URL only when the key passes isArtKey and mediaBase ends in
        // DLNA_MEDIA_PREFIX. That ending is replaced by DLNA_ART_PREFIX, followed by the node key
        // and the art key.
        if (d.info && isArtKey(d.info->artKey) && mediaBase.ends_with(DLNA_MEDIA_PREFIX))
            d.artUrl = mediaBase.substr(0, mediaBase.size() - DLNA_MEDIA_PREFIX.size()) + std::string(DLNA_ART_PREFIX) +
                       nodeKey + "/" + d.info->artKey;
        didl.track(d);
    }
};

std::string_view artistOf(const BrowseList& l, std::uint32_t r) { return l.track(l.row(r)).artist; }
std::string_view albumOf(const BrowseList& l, std::uint32_t r) { return l.track(l.row(r)).album; }

std::string_view shownName(std::string_view text, std::string_view fallback) { return text.empty() ? fallback : text; }

}  // namespace

TreeAnswer ContentTree::browse(std::string_view objectId, bool metadata, std::size_t start, std::size_t count,
                               std::string_view sortCriteria, const std::string& mediaBase) {
    TreeAnswer answer;
    auto noSuchObject = [&] {
        answer.error = 701;
        answer.errorText = "No such object";
        return answer;
    };
    const SortKey sort = parseSortCriteria(sortCriteria);
    if (!sort.ok) {
        answer.error = 709;
        answer.errorText = "Unsupported or invalid sort criteria";
        return answer;
    }
    // A count of 0, or one above MAX_PAGE_OBJECTS, is served as a page of MAX_PAGE_OBJECTS.
    if (count == 0 || count > MAX_PAGE_OBJECTS) count = MAX_PAGE_OBJECTS;
    Scope s;
    // Ids longer than 256 characters are refused before any splitting.
    if (objectId.size() > 256 || !parseId(objectId, s)) return noSuchObject();

    std::vector<TreeSource::Node> nodes = source_.nodes();
    const TreeSource::Node* node = nullptr;
    // A node scope must name a node present now, and a playlist must be one that node lists;
    // otherwise the answer is 701.
    if (s.kind != Scope::Kind::ROOT && !s.all) {
        for (const auto& n : nodes)
            if (n.key == s.nodeKey) node = &n;
        if (!node) return noSuchObject();
        if (!s.playlist.empty() &&
            std::none_of(node->playlists.begin(), node->playlists.end(), [&](const PlaylistRef& p) { return p.id == s.playlist; }))
            return noSuchObject();
    }
    DidlWriter fixed;
    auto scopeContainer = [&](DidlWriter& w, bool all, const TreeSource::Node* n) {
        DidlContainer c;
        c.id = all ? "A" : "N" + n->key;
        c.parentId = "0";
        c.title = all ? ALL_NODES_TITLE : shownName(n->name, n->key);
        // All nodes shows Artists, Albums and All tracks; a node shows Artists, All tracks and one
        // container for each playlist.
        c.childCount = all ? 3 : 2 + n->playlists.size();
        w.container(c);
    };

    if (s.kind == Scope::Kind::ROOT) {
        if (metadata) {
            // The root holds All nodes plus one container for each node.
            DidlContainer c{"0", "-1", "Selvix Vorov", "object.container.storageFolder", 1 + nodes.size(), {}};
            fixed.container(c);
            answer.total = 1;
        } else {
            answer.total = 1 + nodes.size();
            // Child 0 is All nodes, and child i is nodes[i - 1].
            page(answer.total, start, count, [&](std::size_t i) { scopeContainer(fixed, i == 0, i == 0 ? nullptr : &nodes[i - 1]); });
        }
        answer.returned = fixed.count();
        answer.didl = fixed.finish();
        return answer;
    }
    if (s.kind == Scope::Kind::SCOPE && metadata) {
        scopeContainer(fixed, s.all, node);
        answer.total = answer.returned = 1;
        answer.didl = fixed.finish();
        return answer;
    }

    // Every kind below reads the scope's list. When a node gave no list, its containers show
    // empty, but an item in it does not exist.
    std::shared_ptr<const BrowseList> list = s.all ? source_.superList() : source_.nodeList(s.nodeKey, s.playlist);
    if (!list) {
        if (s.kind == Scope::Kind::ITEM) return noSuchObject();
        list = std::make_shared<BrowseList>();  // shown empty: the node did not answer
    }
    const BrowseList& l = *list;
    Writer w{l, source_, mediaBase, {}};
    const std::string& pre = s.prefix;
    // The tracks of a node or of All nodes live under prefix/t; a playlist's tracks sit directly
    // under the playlist id.
    const std::string tracksId = s.playlist.empty() ? pre + "/t" : pre;

    auto fixedChildren = [&](std::vector<DidlContainer> children) {
        answer.total = children.size();
        page(children.size(), start, count, [&](std::size_t i) { w.didl.container(children[i]); });
    };
    auto catalog = [&] { return catalogOf(list); };
    auto artistContainer = [&](const Catalog& c, std::uint32_t i) {
        DidlContainer d;
        d.id = pre + "/ar/" + std::to_string(i);
        d.parentId = pre + "/ar";
        d.title = shownName(artistOf(l, c.artists[i].named), "Unknown artist");
        d.upnpClass = "object.container.person.musicArtist";
        d.childCount = c.firstAlbum[i + 1] - c.firstAlbum[i];
        return d;
    };
    auto albumOfArtist = [&](const Catalog& c, std::uint32_t i, std::uint32_t j) {
        const Catalog::Range& r = c.artistAlbums[c.firstAlbum[i] + j];
        DidlContainer d;
        d.id = pre + "/ar/" + std::to_string(i) + "/" + std::to_string(j);
        d.parentId = pre + "/ar/" + std::to_string(i);
        d.title = shownName(albumOf(l, r.named), "Unknown album");
        d.upnpClass = "object.container.album.musicAlbum";
        d.artist = artistOf(l, c.artists[i].named);
        d.childCount = r.size();
        return d;
    };
    auto album = [&](const Catalog& c, std::uint32_t i) {
        const Catalog::Range& r = c.albums[i];
        DidlContainer d;
        d.id = pre + "/al/" + std::to_string(i);
        d.parentId = pre + "/al";
        d.title = shownName(albumOf(l, r.named), "Unknown album");
        d.upnpClass = "object.container.album.musicAlbum";
        d.childCount = r.size();
        return d;
    };
    // Tracks of a group, in the catalog's order or sorted as asked.
    auto groupTracks = [&](const std::vector<std::uint32_t>& order, const Catalog::Range& r, const std::string& parent) {
        answer.total = r.size();
        // Copies the group's slice of byArtist or byAlbum, already in track order, so sorting it
        // leaves the shared catalog untouched.
        std::vector<std::uint32_t> rows(order.begin() + r.begin, order.begin() + r.end);
        if (sort.column != BrowseColumn::NONE) {
            // The folded field is the column's enum value minus one. stable_sort keeps the
            // catalog's track order among rows whose texts compare equal.
            const int field = static_cast<int>(sort.column) - 1;
            std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
                int x = l.foldedField(a, field).compare(l.foldedField(b, field));
                return sort.descending ? x > 0 : x < 0;
            });
        }
        page(rows.size(), start, count, [&](std::size_t i) { w.track(rows[i], pre, parent); });
    };
    auto one = [&](const DidlContainer& d) {
        answer.total = 1;
        w.didl.container(d);
    };

    switch (s.kind) {
        case Scope::Kind::ROOT: break;
        case Scope::Kind::SCOPE: {
            std::vector<DidlContainer> children;
            // The child counts for Artists and Albums need the catalog, so browsing a scope's
            // children finds or builds it for the whole list.
            const std::size_t artists = catalog()->artists.size();
            children.push_back({pre + "/ar", pre, "Artists", "object.container.storageFolder", artists, {}});
            if (s.all)
                children.push_back(
                    {pre + "/al", pre, "Albums", "object.container.storageFolder", catalog()->albums.size(), {}});
            children.push_back({pre + "/t", pre, "All tracks", "object.container.storageFolder", l.size(), {}});
            // The names are views into the node's own playlists, which outlive the answer.
            if (!s.all)
                for (const PlaylistRef& p : node->playlists)
                    children.push_back({pre + "/p/" + p.id, pre, shownName(p.name, p.id),
                                        "object.container.playlistContainer", 0, {}});
            fixedChildren(std::move(children));
            break;
        }
        case Scope::Kind::ARTISTS: {
            auto c = catalog();
            if (metadata) {
                one({pre + "/ar", pre, "Artists", "object.container.storageFolder", c->artists.size(), {}});
                break;
            }
            answer.total = c->artists.size();
            page(answer.total, start, count, [&](std::size_t i) { w.didl.container(artistContainer(*c, static_cast<std::uint32_t>(i))); });
            break;
        }
        case Scope::Kind::ARTIST: {
            auto c = catalog();
            // Group numbers come from the client and are checked against the catalog of the
            // current list; if the list has changed, the same number may name another group.
            if (s.a >= c->artists.size()) return noSuchObject();
            if (metadata) {
                one(artistContainer(*c, s.a));
                break;
            }
            answer.total = c->firstAlbum[s.a + 1] - c->firstAlbum[s.a];
            page(answer.total, start, count, [&](std::size_t j) { w.didl.container(albumOfArtist(*c, s.a, static_cast<std::uint32_t>(j))); });
            break;
        }
        case Scope::Kind::ARTIST_ALBUM: {
            auto c = catalog();
            if (s.a >= c->artists.size() || s.b >= c->firstAlbum[s.a + 1] - c->firstAlbum[s.a]) return noSuchObject();
            if (metadata) {
                one(albumOfArtist(*c, s.a, s.b));
                break;
            }
            groupTracks(c->byArtist, c->artistAlbums[c->firstAlbum[s.a] + s.b], albumOfArtist(*c, s.a, s.b).id);
            break;
        }
        case Scope::Kind::ALBUMS: {
            auto c = catalog();
            if (metadata) {
                one({pre + "/al", pre, "Albums", "object.container.storageFolder", c->albums.size(), {}});
                break;
            }
            answer.total = c->albums.size();
            page(answer.total, start, count, [&](std::size_t i) { w.didl.container(album(*c, static_cast<std::uint32_t>(i))); });
            break;
        }
        case Scope::Kind::ALBUM: {
            auto c = catalog();
            if (s.a >= c->albums.size()) return noSuchObject();
            if (metadata) {
                one(album(*c, s.a));
                break;
            }
            groupTracks(c->byAlbum, c->albums[s.a], album(*c, s.a).id);
            break;
        }
        case Scope::Kind::TRACKS:
        case Scope::Kind::PLAYLIST: {
            if (metadata) {
                std::string title = "All tracks";
                // The playlist's title comes from the node's playlist entries, with its id shown
                // when it has no name.
                if (s.kind == Scope::Kind::PLAYLIST)
                    for (const PlaylistRef& p : node->playlists)
                        if (p.id == s.playlist) title = std::string(shownName(p.name, p.id));
                // A playlist's parent is its node; the parent of All tracks is the scope.
                DidlContainer d{tracksId, s.kind == Scope::Kind::PLAYLIST ? "N" + s.nodeKey : pre, title,
                                s.kind == Scope::Kind::PLAYLIST ? "object.container.playlistContainer"
                                                                : "object.container.storageFolder",
                                l.size(), {}};
                one(d);
                break;
            }
            answer.total = l.size();
            // Without a sort key, rows go out in list order and no ordering is built; with one,
            // the list's ordered rows are paged. A start past the end writes nothing, yet total
            // still reports the list's size.
            if (sort.column == BrowseColumn::NONE && start < l.size()) {
                page(l.size(), start, count, [&](std::size_t i) { w.track(static_cast<std::uint32_t>(i), pre, tracksId); });
            } else if (start < l.size()) {
                auto order = l.ordered(sort.column, sort.descending);
                page(order->size(), start, count, [&](std::size_t i) { w.track((*order)[i], pre, tracksId); });
            }
            break;
        }
        case Scope::Kind::ITEM: {
            // An item can only be described by metadata; asking for its children gives 701, and so
            // does a row past the list's end.
            if (s.a >= l.size() || !metadata) return noSuchObject();
            answer.total = 1;
            w.track(s.a, pre, tracksId);
            break;
        }
    }
    answer.returned = w.didl.count();
    answer.didl = w.didl.finish();
    return answer;
}

TreeAnswer ContentTree::search(std::string_view containerId, std::string_view criteriaText, std::size_t start,
                               std::size_t count, std::string_view sortCriteria, const std::string& mediaBase) {
    TreeAnswer answer;
    std::string why;
    // Criteria are parsed before the container is checked, so bad criteria give 708 even for an
    // unknown container.
    std::optional<SearchCriteria> criteria = SearchCriteria::parse(criteriaText, &why);
    if (!criteria) {
        answer.error = 708;
        answer.errorText = "Unsupported or invalid search criteria: " + why;
        return answer;
    }
    const SortKey sort = parseSortCriteria(sortCriteria);
    if (!sort.ok) {
        answer.error = 709;
        answer.errorText = "Unsupported or invalid sort criteria";
        return answer;
    }
    if (count == 0 || count > MAX_PAGE_OBJECTS) count = MAX_PAGE_OBJECTS;
    Scope s;
    if (containerId.size() > 256 || !parseId(containerId, s) || s.kind == Scope::Kind::ITEM) {
        answer.error = 710;
        answer.errorText = "No such container";
        return answer;
    }
    // Searching the root searches All nodes.
    if (s.kind == Scope::Kind::ROOT) {
        s.all = true;
        s.prefix = "A";
    }
    if (!s.all) {
        std::vector<TreeSource::Node> nodes = source_.nodes();
        if (std::none_of(nodes.begin(), nodes.end(), [&](const TreeSource::Node& n) { return n.key == s.nodeKey; })) {
            answer.error = 710;
            answer.errorText = "No such container";
            return answer;
        }
    }
    std::shared_ptr<const BrowseList> list = s.all ? source_.superList() : source_.nodeList(s.nodeKey, s.playlist);
    DidlWriter empty;
    // With no list, or with criteria that can match no track, the answer is an empty DIDL result
    // rather than a fault.
    if (!list || !criteria->mayMatchTracks()) {
        answer.didl = empty.finish();
        return answer;
    }
    const BrowseList& l = *list;
    // The rows found; a control point paging through one search finds them kept.
    std::shared_ptr<const LastSearch> found;
    {
        std::lock_guard lock(mutex_);
        // A kept search is reused only when the list pointer, the exact criteria text and the sort
        // all match, so a change in spacing searches again. Only one search is kept.
        if (lastSearch_ && lastSearch_->list == list && lastSearch_->criteria == criteriaText &&
            lastSearch_->column == sort.column && lastSearch_->descending == sort.descending)
            found = lastSearch_;
    }
    if (!found) {
        auto fresh = std::make_shared<LastSearch>();
        fresh->list = list;
        fresh->criteria = criteriaText;
        fresh->column = sort.column;
        fresh->descending = sort.descending;
        // Rows are tested in the sorted order, so the kept rows are already in the order the
        // answer pages through.
        auto order = l.ordered(sort.column, sort.descending);
        for (std::uint32_t r : *order) {
            // Each row is matched on folded fields 0 to 2, with every row given the music track
            // class.
            SearchSubject subject{l.foldedField(r, 0), l.foldedField(r, 1), l.foldedField(r, 2), MUSIC_TRACK_CLASS};
            if (criteria->matches(subject)) fresh->rows.push_back(r);
        }
        found = fresh;
        // Two threads may both search at once; the later store wins, and each answers from its own
        // rows.
        std::lock_guard lock(mutex_);
        lastSearch_ = fresh;
    }
    Writer w{l, source_, mediaBase, {}};
    const std::string tracksId = s.playlist.empty() ? s.prefix + "/t" : s.prefix;
    answer.total = found->rows.size();
    // Item ids use the scope prefix, so a row found by search and the same row browsed under that
    // scope get the same id.
    page(found->rows.size(), start, count, [&](std::size_t i) { w.track(found->rows[i], s.prefix, tracksId); });
    answer.returned = w.didl.count();
    answer.didl = w.didl.finish();
    return answer;
}

}  // namespace svx
