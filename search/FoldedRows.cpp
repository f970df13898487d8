/*
 * Keeps every appended row's folded text in one buffer, each row followed by '\n', with ends_
 * marking where each row stops. matching() returns every row for an empty search, and scans row by
 * row when a term holds '\n'. Otherwise it makes one pass over the whole buffer for the longest
 * term and checks the other terms only in the rows that term lands in.
 */
#include "search/FoldedRows.h"

#include <algorithm>
#include <stdexcept>

namespace svx {

std::size_t FoldedRows::appendFolded(std::string_view folded) {
    // The '+ 1' counts the row's '\n', so every offset, and each end kept in ends_, fits a
    // uint32_t.
    if (text_.size() + folded.size() + 1 > UINT32_MAX) throw std::length_error("folded rows past 4 GiB");
    text_.append(folded);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += '\n';
    return ends_.size() - 1;
}

void FoldedRows::clear() {
    text_.clear();
    ends_.clear();
}

std::string_view FoldedRows::row(std::size_t index) const {
    // A row starts one past the previous row's end, skipping its '\n'. The index is not checked,
    // so it must be below size().
    const std::size_t start = index == 0 ? 0 : ends_[index - 1] + 1;
    return std::string_view(text_).substr(start, ends_[index] - start);
}

std::vector<std::uint32_t> FoldedRows::matching(const TrackSearch& search) const {
    std::vector<std::uint32_t> found;
    if (search.empty()) {
        found.resize(ends_.size());
        for (std::uint32_t i = 0; i < found.size(); ++i) found[i] = i;
        return found;
    }
    const std::vector<std::string>& terms = search.terms();
    const bool spansRows =
        std::any_of(terms.begin(), terms.end(), [](const std::string& t) { return t.find('\n') != std::string::npos; });
    if (spansRows) {
        for (std::size_t i = 0; i < ends_.size(); ++i)
            if (search.matchesFolded(row(i))) found.push_back(static_cast<std::uint32_t>(i));
        return found;
    }
    // The longest term is likely the rarest: find it in the whole text at
    // once, and look at the other terms only in the rows it is in.
    const std::string& first = *std::max_element(
        terms.begin(), terms.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    const std::string_view text(text_);
    for (std::size_t at = text.find(first); at != std::string_view::npos; at = text.find(first, at)) {
        // Terms here hold no '\n' and are never empty, so a match starts inside a row, and the
        // first end above it names that row. For example, rows "ab" and "cd" give text "ab\ncd\n"
        // and ends {2,5}, so a match at 3 finds end 5, which is row 1.
        const auto end = std::upper_bound(ends_.begin(), ends_.end(), static_cast<std::uint32_t>(at));
        const std::size_t index = static_cast<std::size_t>(end - ends_.begin());
        if (search.matchesFolded(row(index))) found.push_back(static_cast<std::uint32_t>(index));
        // Resuming past that row's '\n' reports each row at most once, and in row order.
        at = *end + 1;  // the next row
    }
    return found;
}

}  // namespace svx
