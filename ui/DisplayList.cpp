#include "ui/DisplayList.h"

#include <algorithm>

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

RowFields DisplayList::fieldsAt(const Row& row) const {
    if (row.source == OWN_RECORD) return fieldsOf((*records_)[row.index]);
    return fieldsOf(*lists_[row.source], row.index);
}

ViewRecord DisplayList::recordAt(const Row& row) const {
    if (row.source == OWN_RECORD) return (*records_)[row.index];
    return recordOf(fieldsOf(*lists_[row.source], row.index));
}

void DisplayList::append(ViewRecord row) {
    std::lock_guard lock(mutex_);
    records_->push_back(std::move(row));
    rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_->size() - 1)});
}

void DisplayList::append(std::vector<ViewRecord> rows) {
    std::lock_guard lock(mutex_);
    for (ViewRecord& row : rows) {
        records_->push_back(std::move(row));
        rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_->size() - 1)});
    }
}

void DisplayList::append(const std::shared_ptr<const TrackList>& list, std::size_t index) {
    if (!list || index >= list->size()) return;
    std::lock_guard lock(mutex_);
    if (lists_.empty() || lists_.back() != list) lists_.push_back(list);
    rows_.push_back(Row{static_cast<std::uint32_t>(lists_.size() - 1), static_cast<std::uint32_t>(index)});
}

void DisplayList::append(const std::shared_ptr<const TrackList>& list, const std::vector<std::uint32_t>& indexes) {
    if (!list || indexes.empty()) return;
    std::lock_guard lock(mutex_);
    if (lists_.empty() || lists_.back() != list) lists_.push_back(list);
    const auto source = static_cast<std::uint32_t>(lists_.size() - 1);
    for (std::uint32_t index : indexes)
        if (index < list->size()) rows_.push_back(Row{source, index});
}

void DisplayList::clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rows_.shrink_to_fit();  // a large list gives its memory back to the player
    // A new store: a HostRowList in use may still point into the old one.
    records_ = std::make_shared<std::deque<ViewRecord>>();
    lists_.clear();
    lists_.shrink_to_fit();
    filtered_.clear();
    filtered_.shrink_to_fit();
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

void DisplayList::sortShown(std::vector<const Row*>& rows, int key, bool descending) const {
    sortRowRefs(rows, [this](const Row* r) { return fieldsAt(*r); }, key, descending);
}

void DisplayList::mergeShown(std::vector<const Row*>& added, int key, bool descending) {
    if (added.empty()) return;
    if (key == NO_KEY) {  // arrival order
        filtered_.insert(filtered_.end(), added.begin(), added.end());
        return;
    }
    // A few rows into many: each finds its place by binary search, so the
    // merge costs a few compares per new row and one pass of copying.
    auto before = [&](const Row* a, const Row* b) {
        return compareRows(fieldsAt(*a), fieldsAt(*b), key, descending) < 0;
    };
    std::vector<const Row*> merged;
    merged.reserve(filtered_.size() + added.size());
    auto from = filtered_.begin();
    for (const Row* row : added) {
        auto at = std::upper_bound(from, filtered_.end(), row, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(row);
        from = at;
    }
    merged.insert(merged.end(), from, filtered_.end());
    filtered_.swap(merged);
}

DisplayList::Found DisplayList::refilter(const SearchFilter& filter, int key, bool descending) {
    std::lock_guard lock(mutex_);
    const bool extend = canExtend_ && shownUpTo_ <= rows_.size() && shownKey_ == key &&
                        shownDescending_ == descending && shownTerms_ == filter.terms();
    const std::size_t first = extend ? shownUpTo_ : 0;
    if (!extend) {
        filtered_.clear();
        shownSeconds_ = 0;
    }
    std::vector<const Row*> added;
    if (filter.empty()) added.reserve(rows_.size() - first);
    for (auto it = rows_.begin() + static_cast<std::ptrdiff_t>(first); it != rows_.end(); ++it) {
        const Row& row = *it;
        if (row.source == OWN_RECORD) {
            const ViewRecord& record = (*records_)[row.index];
            if (!filter.empty() && !filter.matches(record)) continue;
            shownSeconds_ += record.length > 0 ? record.length : 0;
        } else if (!filter.empty() && !filter.matches(fieldsOf(*lists_[row.source], row.index))) {
            continue;  // a received track has no length to add
        }
        added.push_back(&row);
    }
    sortShown(added, key, descending);
    if (filtered_.empty() || added.size() * 8 > filtered_.size()) {
        // Many new rows: one sort of them all is cheaper than placing each.
        filtered_.insert(filtered_.end(), added.begin(), added.end());
        if (!filtered_.empty() && filtered_.size() != added.size()) sortShown(filtered_, key, descending);
    } else {
        mergeShown(added, key, descending);
    }
    hasFiltered_ = true;
    shownTerms_ = filter.terms();
    shownKey_ = key;
    shownDescending_ = descending;
    shownUpTo_ = rows_.size();
    canExtend_ = true;

    Found found;
    found.rows = filtered_.size();
    found.seconds = shownSeconds_;
    found.everyRow = found.rows == rows_.size();
    return found;
}

void DisplayList::sort(int key, bool descending) {
    std::lock_guard lock(mutex_);
    sortShown(filtered_, key, descending);
    shownKey_ = key;
    shownDescending_ = descending;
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
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < filtered_.size()) out.push_back(recordAt(*filtered_[p]));
    return out;
}

host::HostItemRecord DisplayList::hostRecordAt(const Row& row) const {
    // The player reads the texts and never writes them.
    auto text = [](const std::optional<std::string>& t) { return t ? const_cast<char*>(t->c_str()) : nullptr; };
    auto view = [](std::string_view t) { return const_cast<char*>(t.data()); };
    host::HostItemRecord r{};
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
    if (rows) {
        records.reserve(rows->size());
        for (const Row* row : *rows) records.push_back(hostRecordAt(*row));
    } else {
        records.reserve(rows_.size());
        for (const Row& row : rows_) records.push_back(hostRecordAt(row));
    }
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
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < filtered_.size()) rows.push_back(filtered_[p]);
    return hostRowsOf(&rows);
}

std::string DisplayList::cellTextAt(int position, int key) const {
    std::lock_guard lock(mutex_);
    if (position < 0 || static_cast<std::size_t>(position) >= filtered_.size()) return "";
    return cellText(fieldsAt(*filtered_[position]), key);
}

int DisplayList::find(int key, int start, std::string_view text, FindMode mode, bool wrap) const {
    std::lock_guard lock(mutex_);
    return findRow(
        filtered_.size(), [&](std::size_t i) { return cellText(fieldsAt(*filtered_[i]), key); }, start, text, mode,
        wrap);
}

}  // namespace svx
