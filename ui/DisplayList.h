#pragma once
// The rows of the library view: the DisplayList holds every row received,
// in arrival order; the FilteredList is the rows that pass the search, in
// display order, and is rebuilt only by refilter().
//
// Threads: the fetch worker appends while the window thread refilters,
// reads and clears, so every operation takes the list's lock; any thread.
// Rows are handed out as copies, never as pointers into the list.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "ui/ViewRecord.h"

namespace svx {

class DisplayList {
public:
    void append(ViewRecord row);
    void append(std::vector<ViewRecord> rows);
    // Empties the rows and replaces the FilteredList with an empty one.
    void clear();
    // Rows received so far.
    std::size_t size() const;

    // Rebuilds the FilteredList from the rows that `passes`, in arrival
    // order; every row when `passes` is empty. Returns its length.
    std::size_t refilter(const std::function<bool(const ViewRecord&)>& passes = {});
    // Copies of the FilteredList's rows; of every row while none was built.
    std::vector<ViewRecord> shownRows() const;
    bool hasFilteredList() const;

private:
    mutable std::mutex mutex_;
    std::vector<ViewRecord> rows_;      // guarded by mutex_
    std::vector<std::size_t> filtered_; // guarded by mutex_: indexes into rows_
    bool hasFiltered_ = false;          // guarded by mutex_
};

}  // namespace svx
