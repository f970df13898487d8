#pragma once
// Text as the search compares it, and text as it is shown. Peers send tags
// as bytes in their own code page; both functions read bytes that are not
// well-formed UTF-8 as Latin-1, the likely meaning of a Windows peer's name.
#include <string>
#include <string_view>

namespace svx {

// Text as search compares it: bytes that are not valid UTF-8 are read as Latin-1; then NFKC case folding and
// accents (combining marks) stripped, so "Кино"->"кино", "JÓGA"->"joga", "Björk"->"bjork". Default-ignorable
// characters (soft hyphens, zero-width joiners) are dropped too. '\n' stays '\n'. Pure; any thread.
std::string foldForSearch(std::string_view text);

// Valid UTF-8 for display: invalid bytes decoded as Latin-1. Pure; any thread.
std::string displayText(std::string_view text);

}  // namespace svx
