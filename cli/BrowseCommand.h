#pragma once
// selvix-node browse: lists a peer's tracks and shared playlists.
#include <string>
#include <vector>

#include "data/MediaItem.h"

namespace svx {

// The search over the item: every term of `search` (blanks separate terms,
// double quotes make phrases) occurs, without regard to case or accents in
// any script, in the artist, title or album. An empty search matches
// everything.
bool matchesSearch(const MediaItem& item, const std::string& search);

// Text as a JSON string literal (quotes included), always valid UTF-8:
// well-formed UTF-8 passes through, control characters are escaped, and a
// byte that is not part of well-formed UTF-8 becomes the character of the
// same number (its Latin-1 reading, "\u00e9" for 0xE9), the likely meaning
// of a name from a Windows peer.
std::string jsonString(const std::string& text);

// "1 track", "2 tracks".
std::string trackCountText(long long count);

// Runs the command with the arguments after "browse"; returns the exit status.
int runBrowse(const std::vector<std::string>& args);

}  // namespace svx
