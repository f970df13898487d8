#pragma once
// File tokens: the short random names under which a node shares its files.
//
// A token is 2 to 5 letters, the item's index in decimal, 2 to 5 letters and
// the file's extension. Letters come from the process-wide 15-bit generator
// (platform/Random15.h), which the list rebuild seeds with the time, so two
// rebuilds seeded alike give equal tokens for equal inputs.
#include <string>

namespace svx {

// Decides whether a host file name may be shared. Network paths (two
// backslashes anywhere) and "http://" addresses are refused; a name holding
// "file://" is shared and rewritten to the text after its first "file://";
// a name that is then empty is refused.
bool isShareable(std::string& fileName);

// A fresh token for the file at `index` (0-based position in the host list,
// skipped items included). Draws from the shared generator, so callers that
// want repeatable tokens seed it first. Thread-safe.
std::string makeFileToken(const std::string& fileName, int index);

// From the last '.' of the file's own name (after the last '/' or '\\') to
// the end, when that dot is not the name's first character and only ASCII
// letters and digits follow it; else empty. A token carries it, so it may
// never bring a path, a ':' (the allowed-files separator) or URL syntax.
std::string fileExtension(const std::string& fileName);

}  // namespace svx
