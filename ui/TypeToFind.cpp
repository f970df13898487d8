#include "ui/TypeToFind.h"

#include <string>

#include "ui/RowOrder.h"
#include "ui/SortKeys.h"

namespace svx {

int findRow(const std::vector<const ViewRecord*>& rows, int key, int start, std::string_view text, FindMode mode,
            bool wrap) {
    if (mode == FindMode::NONE || rows.empty()) return -1;
    const int n = static_cast<int>(rows.size());
    if (start < 0 || start >= n) start = 0;
    const int count = wrap ? n : n - start;
    for (int i = 0; i < count; ++i) {
        int index = (start + i) % n;
        std::string cell = cellText(*rows[static_cast<std::size_t>(index)], key);
        std::string_view shown = cell.empty() ? std::string_view(cell) : sortableText(cell);
        bool match = mode == FindMode::PARTIAL
                         ? shown.size() >= text.size() && compareSortable(shown.substr(0, text.size()), text) == 0
                         : compareSortable(shown, text) == 0;
        if (match) return index;
    }
    return -1;
}

}  // namespace svx
