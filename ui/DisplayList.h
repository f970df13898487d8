#pragma once
// The rows of the library view: the DisplayList holds every row received,
// in arrival order; the FilteredList is the rows that pass the search, in
// display order, and is rebuilt only by refilter().
//
// Threads: the fetch worker appends while the window thread refilters,
// sorts, reads and clears, and a view worker sorts and searches a large list, so every
// operation takes the list's lock; any thread. Rows leave the list as
// copies, or as a HostRowList that keeps the storage it points into alive.
//
// Sorting a large list takes seconds, so a refilter or header click that
// would sort more than `inlineOrderRows` rows leaves the rows as they are
// shown and says so (Found::orderPending); prepareOrder, run on another
// thread, then sorts them, and the next refilter shows them in that order.
//
// A received track stays in its TrackList, which the rows share: a row is
// then two numbers, not a copy of its texts.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/TrackList.h"
#include "ui/HostRowList.h"
#include "ui/RowFields.h"
#include "ui/RowOrder.h"
#include "ui/SearchFilter.h"
#include "ui/SortKeys.h"
#include "ui/TypeToFind.h"
#include "ui/ViewRecord.h"

namespace svx {

// Rows a refilter or sort puts in order on the calling thread, at most.
inline constexpr std::size_t INLINE_ORDER_ROWS = 20000;

class DisplayList {
public:
    explicit DisplayList(std::size_t inlineOrderRows = INLINE_ORDER_ROWS) : inlineOrderRows_(inlineOrderRows) {}

    void append(ViewRecord row);
    void append(std::vector<ViewRecord> rows);
    // Entry `index` of a received list, shown straight from the list.
    void append(const std::shared_ptr<const TrackList>& list, std::size_t index);
    // Entries `indexes` of a received list, in that order, under one lock.
    void append(const std::shared_ptr<const TrackList>& list, const std::vector<std::uint32_t>& indexes);
    // Empties the rows and replaces the FilteredList with an empty one; the
    // note and the fetching mark go too.
    void clear();
    // Whether a fetch is still bringing rows, and what the last fetch has to
    // say (see fetchOutcomeText), for the status line.
    void setFetching(bool fetching);
    bool fetching() const;
    void setNote(std::string note);
    std::string note() const;
    // Rows received so far.
    std::size_t size() const;

    // What a refilter found: the rows shown and their summed lengths.
    struct Found {
        std::size_t rows = 0;
        std::int64_t seconds = 0;
        bool everyRow = true;  // the search let every row pass
        // The rows are too many to sort here: they stay as they were, and
        // prepareOrder must run before a refilter can show them in order.
        bool orderPending = false;
    };
    // Rebuilds the FilteredList from the rows that pass `filter`, sorted by
    // `key` (see compareRows). When only appends happened since the last
    // refilter with the same search and sort, only the new rows are
    // examined and merged in: a fetch redisplays every 2000 rows.
    Found refilter(const SearchFilter& filter, int key, bool descending);
    // Every row, in arrival order.
    Found refilter() { return refilter(SearchFilter(std::vector<std::string>{}), -1, false); }
    // Sorts the FilteredList again, without refiltering. False when the
    // rows are too many: they stay as they are, and once prepareOrder has
    // run, a refilter shows them in the new order.
    bool sort(int key, bool descending);
    // Puts every row in the order that a refilter or sort asked for and
    // could not make itself, outside the lock. True when that order is now
    // ready for the next refilter; false when none was wanted, a newer
    // request or a clear made the work void, or `stop` said so (it is asked
    // now and then while sorting). Another thread than the window's.
    bool prepareOrder(const std::function<bool()>& stop);
    // The search box now holds `filter`: prepareSearch may find its rows on
    // another thread while the view waits for typing to pause, so that the
    // refilter that follows, with the same search and order, only swaps
    // them in. Any thread.
    void wantSearch(const SearchFilter& filter, int key, bool descending);
    // Finds the rows of the search last wanted, outside the lock. True when
    // they are ready; false when none was wanted, the rows are not in that
    // order yet, newer text or a change of the rows made the work void, or
    // `stop` said so. Another thread than the window's.
    bool prepareSearch(const std::function<bool()>& stop);
    // Whether prepareSearch is about to find, or finding, the rows of this
    // search in this order: a refilter now would only do it twice.
    bool searchUnderWay(const SearchFilter& filter, int key, bool descending) const;
    // Does, on the calling thread, what the next refilter with the same
    // search and sort would do for the rows appended since the last one:
    // they are filtered, sorted and merged in outside the lock, then swapped
    // in, so that the refilter the window thread runs next finds nothing
    // left to do. Nothing when no refilter ran yet or the view changed its
    // search or order meanwhile. The fetch worker's thread.
    void prepareAppended();

    bool hasFilteredList() const;
    // Length of the FilteredList (0 while none was built).
    std::size_t shownCount() const;
    // Copies of the FilteredList's rows; of every row while none was built.
    std::vector<ViewRecord> shownRows() const;
    // Copies of the FilteredList's rows at these positions; positions past
    // its end are skipped.
    std::vector<ViewRecord> shownRowsAt(const std::vector<int>& positions) const;
    // The same rows as records for the player, pointing into the rows
    // themselves: no text is copied.
    HostRowList hostRows() const;
    HostRowList hostRowsAt(const std::vector<int>& positions) const;
    // The cell text of FilteredList row `position`; "" past its end.
    std::string cellTextAt(int position, int key) const;
    // Type-to-find over the FilteredList.
    int find(int key, int start, std::string_view text, FindMode mode, bool wrap) const;

private:
    // Where a row is kept: entry `index` of lists_[source], or
    // records_[index] when `source` is OWN_RECORD.
    struct Row {
        std::uint32_t source;
        std::uint32_t index;
        std::uint32_t number;  // its place in rows_
    };
    // Caller holds mutex_.
    std::uint32_t nextNumber() const { return static_cast<std::uint32_t>(rows_.size()); }
    static constexpr std::uint32_t OWN_RECORD = 0xFFFFFFFF;

    // Caller holds mutex_.
    RowFields fieldsAt(const Row& row) const;
    ViewRecord recordAt(const Row& row) const;
    // Appended rows, sorted: those that pass the search, and all of them
    // when asked for.
    struct Appended {
        std::vector<const Row*> shown, all;
        std::int64_t seconds = 0;
    };
    template <class Read, class Stop = NeverStop>
    static void sortRefs(std::vector<const Row*>& rows, const Read& read, int key, bool descending,
                         const Stop& stop = Stop{});
    template <class Read>
    static std::vector<const Row*> mergeSorted(const std::vector<const Row*>& sorted,
                                               const std::vector<const Row*>& added, const Read& read, int key,
                                               bool descending);
    // Rows that pass `filter`, in the order of `ordered`: rowAt(0..count)
    // is read once in storage order, where texts lie side by side, and the
    // matches picked from `ordered` afterwards. `stop` as for sortRowRefs.
    struct Picked {
        std::vector<const Row*> rows;
        std::int64_t seconds = 0;
    };
    template <class RowAt, class Read, class Stop = NeverStop>
    static Picked pickMatches(std::size_t count, const RowAt& rowAt, const std::vector<const Row*>& ordered,
                              const SearchFilter& filter, const Read& read, const Stop& stop = Stop{});
    template <class Read>
    static Appended sortAppended(std::vector<const Row*> added, const SearchFilter& filter, const Read& read,
                                 int key, bool descending, bool wantAll);
    // Caller holds mutex_.
    bool orderedUpToDate(int key, bool descending) const;
    bool preparedFor(const SearchFilter& filter, int key, bool descending) const;
    // Rows shown as they are, with the order (key, descending) wanted from
    // prepareOrder.
    Found wantOrder(int key, bool descending);
    Found foundNow() const;
    // A wanted order is made, or no longer wanted.
    void orderDone();
    // Mark the start and end of work that reads rows outside the lock; the
    // end hands back the rows retired meanwhile, to be freed after the lock.
    void beginPreparing();
    std::vector<std::deque<Row>> endPreparing();
    // endPreparing for work that failed, taking the lock; `running` (its
    // flag, if it has one) is cleared.
    void abandonPreparing(bool* running);
    // What work outside the lock reads rows through: its own references to
    // the lists and records, so that a clear meanwhile frees none of them.
    struct RowSource {
        std::vector<std::shared_ptr<const TrackList>> lists;
        std::shared_ptr<std::deque<ViewRecord>> records;
        std::vector<const ViewRecord*> own;
        RowFields operator()(const Row& row) const {
            return row.source == OWN_RECORD ? fieldsOf(*own[row.index]) : fieldsOf(*lists[row.source], row.index);
        }
    };
    // Caller holds mutex_.
    RowSource rowSource() const;
    host::HostItemRecord hostRecordAt(const Row& row) const;
    HostRowList hostRowsOf(const std::vector<const Row*>* rows) const;

    mutable std::mutex mutex_;
    // Deques: appends never move rows, so the FilteredList's pointers stay
    // valid, and a large list needs no single block of memory.
    std::deque<Row> rows_;                               // guarded by mutex_
    // Shared, so that a HostRowList keeps the records it points into even
    // when the view is cleared under it. Never null.
    std::shared_ptr<std::deque<ViewRecord>> records_ =
        std::make_shared<std::deque<ViewRecord>>();   // guarded by mutex_
    std::vector<std::shared_ptr<const TrackList>> lists_;  // guarded by mutex_
    std::vector<const Row*> filtered_;                   // guarded by mutex_: into rows_
    bool hasFiltered_ = false;                           // guarded by mutex_
    std::int64_t allSeconds_ = 0;                        // guarded by mutex_: summed lengths of every row
    bool fetching_ = false;                              // guarded by mutex_
    std::string note_;                                   // guarded by mutex_
    // What the FilteredList was last built from, so that a refilter with the
    // same search and sort need only look at rows appended since; all
    // guarded by mutex_.
    std::vector<std::string> shownTerms_;
    int shownKey_ = NO_KEY;
    bool shownDescending_ = false;
    std::size_t shownUpTo_ = 0;      // rows examined
    std::int64_t shownSeconds_ = 0;  // summed lengths of the FilteredList
    bool canExtend_ = false;
    // Every row in the order of (orderedKey_, orderedDescending_), as far as
    // orderedUpTo_, so that a new search picks rows from it instead of
    // sorting them; all guarded by mutex_.
    std::vector<const Row*> ordered_;
    bool orderedValid_ = false;
    int orderedKey_ = NO_KEY;
    bool orderedDescending_ = false;
    std::size_t orderedUpTo_ = 0;
    // Bumped by every change that voids work prepared outside the lock;
    // guarded by mutex_.
    std::uint64_t generation_ = 0;
    // How many threads (the fetch worker's prepareAppended, the order
    // worker's prepareOrder) are reading rows outside the lock; rows a
    // clear() removes meanwhile wait in retired_ until none is. Guarded by
    // mutex_.
    int preparers_ = 0;
    bool appending_ = false;  // prepareAppended is running
    std::vector<std::deque<Row>> retired_;
    // The order that prepareOrder is to make; guarded by mutex_.
    const std::size_t inlineOrderRows_;
    bool orderWanted_ = false;
    int wantedKey_ = NO_KEY;
    bool wantedDescending_ = false;
    // Bumped under mutex_ whenever a wanted order changes or the rows are
    // cleared; read without it by a running sort, which then gives up.
    std::atomic<std::uint64_t> orderSerial_{0};
    // The search prepareSearch is to find, and what it found; guarded by
    // mutex_. Its rows are valid while generation_ and the row count are
    // what they were when it began.
    struct PreparedSearch {
        bool ready = false;
        std::vector<std::string> terms;
        int key = NO_KEY;
        bool descending = false;
        std::size_t upTo = 0;
        std::uint64_t generation = 0;
        std::vector<const Row*> rows;
        std::int64_t seconds = 0;
    };
    bool searchWanted_ = false;
    bool searching_ = false;  // prepareSearch is finding wantedTerms_
    std::vector<std::string> wantedTerms_;
    int wantedSearchKey_ = NO_KEY;
    bool wantedSearchDescending_ = false;
    PreparedSearch prepared_;
    // Bumped under mutex_ by every new search text and clear; read without
    // it by a running search, which then gives up.
    std::atomic<std::uint64_t> searchSerial_{0};
};

}  // namespace svx
