#include "ui/DisplayList.h"

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

void DisplayList::append(ViewRecord row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
}

void DisplayList::append(std::vector<ViewRecord> rows) {
    std::lock_guard lock(mutex_);
    for (ViewRecord& row : rows) rows_.push_back(std::move(row));
}

void DisplayList::clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rows_.shrink_to_fit();  // a large list gives its memory back to the player
    filtered_.clear();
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
    for (const ViewRecord& row : rows_) {
        if (!filter.matches(row)) continue;
        filtered_.push_back(&row);
        found.seconds += row.length > 0 ? row.length : 0;
    }
    hasFiltered_ = true;
    found.rows = filtered_.size();
    found.everyRow = found.rows == rows_.size();
    if (key != NO_KEY) sortRows(filtered_, key, descending);
    return found;
}

void DisplayList::sort(int key, bool descending) {
    std::lock_guard lock(mutex_);
    sortRows(filtered_, key, descending);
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
    if (!hasFiltered_) return std::vector<ViewRecord>(rows_.begin(), rows_.end());
    std::vector<ViewRecord> out;
    out.reserve(filtered_.size());
    for (const ViewRecord* row : filtered_) out.push_back(*row);
    return out;
}

std::vector<ViewRecord> DisplayList::shownRowsAt(const std::vector<int>& positions) const {
    std::lock_guard lock(mutex_);
    std::vector<ViewRecord> out;
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < filtered_.size()) out.push_back(*filtered_[p]);
    return out;
}

std::string DisplayList::cellTextAt(int position, int key) const {
    std::lock_guard lock(mutex_);
    if (position < 0 || static_cast<std::size_t>(position) >= filtered_.size()) return "";
    return cellText(*filtered_[position], key);
}

int DisplayList::find(int key, int start, std::string_view text, FindMode mode, bool wrap) const {
    std::lock_guard lock(mutex_);
    return findRow(filtered_, key, start, text, mode, wrap);
}

}  // namespace svx
