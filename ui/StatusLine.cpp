#include "ui/StatusLine.h"

#include <cstdio>

namespace svx {

std::string searchStatusText(std::size_t shownRows, std::int64_t shownSeconds, bool everyRowShown) {
    if (shownSeconds < 0) shownSeconds = 0;
    char text[128];
    std::snprintf(text, sizeof text, "%s%d items [%lld:%02lld:%02lld]", everyRowShown ? "" : "Found: ",
                  static_cast<int>(shownRows), static_cast<long long>(shownSeconds / 3600),
                  static_cast<long long>(shownSeconds / 60 % 60), static_cast<long long>(shownSeconds % 60));
    return text;
}

}  // namespace svx
