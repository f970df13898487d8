#pragma once
// Text from peers made safe for an XML document: peers' names are hostile
// input, in any code page. Pure; any thread.
#include <string>
#include <string_view>

namespace svx {

// Appends `text` as XML character data or an attribute value: & < > " '
// escaped; bytes that are not well-formed UTF-8 read as Latin-1 (the likely
// meaning of a Windows peer's name); characters XML cannot carry (controls
// but tab, LF and CR; U+FFFE and U+FFFF) as U+FFFD.
void appendXmlText(std::string& out, std::string_view text);
std::string xmlText(std::string_view text);

}  // namespace svx
