/*
 * Builds the browsed rows from sources and answers searches over them. add appends each track's
 * folded artist, title, album and node text to one string, with field offsets for sorting, and
 * drops the kept orders, matches and albums. matches, behind query, queryAll and ordered, scans
 * rows in a column's kept order. It reuses the previous result when the search is unchanged or
 * only narrows, and reverses it for descending. Every cache is guarded by mutex_, while the rows
 * themselves are written only by add.
 */
#include "browse/BrowseList.h"

#include <algorithm>
#include <numeric>

#include "search/FoldedText.h"
#include "browse/AlbumIndex.h"
#include "search/TrackSearch.h"
#include "data/TrackKeySet.h"

namespace svx {

BrowseColumn browseColumnNamed(std::string_view name) {
    if (name == "artist") return BrowseColumn::ARTIST;
    if (name == "title") return BrowseColumn::TITLE;
    if (name == "album") return BrowseColumn::ALBUM;
    if (name == "node") return BrowseColumn::NODE;
    if (name == "length") return BrowseColumn::LENGTH;
    return BrowseColumn::NONE;
}

void BrowseList::add(Source source, bool dropDuplicates) {
    const auto sourceIndex = static_cast<std::uint32_t>(sources_.size());
    const TrackList& tracks = *source.tracks;
    const std::string node = foldForSearch(source.nodeName);
    // Duplicates are looked for across every source added with the flag.
    TrackKeySet keys;
    if (dropDuplicates) {
        // Every row already in the list goes into keys, whatever source it came from, so a new
        // track is checked against all earlier rows.
        for (const Row& r : rows_) keys.insert(sources_[r.source].tracks, r.index);
    }
    rows_.reserve(rows_.size() + tracks.size());
    fieldStarts_.reserve(fieldStarts_.size() + tracks.size());
    foldedStart_.reserve(foldedStart_.size() + tracks.size());
    std::vector<const TrackInfo*> infos;
    // infos stays empty for a source without info, which info() reads as null for every row; a
    // token absent from the map leaves a null entry.
    if (source.info && !source.info->empty()) {
        infos.resize(tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            auto it = source.info->find(std::string(tracks[i].token));
            if (it != source.info->end()) infos[i] = &it->second;
        }
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // insert fails for a key already present, so repeats within this source are dropped too.
        if (dropDuplicates && !keys.insert(source.tracks, i)) continue;
        TrackList::Track t = tracks[i];
        // '\n' keeps a term from spanning two fields; tag texts never hold one.
        const std::size_t start = folded_.size();
        // Each field start is an offset from the row's start, just past a '\n'. Artist "ab", title
        // "c", an empty album and node "n" give "ab\nc\n\nn" and fields {3, 5, 6}.
        std::array<std::uint32_t, 3> fields{};
        folded_ += foldForSearch(t.artist);
        folded_ += '\n';
        fields[0] = static_cast<std::uint32_t>(folded_.size() - start);
        folded_ += foldForSearch(t.title);
        folded_ += '\n';
        fields[1] = static_cast<std::uint32_t>(folded_.size() - start);
        folded_ += foldForSearch(t.album);
        folded_ += '\n';
        fields[2] = static_cast<std::uint32_t>(folded_.size() - start);
        folded_ += node;
        fieldStarts_.push_back(fields);
        // foldedStart_ begins with 0 and gains each row's end, so row r's text spans
        // foldedStart_[r] to foldedStart_[r+1].
        foldedStart_.push_back(folded_.size());
        rows_.push_back({sourceIndex, static_cast<std::uint32_t>(i)});
    }
    sources_.push_back(std::move(source));
    infoOf_.push_back(std::move(infos));
    // Caches made from the old rows are dropped under the lock; with lastMatches_ gone, matches
    // also cannot narrow an old result.
    std::lock_guard lock(mutex_);
    for (auto& o : orders_) o.clear();
    lastMatches_.reset();
    albums_.reset();
}

std::size_t BrowseList::bytesHeld() const {
    std::size_t bytes = folded_.capacity() + foldedStart_.capacity() * sizeof(std::size_t) +
                        rows_.capacity() * sizeof(Row) + fieldStarts_.capacity() * sizeof(fieldStarts_[0]);
    for (const Source& s : sources_) {
        bytes += s.tracks->bytesHeld();
        // About what a node's details take: the entry, its token and texts.
        if (s.info) bytes += s.info->size() * (sizeof(TrackInfoMap::value_type) + 64);
    }
    for (const auto& of : infoOf_) bytes += of.capacity() * sizeof(const TrackInfo*);
    std::lock_guard lock(mutex_);
    if (albums_) bytes += albums_->bytesHeld();
    for (const auto& o : orders_) bytes += o.capacity() * sizeof(std::uint32_t);
    if (lastMatches_) bytes += lastMatches_->capacity() * sizeof(std::uint32_t);
    return bytes;
}

std::string_view BrowseList::foldedField(std::size_t row, int field) const {
    std::string_view text = folded(row);
    const auto& starts = fieldStarts_[row];
    const std::size_t begin = field == 0 ? 0 : starts[field - 1];
    // With the example above, field 0 is [0, 2) = "ab", field 2 is [5, 5) = "" and field 3 runs
    // from 6 to the text's end.
    const std::size_t end = field == 3 ? text.size() : starts[field] - 1;  // before its '\n'
    return text.substr(begin, end - begin);
}

const std::vector<std::uint32_t>& BrowseList::order(BrowseColumn column) const {
    auto& o = orders_[static_cast<int>(column)];
    // An empty vector means the order is not built yet; with no rows it stays empty and is
    // returned at once.
    if (!o.empty() || rows_.empty()) return o;
    o.resize(rows_.size());
    std::iota(o.begin(), o.end(), 0u);
    if (column == BrowseColumn::NONE) return o;
    if (column == BrowseColumn::LENGTH) {
        // By length (unknown ones first, as 0), ties by artist, album, title.
        std::vector<std::uint32_t> ms(rows_.size());
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const TrackInfo* i = info(rows_[r]);
            ms[r] = i ? i->durationMs : 0;
        }
        std::sort(o.begin(), o.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (ms[a] != ms[b]) return ms[a] < ms[b];
            // Ties compare artist, album, title, node and finally the row number, so equal lengths
            // sort the same way every time.
            for (int f : {0, 2, 1, 3}) {
                int c = foldedField(a, f).compare(foldedField(b, f));
                if (c != 0) return c < 0;
            }
            return a < b;
        });
        return o;
    }
    // Ties keep the list's order; then the next columns, as a reader expects
    // (an artist's tracks by album, an album's by title).
    int fields[4] = {static_cast<int>(column) - 1, 0, 0, 0};
    for (int f = 0, k = 1; f < 4; ++f)
        if (f != fields[0]) fields[k++] = f;
    // The first eight bytes of each row's sort field, as one number, decide
    // most comparisons without reading the texts (which lie all over
    // memory); equal ones go on to the whole fields, then the row's place.
    struct Keyed {
        std::uint64_t prefix;
        std::uint32_t row;
    };
    std::vector<Keyed> keyed(rows_.size());
    for (std::uint32_t r = 0; r < keyed.size(); ++r) {
        std::string_view f = foldedField(r, fields[0]);
        std::uint64_t prefix = 0;
        // Bytes are packed big-endian and short fields are padded with 0, so comparing prefixes as
        // numbers orders rows as comparing their first eight bytes does; "abc" becomes
        // 0x6162630000000000.
        for (std::size_t i = 0; i < 8; ++i)
            prefix = (prefix << 8) | (i < f.size() ? static_cast<unsigned char>(f[i]) : 0u);
        keyed[r] = {prefix, r};
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        for (int f : fields) {
            int c = foldedField(a.row, f).compare(foldedField(b.row, f));
            if (c != 0) return c < 0;
        }
        return a.row < b.row;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) o[i] = keyed[i].row;
    return o;
}

std::shared_ptr<const std::vector<std::uint32_t>> BrowseList::matches(std::string_view search, BrowseColumn column,
                                                                      bool descending) const {
    std::lock_guard lock(mutex_);
    // An identical query returns the kept vector itself, which is how scrolling a window costs no
    // search.
    if (lastMatches_ && lastSearch_ == search && lastColumn_ == column && lastDescending_ == descending)
        return lastMatches_;
    TrackSearch terms(search);
    auto found = std::make_shared<std::vector<std::uint32_t>>();
    if (terms.empty()) {
        *found = order(column);
    } else if (lastMatches_ && lastColumn_ == column && lastDescending_ == descending && narrows(terms.terms())) {
        // Typing on: every row the new search keeps, the last one kept, in
        // the same order; only those are read again.
        for (std::uint32_t row : *lastMatches_)
            if (terms.matchesFolded(folded(row))) found->push_back(row);
        lastSearch_.assign(search);
        lastTerms_ = terms.terms();
        lastMatches_ = found;
        return found;
    } else {
        for (std::uint32_t row : order(column))
            if (terms.matchesFolded(folded(row))) found->push_back(row);
    }
    if (descending) std::reverse(found->begin(), found->end());
    lastSearch_.assign(search);
    lastTerms_ = terms.terms();
    lastColumn_ = column;
    lastDescending_ = descending;
    lastMatches_ = found;
    return found;
}

bool BrowseList::narrows(const std::vector<std::string>& terms) const {
    // A row holding every new term holds every old one when each old term
    // is part of a new one; an empty last search kept every row anyway.
    if (lastTerms_.empty()) return false;
    // Old "bea" with new "beat" narrows. Old "bea" with new "bat" does not, since a row holding
    // "bat" need not hold "bea".
    for (const std::string& old : lastTerms_) {
        bool inside = false;
        for (const std::string& t : terms) inside = inside || t.find(old) != std::string::npos;
        if (!inside) return false;
    }
    return true;
}

BrowseList::Window BrowseList::query(std::string_view search, BrowseColumn column, bool descending,
                                     std::size_t offset, std::size_t limit) const {
    Window w;
    w.total = rows_.size();
    auto found = matches(search, column, descending);
    w.matched = found->size();
    // An offset past the matches gives no rows, and i - offset < limit caps the window at limit
    // rows.
    for (std::size_t i = offset; i < found->size() && i - offset < limit; ++i) w.rows.push_back(rows_[(*found)[i]]);
    return w;
}

std::shared_ptr<const AlbumIndex> BrowseList::albums() const {
    std::lock_guard lock(mutex_);
    // Built under mutex_. The AlbumIndex constructor reads rows, info and folded fields, none of
    // which takes mutex_, so it does not lock again.
    if (!albums_) albums_ = std::make_shared<const AlbumIndex>(*this);
    return albums_;
}

std::vector<BrowseList::Row> BrowseList::queryAll(std::string_view search, BrowseColumn column,
                                                  bool descending) const {
    auto found = matches(search, column, descending);
    std::vector<Row> out;
    out.reserve(found->size());
    for (std::uint32_t i : *found) out.push_back(rows_[i]);
    return out;
}

}  // namespace svx
