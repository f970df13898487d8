#pragma once
// The view's search: the text of the search box split into terms, and the
// rows that contain every term. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "data/SearchTerms.h"
#include "ui/RowFields.h"
#include "ui/ViewRecord.h"

namespace svx {

// The terms prepared for matching many rows.
class SearchFilter {
public:
    explicit SearchFilter(const std::vector<std::string>& terms);
    explicit SearchFilter(std::string_view searchText) : SearchFilter(splitSearchTerms(searchText)) {}
    bool empty() const { return terms_.empty(); }
    // The terms, folded to lower case.
    const std::vector<std::string>& terms() const { return terms_; }
    // Every term occurs, without regard to ASCII case, in the album, artist,
    // title, genre or year text of the row (not in its file name); an
    // absent text matches nothing. Every row passes an empty filter.
    bool matches(const RowFields& row) const;
    bool matches(const ViewRecord& row) const { return matches(fieldsOf(row)); }

private:
    std::vector<std::string> terms_;  // folded to lower case
};

}  // namespace svx
