/*
 * Finds the first row from a start row whose sort-column text begins with or equals the typed
 * text. The vector overload passes cellText of each row to the general one.
 */
#include "ui/TypeToFind.h"

#include <string>

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

int findRow(std::size_t count, const std::function<std::string(std::size_t)>& cellAt, int start,
            std::string_view text, FindMode mode, bool wrap) {
    if (mode == FindMode::NONE || count == 0) return -1;
    const int n = static_cast<int>(count);
    if (start < 0 || start >= n) start = 0;
    // Without wrap only the rows from start to the end are examined. For example, with n 10 and
    // start 7, rows 7, 8 and 9 are examined; with wrap, rows 0 to 6 follow.
    const int examined = wrap ? n : n - start;
    for (int i = 0; i < examined; ++i) {
        int index = (start + i) % n;
        std::string cell = cellAt(static_cast<std::size_t>(index));
        // An empty cell skips sortableText and compares as it is, so a PARTIAL search for ""
        // matches it.
        std::string_view shown = cell.empty() ? std::string_view(cell) : sortableText(cell);
        // The size check stops a cell shorter than the text from matching. Without it, substr
        // would return the whole of "ab" for a search of "abc".
        bool match = mode == FindMode::PARTIAL
                         ? shown.size() >= text.size() && compareSortable(shown.substr(0, text.size()), text) == 0
                         : compareSortable(shown, text) == 0;
        if (match) return index;
    }
    return -1;
}

int findRow(const std::vector<const ViewRecord*>& rows, int key, int start, std::string_view text, FindMode mode,
            bool wrap) {
    return findRow(
        rows.size(), [&](std::size_t i) { return cellText(*rows[i], key); }, start, text, mode, wrap);
}

}  // namespace svx
