#pragma once
// Text laid out in a terminal's columns: wide (East Asian) characters take
// two columns, combining marks none. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace svx {

// The columns `text` takes, read as displayText reads it.
std::size_t displayWidth(std::string_view text);

// `text` as displayText shows it, with control characters written as "\xNN"
// (or "\u0085" for the C1 ones) so that a peer's tag cannot steer the
// terminal, fitted to exactly `width` columns: padded with spaces, or cut
// between characters and ended with "~" when it is wider.
std::string fitToWidth(std::string_view text, std::size_t width);

}  // namespace svx
