#pragma once
// selvix-node browse: lists a peer's tracks and shared playlists.
#include <string>
#include <vector>

#include "data/MediaItem.h"

namespace svx {

// The plug-in's search over the item: every term of `search` (blanks
// separate terms, double quotes make phrases) occurs, without regard to
// case, in the artist, title or album. An empty search matches everything.
bool matchesSearch(const MediaItem& item, const std::string& search);

// Texts as a JSON string literal (quotes included); bytes above 0x7F pass
// through, control characters are escaped.
std::string jsonString(const std::string& text);

// Runs the command with the arguments after "browse"; returns the exit status.
int runBrowse(const std::vector<std::string>& args);

}  // namespace svx
