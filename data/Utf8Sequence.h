#pragma once
// Checking bytes for well-formed UTF-8. Pure; any thread.
#include <cstddef>
#include <string_view>

namespace svx {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// text[at], or 0 when none does there (a stray continuation byte, a cut or
// overlong sequence, a surrogate, a code point above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace svx
