#pragma once
// The tracks the page browses: one node's list, or several nodes' lists
// shown as one (the super list). Each row keeps its folded texts once, so a
// search over a million rows only scans memory, and a sort order of each
// column is made once and kept. A query answers a window of rows, so the
// browser never receives the whole list.
//
// Threads: built by one thread, then any number of threads may query it at
// once (the kept orders and the last query are guarded by `mutex_`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/TrackInfo.h"
#include "data/TrackList.h"

namespace svx {

enum class BrowseColumn { NONE, ARTIST, TITLE, ALBUM, NODE, LENGTH };

class AlbumIndex;

class BrowseList {
public:
    struct Source {
        std::string nodeKey;   // "a.b.c.d:port"
        std::string nodeName;  // as the node names itself
        std::shared_ptr<const TrackList> tracks;
        // What the node knows of its tracks beyond the list, by token; null
        // for a peer that does not say (an older one).
        std::shared_ptr<const TrackInfoMap> info = nullptr;
    };
    struct Row {
        std::uint32_t source;
        std::uint32_t index;
    };
    struct Window {
        std::size_t total = 0;    // rows in the list
        std::size_t matched = 0;  // rows the search keeps
        std::vector<Row> rows;    // matched rows [offset, offset + limit)
    };

    // Adds every track of `source`; with `dropDuplicates`, a track whose
    // artist and title (without regard to case) an earlier row has is left out.
    void add(Source source, bool dropDuplicates = false);

    std::size_t size() const { return rows_.size(); }
    const Source& source(std::uint32_t i) const { return sources_[i]; }
    std::uint32_t sourceCount() const { return static_cast<std::uint32_t>(sources_.size()); }
    TrackList::Track track(const Row& row) const { return (*sources_[row.source].tracks)[row.index]; }
    // What is known of a row's track beyond the list, or null.
    const TrackInfo* info(const Row& row) const {
        const auto& of = infoOf_[row.source];
        return of.empty() ? nullptr : of[row.index];
    }
    // The list's rows by their place in it (0 to size()).
    const Row& row(std::size_t i) const { return rows_[i]; }
    // A field (0 artist, 1 title, 2 album, 3 node) of a row's folded text.
    std::string_view foldedField(std::size_t row, int field) const;
    // The rows grouped into albums, made at the first call and kept.
    std::shared_ptr<const AlbumIndex> albums() const;
    // Memory held, for the cache's budget.
    std::size_t bytesHeld() const;

    // The rows that hold every term of `search`, in the order of `column`
    // (NONE: the list's own order), from `offset`, at most `limit`.
    Window query(std::string_view search, BrowseColumn column, bool descending, std::size_t offset,
                 std::size_t limit) const;
    // Every row of the same query (for "play all results").
    std::vector<Row> queryAll(std::string_view search, BrowseColumn column, bool descending) const;
    // Every row's number (for row()) in the order of `column`; kept, so a
    // second call costs nothing.
    std::shared_ptr<const std::vector<std::uint32_t>> ordered(BrowseColumn column, bool descending) const {
        return matches("", column, descending);
    }

private:
    friend class AlbumIndex;  // searches the rows by their places
    std::string_view folded(std::size_t row) const {
        return std::string_view(folded_).substr(foldedStart_[row], foldedStart_[row + 1] - foldedStart_[row]);
    }
    const std::vector<std::uint32_t>& order(BrowseColumn column) const;  // under mutex_
    // Whether a search of `terms` keeps only rows the last search kept.
    bool narrows(const std::vector<std::string>& terms) const;  // under mutex_
    std::shared_ptr<const std::vector<std::uint32_t>> matches(std::string_view search, BrowseColumn column,
                                                              bool descending) const;

    std::vector<Source> sources_;
    std::vector<Row> rows_;
    // By source: each track's info (empty for a source without any).
    std::vector<std::vector<const TrackInfo*>> infoOf_;
    // Each row's "artist\ntitle\nalbum\nnode", folded, one after another,
    // and where its fields start (after the row's start), for the sorts.
    std::string folded_;
    std::vector<std::size_t> foldedStart_{0};
    std::vector<std::array<std::uint32_t, 3>> fieldStarts_;

    mutable std::mutex mutex_;
    mutable std::array<std::vector<std::uint32_t>, 6> orders_;  // guarded by mutex_; by column
    mutable std::shared_ptr<const AlbumIndex> albums_;          // guarded by mutex_
    // guarded by mutex_: the last query's rows, so that scrolling costs no search
    mutable std::string lastSearch_;
    mutable std::vector<std::string> lastTerms_;
    mutable BrowseColumn lastColumn_ = BrowseColumn::NONE;
    mutable bool lastDescending_ = false;
    mutable std::shared_ptr<const std::vector<std::uint32_t>> lastMatches_;
};

// "artist", "title", "album", "node", "length"; anything else is NONE.
BrowseColumn browseColumnNamed(std::string_view name);

}  // namespace svx
