#pragma once
// Checking bytes for UTF-8, for output that must be UTF-8 (JSON, file names).
#include <cstddef>
#include <string>

namespace svx {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// text[at], or 0 when none does there (a stray continuation byte, a cut or
// overlong sequence, a surrogate, a code point above U+10FFFF).
std::size_t utf8SequenceLength(const std::string& text, std::size_t at);

}  // namespace svx

namespace svx {

// `text` made safe to show on a terminal: control bytes (below 0x20, and
// 0x7F) become "\xNN", so a peer's text cannot move the cursor or change
// the terminal's state; other bytes pass through.
std::string printableText(const std::string& text);

}  // namespace svx
