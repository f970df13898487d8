/*
 * Holds the rows of a library view, each either a record stored here or an entry of a shared track
 * list, and derives from them the rows shown for a search text and a sort order. The window thread
 * appends, refilters and sorts under the mutex; workers call prepareOrder, prepareSearch and
 * prepareAppended, which copy row pointers under the lock, sort or match outside it, and install
 * their result only if no serial or generation has moved meanwhile. ordered_ keeps every row in
 * one order so that later searches in that order only pick from it; filtered_ is what is shown and
 * what the host and cell accessors read.
 */
#include "ui/DisplayList.h"

#include <algorithm>
#include <iterator>

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

// Row.source selects the store: OWN_RECORD indexes records_, any other value is a position in
// lists_, and row.index is the track within that list.
RowFields DisplayList::fieldsAt(const Row& row) const {
    if (row.source == OWN_RECORD) return fieldsOf((*records_)[row.index]);
    return fieldsOf(*lists_[row.source], row.index);
}

// List rows are converted through their fields, so the record returned is built anew; own records
// are copied from the store.
ViewRecord DisplayList::recordAt(const Row& row) const {
    if (row.source == OWN_RECORD) return (*records_)[row.index];
    return recordOf(fieldsOf(*lists_[row.source], row.index));
}

// Negative lengths add nothing to allSeconds_, the total used when every row is shown. The row's
// index is the position of the record just pushed.
void DisplayList::append(ViewRecord row) {
    std::lock_guard lock(mutex_);
    allSeconds_ += row.length > 0 ? row.length : 0;
    records_->push_back(std::move(row));
    rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_->size() - 1), nextNumber()});
}

// The same as the single append, with the lock taken once for the whole batch.
void DisplayList::append(std::vector<ViewRecord> rows) {
    std::lock_guard lock(mutex_);
    for (ViewRecord& row : rows) {
        allSeconds_ += row.length > 0 ? row.length : 0;
        records_->push_back(std::move(row));
        rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_->size() - 1), nextNumber()});
    }
}

// A null list or an out-of-range index adds nothing. Only the last entry of lists_ is compared, so
// appends from A, A, B, A store three entries (A, B, A) and the rows refer to sources 0, 0, 1 and
// 2.
void DisplayList::append(const std::shared_ptr<const TrackList>& list, std::size_t index) {
    if (!list || index >= list->size()) return;
    std::lock_guard lock(mutex_);
    if (lists_.empty() || lists_.back() != list) lists_.push_back(list);
    rows_.push_back(
        Row{static_cast<std::uint32_t>(lists_.size() - 1), static_cast<std::uint32_t>(index), nextNumber()});
}

// Each index at or past the list's end is skipped on its own; the others share one source.
void DisplayList::append(const std::shared_ptr<const TrackList>& list, const std::vector<std::uint32_t>& indexes) {
    if (!list || indexes.empty()) return;
    std::lock_guard lock(mutex_);
    if (lists_.empty() || lists_.back() != list) lists_.push_back(list);
    const auto source = static_cast<std::uint32_t>(lists_.size() - 1);
    for (std::uint32_t index : indexes)
        if (index < list->size()) rows_.push_back(Row{source, index, nextNumber()});
}

// Bumping generation_ and both serials drops any worker's result on its return and makes a running
// sort or search give up at its next check.
void DisplayList::clear() {
    std::lock_guard lock(mutex_);
    ++generation_;
    ++orderSerial_;
    orderWanted_ = false;
    ++searchSerial_;
    searchWanted_ = false;
    prepared_ = {};
    // A worker may be reading these rows outside the lock: they are kept
    // until it is done.
    if (preparers_ > 0) retired_.push_back(std::move(rows_));
    rows_.clear();
    rows_.shrink_to_fit();  // a large list gives its memory back to the player
    allSeconds_ = 0;
    ordered_.clear();
    ordered_.shrink_to_fit();
    orderedValid_ = false;
    // A new store: a HostRowList in use may still point into the old one.
    records_ = std::make_shared<std::deque<ViewRecord>>();
    lists_.clear();
    lists_.shrink_to_fit();
    filtered_.clear();
    filtered_.shrink_to_fit();
    // Nothing is shown until the next refilter, and with canExtend_ false that refilter takes the
    // full path and prepareAppended does nothing.
    hasFiltered_ = true;
    canExtend_ = false;
    fetching_ = false;
    note_.clear();
}

void DisplayList::setFetching(bool fetching) {
    std::lock_guard lock(mutex_);
    fetching_ = fetching;
}

bool DisplayList::fetching() const {
    std::lock_guard lock(mutex_);
    return fetching_;
}

void DisplayList::setNote(std::string note) {
    std::lock_guard lock(mutex_);
    note_ = std::move(note);
}

std::string DisplayList::note() const {
    std::lock_guard lock(mutex_);
    return note_;
}

std::size_t DisplayList::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

namespace {

// Every row matching `older` matches `newer` when each older term lies
// inside some newer one: typing on narrows the rows already shown.
bool narrows(const std::vector<std::string>& newer, const std::vector<std::string>& older) {
    // Example: older {"son"} and newer {"song 1"} give true, since "son" lies inside "song 1";
    // older {"song", "band"} against newer {"song"} give false, as "band" lies in no newer term.
    // An empty older list gives true.
    return std::all_of(older.begin(), older.end(), [&](const std::string& old) {
        return std::any_of(newer.begin(), newer.end(),
                           [&](const std::string& term) { return term.find(old) != std::string::npos; });
    });
}

}  // namespace

template <class Read, class Stop>
void DisplayList::sortRefs(std::vector<const Row*>& rows, const Read& read, int key, bool descending,
                           const Stop& stop) {
    // Adapts a reader of Row to the pointer form sortRowRefs takes; the callers that pass a stop
    // catch SortStopped from it.
    sortRowRefs(rows, [&](const Row* r) { return read(*r); }, key, descending, stop);
}

template <class Read>
std::vector<const DisplayList::Row*> DisplayList::mergeSorted(const std::vector<const Row*>& sorted,
                                                              const std::vector<const Row*>& added, const Read& read,
                                                              int key, bool descending) {
    // Both inputs must already be in the order of key and descending; the result holds every
    // pointer of both.
    std::vector<const Row*> out;
    out.reserve(sorted.size() + added.size());
    if (key == NO_KEY) {  // arrival order
        out.insert(out.end(), sorted.begin(), sorted.end());
        out.insert(out.end(), added.begin(), added.end());
        return out;
    }
    // Linear: each row is compared with its neighbours only. On a tie the
    // rows shown before stay first.
    std::merge(sorted.begin(), sorted.end(), added.begin(), added.end(), std::back_inserter(out),
               [&](const Row* a, const Row* b) { return compareRows(read(*a), read(*b), key, descending) < 0; });
    return out;
}

template <class Read>
DisplayList::Appended DisplayList::sortAppended(std::vector<const Row*> added, const SearchFilter& filter,
                                                const Read& read, int key, bool descending, bool wantAll) {
    Appended out;
    // With wantAll every added row is sorted first and the shown ones are filtered from it, so
    // both come out sorted; otherwise only the matches are sorted, which is fewer rows to compare.
    if (wantAll) {
        sortRefs(added, read, key, descending);
        out.all = added;
    }
    // Only an empty filter is known to keep every row, so only then is room reserved up front.
    out.shown.reserve(filter.empty() ? added.size() : 0);
    for (const Row* row : added) {
        const RowFields fields = read(*row);
        if (!filter.empty() && !filter.matches(fields)) continue;
        // seconds counts only the rows shown, negative lengths as zero.
        out.seconds += fields.length > 0 ? fields.length : 0;
        out.shown.push_back(row);
    }
    if (!wantAll) sortRefs(out.shown, read, key, descending);
    return out;
}

template <class RowAt, class Read, class Stop>
DisplayList::Picked DisplayList::pickMatches(std::size_t count, const RowAt& rowAt,
                                             const std::vector<const Row*>& ordered, const SearchFilter& filter,
                                             const Read& read, const Stop& stop) {
    // One flag per row, indexed by row.number, so each number must lie below count. Rows are read
    // in stored order to mark matches, then ordered is walked to emit them in its order: matches
    // at 0 and 2 with ordered 3, 0, 1, 2 give 0 then 2.
    std::vector<std::uint8_t> matches(count, 0);
    Picked picked;
    for (std::size_t i = 0; i < count; ++i) {
        if constexpr (!std::is_same_v<Stop, NeverStop>) {
            // Checked at i = 0, 65536, 131072 and so on, so stopping costs little per row; with
            // NeverStop the check is compiled out.
            if ((i & 0xFFFF) == 0 && stop()) throw SortStopped{};
        }
        const Row& row = rowAt(i);
        const RowFields fields = read(row);
        if (!filter.matches(fields)) continue;
        matches[row.number] = 1;
        picked.seconds += fields.length > 0 ? fields.length : 0;
    }
    for (const Row* row : ordered)
        if (matches[row->number]) picked.rows.push_back(row);
    return picked;
}

bool DisplayList::preparedFor(const SearchFilter& filter, int key, bool descending) const {
    // Prepared rows are usable only when nothing they rest on has changed: no generation bump, no
    // rows appended since (upTo), the same key, direction and terms, and ordered_ still current.
    return prepared_.ready && prepared_.generation == generation_ && prepared_.upTo == rows_.size() &&
           prepared_.key == key && prepared_.descending == descending && prepared_.terms == filter.terms() &&
           orderedUpToDate(key, descending);
}

void DisplayList::wantSearch(const SearchFilter& filter, int key, bool descending) {
    std::lock_guard lock(mutex_);
    searchWanted_ = true;
    wantedTerms_ = filter.terms();
    wantedSearchKey_ = key;
    wantedSearchDescending_ = descending;
    ++searchSerial_;  // a search running for older text gives up
    // Rows prepared for earlier text are dropped at once, so refilter can never show them for the
    // new text.
    prepared_ = {};
}

bool DisplayList::searchUnderWay(const SearchFilter& filter, int key, bool descending) const {
    std::lock_guard lock(mutex_);
    // A request for another text or order is not the one under way.
    if (wantedTerms_ != filter.terms() || wantedSearchKey_ != key || wantedSearchDescending_ != descending)
        return false;
    // Under way means a worker is searching now, or prepareSearch would accept the wanted search
    // on the same condition it checks before starting.
    return searching_ || (searchWanted_ && !wantedTerms_.empty() && orderedUpToDate(key, descending));
}

bool DisplayList::prepareSearch(const std::function<bool()>& stop) {
    std::vector<const Row*> stored, ordered;
    RowSource read;
    PreparedSearch out;
    std::uint64_t serial;
    {
        std::lock_guard lock(mutex_);
        if (!searchWanted_) return false;
        // An empty search reuses the kept order at once; without that order
        // there is nothing to pick from yet.
        if (wantedTerms_.empty() || !orderedUpToDate(wantedSearchKey_, wantedSearchDescending_)) return false;
        // Taken now: a later wantSearch sets it again and bumps the serial, so this run gives up.
        searchWanted_ = false;
        out.terms = wantedTerms_;
        out.key = wantedSearchKey_;
        out.descending = wantedSearchDescending_;
        out.upTo = rows_.size();
        out.generation = generation_;
        // Pointers into the rows deque stay valid while rows are appended, and beginPreparing
        // keeps a clear() from freeing them.
        stored.reserve(rows_.size());
        for (const Row& row : rows_) stored.push_back(&row);
        ordered = ordered_;
        read = rowSource();
        serial = searchSerial_.load();
        searching_ = true;
        beginPreparing();
    }
    // Gives up when the search text changes or the caller asks to stop.
    auto given = [&] { return searchSerial_.load(std::memory_order_relaxed) != serial || stop(); };
    bool stopped = false;
    try {
        Picked picked = pickMatches(
            stored.size(), [&](std::size_t i) -> const Row& { return *stored[i]; }, ordered, SearchFilter(out.terms),
            read, given);
        out.rows.swap(picked.rows);
        out.seconds = picked.seconds;
    } catch (const SortStopped&) {
        stopped = true;
    } catch (...) {
        // Any other failure still clears searching_ and ends preparing, so retired rows can be
        // freed, before it propagates.
        abandonPreparing(&searching_);
        throw;
    }
    // Declared before the lock guard, so it is destroyed after the mutex is released.
    std::vector<std::deque<Row>> retired;  // freed after the lock
    std::lock_guard lock(mutex_);
    searching_ = false;
    retired = endPreparing();
    // A result for older text or for rows replaced since is dropped, and false then says nothing
    // was prepared.
    if (stopped || searchSerial_.load() != serial || generation_ != out.generation) return false;
    out.ready = true;
    prepared_ = std::move(out);
    return true;
}

bool DisplayList::orderedUpToDate(int key, bool descending) const {
    // ordered_ covers every row only while orderedUpTo_ equals the row count.
    return orderedValid_ && orderedKey_ == key && orderedDescending_ == descending && orderedUpTo_ == rows_.size();
}

void DisplayList::beginPreparing() { ++preparers_; }

std::vector<std::deque<DisplayList::Row>> DisplayList::endPreparing() {
    std::vector<std::deque<Row>> retired;
    // Retired rows are handed back only when the last worker ends; earlier ones leave them in
    // retired_ for it.
    if (--preparers_ == 0) retired.swap(retired_);
    return retired;  // freed by the caller, outside the lock
}

void DisplayList::abandonPreparing(bool* running) {
    std::vector<std::deque<Row>> retired;  // freed after the lock
    std::lock_guard lock(mutex_);
    // running, when given, is the flag of the job that failed; null when the job has none.
    if (running) *running = false;
    retired = endPreparing();
}

// Copies the shared pointers so both stores outlive a clear() during the work, and a pointer to
// each own record so workers read them without the lock.
DisplayList::RowSource DisplayList::rowSource() const {
    RowSource source;
    source.lists = lists_;
    source.records = records_;
    source.own.reserve(records_->size());
    for (const ViewRecord& record : *records_) source.own.push_back(&record);
    return source;
}

// Describes what is shown now, for answers that leave the shown rows unchanged.
DisplayList::Found DisplayList::foundNow() const {
    Found found;
    found.rows = filtered_.size();
    found.seconds = shownSeconds_;
    found.everyRow = shownTerms_.empty();
    return found;
}

DisplayList::Found DisplayList::wantOrder(int key, bool descending) {
    // Called with mutex_ held. The serial moves only when the wanted order changes, so a repeated
    // request does not cancel a sort already running for the same order.
    if (!orderWanted_ || wantedKey_ != key || wantedDescending_ != descending) {
        orderWanted_ = true;
        wantedKey_ = key;
        wantedDescending_ = descending;
        ++orderSerial_;  // a sort running for another order gives up
    }
    Found found = foundNow();
    found.orderPending = true;
    return found;
}

void DisplayList::orderDone() {
    // Called with mutex_ held; the bump makes a worker still sorting for this order give up, since
    // it has been dealt with.
    if (!orderWanted_) return;
    orderWanted_ = false;
    ++orderSerial_;
}

bool DisplayList::prepareOrder(const std::function<bool()>& stop) {
    // Rows arriving while a round sorts are merged in by the next round.
    constexpr int ROUNDS = 8;
    bool landed = false;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<const Row*> base, added;
        RowSource read;
        int key;
        bool descending, extend;
        std::size_t from, to;
        std::uint64_t serial;
        {
            std::lock_guard lock(mutex_);
            // landed is true once any round has installed an order.
            if (!orderWanted_) return landed;
            key = wantedKey_;
            descending = wantedDescending_;
            // extend: the kept order has this key and direction and covers a prefix of the rows,
            // so only rows from orderedUpTo_ on are sorted and merged in.
            extend = orderedValid_ && orderedKey_ == key && orderedDescending_ == descending &&
                     orderedUpTo_ <= rows_.size();
            from = extend ? orderedUpTo_ : 0;
            to = rows_.size();
            // Ready already: whoever made it has said so.
            if (extend && from == to) return landed;
            if (extend) base = ordered_;
            added.reserve(to - from);
            for (std::size_t i = from; i < to; ++i) added.push_back(&rows_[i]);
            read = rowSource();
            serial = orderSerial_.load();
            beginPreparing();
        }
        // Gives up when the wanted order changes or is done, or when the caller asks to stop.
        auto given = [&] { return orderSerial_.load(std::memory_order_relaxed) != serial || stop(); };
        std::vector<const Row*> merged;
        bool stopped = false;
        try {
            sortRefs(added, read, key, descending, given);
            merged = extend ? mergeSorted(base, added, read, key, descending) : std::move(added);
        } catch (const SortStopped&) {
            stopped = true;
        } catch (...) {
            abandonPreparing(nullptr);
            throw;
        }
        std::vector<std::deque<Row>> retired;  // freed after the lock
        std::lock_guard lock(mutex_);
        retired = endPreparing();
        // A changed serial means the wanted order changed or was done, so this round's work is
        // dropped and false returned.
        if (stopped || orderSerial_.load() != serial) return false;
        // Someone else extended the order meanwhile: this round starts again.
        if (extend && !(orderedValid_ && orderedKey_ == key && orderedDescending_ == descending &&
                        orderedUpTo_ == from))
            continue;
        ++generation_;  // work prepared in the order replaced is void
        ordered_.swap(merged);
        orderedValid_ = true;
        orderedKey_ = key;
        orderedDescending_ = descending;
        orderedUpTo_ = to;
        landed = true;
        // Rows appended during the sort leave the order short, and the next round merges them:
        // 150000 rows sorted while 2000 arrive give orderedUpTo_ 150000, and that round sorts only
        // the 2000.
        if (to == rows_.size()) return true;
    }
    return landed;
}

void DisplayList::prepareAppended() {
    // What the next refilter would do, read under the lock...
    std::vector<const Row*> added, shown, ordered;
    RowSource read;
    std::vector<std::string> terms;
    int key;
    bool descending, withOrdered;
    std::size_t from, to;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Nothing to do before the first refilter since a clear, while another append is being
        // prepared, or when every row is shown already.
        if (!canExtend_ || appending_ || shownUpTo_ >= rows_.size()) return;
        from = shownUpTo_;
        to = rows_.size();
        key = shownKey_;
        descending = shownDescending_;
        terms = shownTerms_;
        generation = generation_;
        added.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) added.push_back(&rows_[i]);
        shown = filtered_;
        // The kept order is carried along only when it ends exactly where the shown rows end.
        withOrdered = orderedValid_ && orderedKey_ == key && orderedDescending_ == descending && orderedUpTo_ == from;
        // With no terms every row is shown, so ordered_ is later taken from filtered_ and need not
        // be copied here.
        if (withOrdered && !terms.empty()) ordered = ordered_;
        read = rowSource();
        appending_ = true;
        beginPreparing();
    }
    // ...done outside it, on this thread, so that the window thread only
    // swaps the result in. Rows a clear() retires meanwhile are kept until
    // the end, and the lists and records stay alive through the copies.
    std::vector<const Row*> mergedShown, mergedOrdered;
    Appended appended;
    try {
        const SearchFilter filter(terms);
        appended = sortAppended(std::move(added), filter, read, key, descending, withOrdered && !terms.empty());
        mergedShown = mergeSorted(shown, appended.shown, read, key, descending);
        if (withOrdered && !terms.empty()) mergedOrdered = mergeSorted(ordered, appended.all, read, key, descending);
    } catch (...) {
        abandonPreparing(&appending_);
        throw;
    }
    std::vector<std::deque<Row>> retired;
    {
        std::lock_guard lock(mutex_);
        appending_ = false;
        retired = endPreparing();
        if (generation != generation_ || shownUpTo_ != from) return;  // the view moved on meanwhile
        filtered_.swap(mergedShown);
        shownSeconds_ += appended.seconds;
        shownUpTo_ = to;
        if (withOrdered) {
            // With no search the merged shown rows are every row in this order.
            if (terms.empty())
                ordered_ = filtered_;
            else
                ordered_.swap(mergedOrdered);
            orderedUpTo_ = to;
        }
    }
}

DisplayList::Found DisplayList::refilter(const SearchFilter& filter, int key, bool descending) {
    std::lock_guard lock(mutex_);
    auto read = [this](const Row& row) { return fieldsAt(row); };
    // sameOrder: a refilter has run since the last clear with this key and direction.
    const bool sameOrder = canExtend_ && shownKey_ == key && shownDescending_ == descending;
    const bool extend = sameOrder && shownUpTo_ <= rows_.size() && shownTerms_ == filter.terms();
    if (extend) {
        // Only rows appended since the last refilter: examined, sorted and
        // merged in, unless the fetch worker has done so already.
        if (shownUpTo_ < rows_.size()) {
            std::vector<const Row*> added;
            added.reserve(rows_.size() - shownUpTo_);
            for (std::size_t i = shownUpTo_; i < rows_.size(); ++i) added.push_back(&rows_[i]);
            // The kept order is extended too when it ends where the shown rows end.
            const bool withOrdered = orderedValid_ && orderedKey_ == key && orderedDescending_ == descending &&
                                     orderedUpTo_ == shownUpTo_;
            Appended appended = sortAppended(std::move(added), filter, read, key, descending,
                                             withOrdered && !filter.empty());
            filtered_ = mergeSorted(filtered_, appended.shown, read, key, descending);
            if (withOrdered) {
                // With an empty filter the shown rows are all rows, so they are also the kept
                // order.
                ordered_ = filter.empty() ? filtered_ : mergeSorted(ordered_, appended.all, read, key, descending);
                orderedUpTo_ = rows_.size();
            }
            shownSeconds_ += appended.seconds;
        }
    } else if (preparedFor(filter, key, descending)) {
        // Found while the user paused typing.
        ++generation_;
        filtered_.swap(prepared_.rows);
        shownSeconds_ = prepared_.seconds;
        prepared_ = {};
    } else {
        // A few rows shown and typing on: only they can match. Else every
        // row is read once in the order it is stored, where its texts lie
        // side by side in memory, and the matches are then picked in the
        // kept order: reading rows in sorted order would miss the cache on
        // nearly every one.
        const bool narrower = sameOrder && hasFiltered_ && shownUpTo_ == rows_.size() && !filter.empty() &&
                              narrows(filter.terms(), shownTerms_) && filtered_.size() * 4 < rows_.size();
        // Example for narrower: 150000 rows with 11 shown give 44 < 150000, so a longer text reads
        // only those 11. Otherwise the kept order must cover every row in this order before
        // matches are picked from it.
        if (!narrower && !orderedUpToDate(key, descending)) {
            // Every row in order once; later searches in this order only
            // pick rows from it. Rows already in order need only the new
            // ones merged in. Too many to sort here: the view worker does it.
            const bool extendOrdered = orderedValid_ && orderedKey_ == key && orderedDescending_ == descending &&
                                       orderedUpTo_ <= rows_.size();
            const std::size_t toSort = extendOrdered ? rows_.size() - orderedUpTo_ : rows_.size();
            // Above inlineOrderRows_ rows to sort, refilter returns at once and leaves the shown
            // rows and their search text as they were. NO_KEY never takes this return.
            if (key != NO_KEY && toSort > inlineOrderRows_) return wantOrder(key, descending);
            if (extendOrdered) {
                std::vector<const Row*> added;
                added.reserve(toSort);
                for (std::size_t i = orderedUpTo_; i < rows_.size(); ++i) added.push_back(&rows_[i]);
                sortRefs(added, read, key, descending);
                ordered_ = mergeSorted(ordered_, added, read, key, descending);
            } else {
                ordered_.clear();
                ordered_.reserve(rows_.size());
                for (const Row& row : rows_) ordered_.push_back(&row);
                sortRefs(ordered_, read, key, descending);
            }
            orderedValid_ = true;
            orderedKey_ = key;
            orderedDescending_ = descending;
            orderedUpTo_ = rows_.size();
        }
        ++generation_;  // work prepared for the old search or order is void
        std::vector<const Row*> picked;
        std::int64_t seconds = 0;
        // An empty filter shows the kept order whole, with allSeconds_ as its total.
        if (filter.empty()) {
            picked = ordered_;
            seconds = allSeconds_;
        } else if (narrower) {
            for (const Row* row : filtered_) {
                const RowFields fields = fieldsAt(*row);
                if (!filter.matches(fields)) continue;
                seconds += fields.length > 0 ? fields.length : 0;
                picked.push_back(row);
            }
        } else {
            // pickMatches reads the rows in stored order and emits them in ordered_ order.
            Picked found = pickMatches(
                rows_.size(), [this](std::size_t i) -> const Row& { return rows_[i]; }, ordered_, filter, read);
            picked.swap(found.rows);
            seconds = found.seconds;
        }
        filtered_.swap(picked);
        shownSeconds_ = seconds;
    }
    // The order now shown is the one wanted, so a pending sort for it stops.
    orderDone();
    hasFiltered_ = true;
    shownTerms_ = filter.terms();
    shownKey_ = key;
    shownDescending_ = descending;
    shownUpTo_ = rows_.size();
    canExtend_ = true;

    Found found;
    found.rows = filtered_.size();
    found.seconds = shownSeconds_;
    // everyRow holds when the search left out no row, even with terms typed.
    found.everyRow = found.rows == rows_.size();
    return found;
}

bool DisplayList::sort(int key, bool descending) {
    std::lock_guard lock(mutex_);
    // Too many shown rows to sort here: sort returns false until the view worker has put every row
    // in this order.
    if (key != NO_KEY && filtered_.size() > inlineOrderRows_) {
        if (!orderedUpToDate(key, descending)) {
            wantOrder(key, descending);
            return false;
        }
        // Every row is in this order already: the shown ones are picked.
        std::vector<std::uint8_t> shown(rows_.size(), 0);
        for (const Row* row : filtered_) shown[row->number] = 1;
        std::vector<const Row*> picked;
        picked.reserve(filtered_.size());
        for (const Row* row : ordered_)
            if (shown[row->number]) picked.push_back(row);
        filtered_.swap(picked);
        orderDone();
        ++generation_;
        shownKey_ = key;
        shownDescending_ = descending;
        return true;
    }
    orderDone();
    ++generation_;
    // Few enough rows, so they are sorted on this thread in place.
    sortRefs(filtered_, [this](const Row& row) { return fieldsAt(row); }, key, descending);
    shownKey_ = key;
    shownDescending_ = descending;
    // Every row is shown: the order of all rows is the order shown.
    orderedValid_ = shownTerms_.empty() && shownUpTo_ == rows_.size() && canExtend_;
    if (orderedValid_) {
        ordered_ = filtered_;
        orderedKey_ = key;
        orderedDescending_ = descending;
        orderedUpTo_ = rows_.size();
    } else {
        // A kept order for another key would be stale, so it is dropped and its memory freed.
        ordered_.clear();
        ordered_.shrink_to_fit();
    }
    return true;
}

bool DisplayList::hasFilteredList() const {
    std::lock_guard lock(mutex_);
    return hasFiltered_;
}

std::size_t DisplayList::shownCount() const {
    std::lock_guard lock(mutex_);
    return filtered_.size();
}

std::vector<ViewRecord> DisplayList::shownRows() const {
    std::lock_guard lock(mutex_);
    std::vector<ViewRecord> out;
    // Before any refilter nothing is filtered, so every row is given in stored order.
    if (!hasFiltered_) {
        out.reserve(rows_.size());
        for (const Row& row : rows_) out.push_back(recordAt(row));
        return out;
    }
    out.reserve(filtered_.size());
    for (const Row* row : filtered_) out.push_back(recordAt(*row));
    return out;
}

std::vector<ViewRecord> DisplayList::shownRowsAt(const std::vector<int>& positions) const {
    std::lock_guard lock(mutex_);
    std::vector<ViewRecord> out;
    // Positions outside the shown rows are skipped, so the result can be shorter than positions.
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < filtered_.size()) out.push_back(recordAt(*filtered_[p]));
    return out;
}

host::HostItemRecord DisplayList::hostRecordAt(const Row& row) const {
    // The player reads the texts and never writes them.
    auto text = [](const std::optional<std::string>& t) { return t ? const_cast<char*>(t->c_str()) : nullptr; };
    auto view = [](std::string_view t) { return const_cast<char*>(t.data()); };
    // Zero-initialised, so fields not set below stay null or zero: list rows carry no genre, year,
    // track or length.
    host::HostItemRecord r{};
    // Own records hand out their optional texts, an absent one as nullptr.
    if (row.source == OWN_RECORD) {
        const ViewRecord& record = (*records_)[row.index];
        r.fileName = text(record.fileName);
        r.title = text(record.title);
        r.album = text(record.album);
        r.artist = text(record.artist);
        r.genre = text(record.genre);
        r.year = record.year;
        r.track = record.track;
        r.length = record.length;
        return r;
    }
    TrackList::Track t = (*lists_[row.source])[row.index];  // each text ends with a NUL
    r.fileName = view(t.location);
    r.title = view(t.title);
    r.album = view(t.album);
    r.artist = view(t.artist);
    return r;
}

HostRowList DisplayList::hostRowsOf(const std::vector<const Row*>* rows) const {
    std::vector<host::HostItemRecord> records;
    // A null pointer means every row, in stored order.
    if (rows) {
        records.reserve(rows->size());
        for (const Row* row : *rows) records.push_back(hostRecordAt(*row));
    } else {
        records.reserve(rows_.size());
        for (const Row& row : rows_) records.push_back(hostRecordAt(row));
    }
    // The texts are pointers into the track lists and the record store; holding them here keeps
    // them valid after a clear() replaces the store.
    std::vector<std::shared_ptr<const void>> keepAlive(lists_.begin(), lists_.end());
    keepAlive.push_back(records_);
    return HostRowList(std::move(records), std::move(keepAlive));
}

HostRowList DisplayList::hostRows() const {
    std::lock_guard lock(mutex_);
    return hostRowsOf(hasFiltered_ ? &filtered_ : nullptr);
}

HostRowList DisplayList::hostRowsAt(const std::vector<int>& positions) const {
    std::lock_guard lock(mutex_);
    std::vector<const Row*> rows;
    rows.reserve(positions.size());
    // Out-of-range positions are skipped, as in shownRowsAt.
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < filtered_.size()) rows.push_back(filtered_[p]);
    return hostRowsOf(&rows);
}

std::string DisplayList::cellTextAt(int position, int key) const {
    std::lock_guard lock(mutex_);
    // Out-of-range positions give an empty text.
    if (position < 0 || static_cast<std::size_t>(position) >= filtered_.size()) return "";
    return cellText(fieldsAt(*filtered_[position]), key);
}

int DisplayList::find(int key, int start, std::string_view text, FindMode mode, bool wrap) const {
    std::lock_guard lock(mutex_);
    // The lock is held through the whole search, so cell texts come from one unchanging list of
    // shown rows.
    return findRow(
        filtered_.size(), [&](std::size_t i) { return cellText(fieldsAt(*filtered_[i]), key); }, start, text, mode,
        wrap);
}

}  // namespace svx
