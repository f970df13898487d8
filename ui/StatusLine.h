#pragma once
// The view's status line after a search. Pure; any thread.
#include <cstdint>
#include <string>

namespace svx {

// "N items [h:mm:ss]" when every row is shown, else "Found: N items
// [h:mm:ss]", with the summed lengths of the rows shown.
std::string searchStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown);

}  // namespace svx
