#include "ui/DisplayList.h"

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

RowFields DisplayList::fieldsAt(const Row& row) const {
    if (row.source == OWN_RECORD) return fieldsOf(records_[row.index]);
    return fieldsOf(*lists_[row.source], row.index);
}

ViewRecord DisplayList::recordAt(const Row& row) const {
    if (row.source == OWN_RECORD) return records_[row.index];
    return recordOf(fieldsOf(*lists_[row.source], row.index));
}

void DisplayList::append(ViewRecord row) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(row));
    rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_.size() - 1)});
}

void DisplayList::append(std::vector<ViewRecord> rows) {
    std::lock_guard lock(mutex_);
    for (ViewRecord& row : rows) {
        records_.push_back(std::move(row));
        rows_.push_back(Row{OWN_RECORD, static_cast<std::uint32_t>(records_.size() - 1)});
    }
}

void DisplayList::append(const std::shared_ptr<const TrackList>& list, std::size_t index) {
    if (!list || index >= list->size()) return;
    std::lock_guard lock(mutex_);
    if (lists_.empty() || lists_.back() != list) lists_.push_back(list);
    rows_.push_back(Row{static_cast<std::uint32_t>(lists_.size() - 1), static_cast<std::uint32_t>(index)});
}

void DisplayList::clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rows_.shrink_to_fit();  // a large list gives its memory back to the player
    records_.clear();
    records_.shrink_to_fit();
    lists_.clear();
    lists_.shrink_to_fit();
    filtered_.clear();
    filtered_.shrink_to_fit();
    hasFiltered_ = true;
}

std::size_t DisplayList::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

DisplayList::Found DisplayList::refilter(const SearchFilter& filter, int key, bool descending) {
    std::lock_guard lock(mutex_);
    filtered_.clear();
    Found found;
    if (filter.empty()) filtered_.reserve(rows_.size());
    for (const Row& row : rows_) {
        if (row.source == OWN_RECORD) {
            const ViewRecord& record = records_[row.index];
            if (!filter.empty() && !filter.matches(record)) continue;
            found.seconds += record.length > 0 ? record.length : 0;
        } else if (!filter.empty() && !filter.matches(fieldsOf(*lists_[row.source], row.index))) {
            continue;  // a received track has no length to add
        }
        filtered_.push_back(&row);
    }
    hasFiltered_ = true;
    found.rows = filtered_.size();
    found.everyRow = found.rows == rows_.size();
    sortRowRefs(filtered_, [this](const Row* r) { return fieldsAt(*r); }, key, descending);
    return found;
}

void DisplayList::sort(int key, bool descending) {
    std::lock_guard lock(mutex_);
    sortRowRefs(filtered_, [this](const Row* r) { return fieldsAt(*r); }, key, descending);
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
