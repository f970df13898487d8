#pragma once
// Publishing a library: the list file that peers fetch and the allowed-files
// file that maps its tokens back to local files, written so that no crash
// leaves a list whose tokens do not resolve.
#include <functional>
#include <string>
#include <vector>

#include "data/MediaItem.h"
#include "data/TokenMap.h"

namespace svx {

struct SharedListPaths {
    std::string list;     // the compressed list body ("musiccache")
    std::string allowed;  // the token map ("allowedfiles")
};

struct PublishResult {
    bool written = false;              // both files now hold the new list
    std::vector<std::string> tokens;   // per host item: its token, "" when not published
    std::vector<std::string> refused;  // file names refused for a control byte
    TokenMap map;                      // the new map when written, else empty
};

// True when the name holds a byte below 0x20 or DEL: such a name could forge
// a line of the allowed-files file or of the logs, so it is never published.
bool hasControlByte(std::string_view name);

// Writes the list and the allowed-files file for the host items (location =
// local file name). `keptTokens`, when not empty, runs parallel to `items`:
// a non-empty entry is the token the item keeps, if it is still unique and
// `previous` gives it to no other file; others get fresh tokens that differ
// from every token of `previous` too.
// `previous` is the map the files on disk hold now. The allowed-files file
// is first replaced by the union of both maps, then the list, then the new
// map alone, so a kill at any moment leaves every listed token resolvable.
// Errors go to `logError` (and leave `written` false); the old files stay.
// Draws from the shared 15-bit generator; the caller seeds it.
PublishResult publishSharedList(const ItemList& items, const std::vector<std::string>& keptTokens,
                                const TokenMap& previous, const SharedListPaths& paths,
                                const std::function<void(const std::string&)>& logError);

// True when `token` has the shape makeFileToken gives: letters and digits,
// then an optional extension of a dot and letters and digits.
bool isWellFormedToken(std::string_view token);

}  // namespace svx
