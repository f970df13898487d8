#include "ui/DisplayList.h"

namespace svx {

void DisplayList::append(ViewRecord row) {
    std::lock_guard lock(mutex_);
    rows_.push_back(std::move(row));
}

void DisplayList::append(std::vector<ViewRecord> rows) {
    std::lock_guard lock(mutex_);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

void DisplayList::clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    filtered_.clear();
    hasFiltered_ = true;
}

std::size_t DisplayList::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::size_t DisplayList::refilter(const std::function<bool(const ViewRecord&)>& passes) {
    std::lock_guard lock(mutex_);
    filtered_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!passes || passes(rows_[i])) filtered_.push_back(i);
    hasFiltered_ = true;
    return filtered_.size();
}

std::vector<ViewRecord> DisplayList::shownRows() const {
    std::lock_guard lock(mutex_);
    if (!hasFiltered_) return rows_;
    std::vector<ViewRecord> out;
    out.reserve(filtered_.size());
    for (std::size_t i : filtered_) out.push_back(rows_[i]);
    return out;
}

bool DisplayList::hasFilteredList() const {
    std::lock_guard lock(mutex_);
    return hasFiltered_;
}

}  // namespace svx
