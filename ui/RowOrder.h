#pragma once
// The order of the view's rows. Pure; any thread.
#include <string_view>
#include <vector>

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
int compareRows(const ViewRecord& a, const ViewRecord& b, int key, bool descending);

// Sorts row pointers as compareRows orders them.
void sortRows(std::vector<const ViewRecord*>& rows, int key, bool descending);

}  // namespace svx
