#pragma once
// Text made safe to stand in an XML document (element content or an
// attribute value in double or single quotes). Names come from peers and
// are hostile: the result is always well-formed UTF-8 XML text.
//   - & < > " ' become entity references;
//   - well-formed UTF-8 passes as it is;
//   - a byte that is not part of well-formed UTF-8 is read as Latin-1 (the
//     tags of a Windows peer most likely are), so it stays readable;
//   - a character XML 1.0 does not allow (C0 controls but tab, LF and CR;
//     U+FFFE, U+FFFF) becomes U+FFFD.
// Pure; any thread.
#include <string>
#include <string_view>

namespace svx {

void appendXmlText(std::string& out, std::string_view text);
std::string xmlText(std::string_view text);

}  // namespace svx
