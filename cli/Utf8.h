#pragma once
// Text for output that must be UTF-8 (JSON, file names) or safe on a terminal.
#include <string>

#include "data/Utf8Sequence.h"

namespace svx {

// `text` made safe to show on a terminal: control bytes (below 0x20, and
// 0x7F) become "\xNN", so a peer's text cannot move the cursor or change
// the terminal's state; other bytes pass through.
std::string printableText(const std::string& text);

}  // namespace svx
