#pragma once
// The order of the view's rows. Pure; any thread.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/RowFields.h"
#include "ui/SortKeys.h"
#include "ui/ViewRecord.h"

namespace svx {

// The part of a text that sorting compares: leading characters other than
// ASCII letters and digits skipped, then a leading "the " in any case, then
// spaces. So "The Band", "  the band" and "(The Band" sort as "Band",
// while "Theatre" stays as it is.
std::string_view sortableText(std::string_view text);

// Sortable texts compared without regard to ASCII case: <0, 0 or >0.
int compareSortable(std::string_view a, std::string_view b);

// Rows compared by `key` and then by the keys that break its ties, four
// keys at most. Descending reverses every difference, except below the
// album: within one album, tracks are always ascending. <0, 0 or >0.
int compareRows(const RowFields& a, const RowFields& b, int key, bool descending);
inline int compareRows(const ViewRecord& a, const ViewRecord& b, int key, bool descending) {
    return compareRows(fieldsOf(a), fieldsOf(b), key, descending);
}

// The start of a row's `key` field as one number that orders rows as
// compareRows does on that key alone whenever two numbers differ (equal
// numbers say nothing): the first eight bytes of the sortable text, folded,
// or the number itself.
std::uint64_t sortPrefix(const RowFields& row, int key);

// Sorts row references as compareRows orders them; `fieldsOf(ref)` reads a
// row. Each row's sort prefix is taken once, so most comparisons are one
// integer compare and the rest fall back to compareRows.
template <class Ref, class ReadFields>
void sortRowRefs(std::vector<Ref>& refs, const ReadFields& fieldsOf, int key, bool descending) {
    if (key == NO_KEY || refs.size() < 2) return;  // every row ties
    std::vector<std::pair<std::uint64_t, Ref>> keyed;
    keyed.reserve(refs.size());
    for (const Ref& ref : refs) keyed.emplace_back(sortPrefix(fieldsOf(ref), key), ref);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
        return compareRows(fieldsOf(a.second), fieldsOf(b.second), key, descending) < 0;
    });
    for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = keyed[i].second;
}

// Sorts row pointers as compareRows orders them.
void sortRows(std::vector<const ViewRecord*>& rows, int key, bool descending);

}  // namespace svx
