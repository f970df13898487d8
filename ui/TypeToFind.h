#pragma once
// Type-to-find in the view: the first row, from a start row on, whose text
// in the sort column begins with or equals what was typed. Pure; any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ViewRecord.h"

namespace svx {

enum class FindMode { PARTIAL, EXACT, NONE };

// Rows are examined from `start` (0 when past the end) to the last, and on
// from row 0 when `wrap` is set, up to the row before `start`. Each row's
// cell text of `key`, normalised as for sorting when not empty, matches
// when it begins with `text` (PARTIAL) or equals it (EXACT), without regard
// to ASCII case. The row index, or -1.
int findRow(const std::vector<const ViewRecord*>& rows, int key, int start, std::string_view text, FindMode mode,
            bool wrap);

// As above, over `count` rows whose cell texts `cellAt` gives.
int findRow(std::size_t count, const std::function<std::string(std::size_t)>& cellAt, int start,
            std::string_view text, FindMode mode, bool wrap);

}  // namespace svx
