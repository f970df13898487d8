#pragma once
// Stand-in for the shared search module until it reaches this branch: the
// same interface, a smaller folding (Latin, Latin-1 accents, Greek and
// Cyrillic). Deleted once search/ is merged; web/CMakeLists.txt picks
// search/ over this folder as soon as it exists.
#include <string>
#include <string_view>

namespace svx {
std::string foldForSearch(std::string_view text);
std::string displayText(std::string_view text);
}  // namespace svx
