#pragma once
// The library this node publishes: the list file peers fetch and the
// allowed-files file that maps each token to a local file, with the token
// map both directions in memory (keys compared without regard to case).
// The map is loaded from the allowed-files file by the first lookup that
// finds it empty, or installed whole by a rebuild.
//
// Owns the map. Knows nothing of the node: it is handed the two file paths
// and where to log an error.
//
// Threads: resolve() from any thread; rebuild() and install() from the
// node's control thread only. One mutex guards the map, so a lookup never
// sees a half-loaded one; a replaced map is freed outside it.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/MediaItem.h"
#include "data/SharedList.h"
#include "data/TokenMap.h"

namespace svx {

class PublishedList {
public:
    using ErrorLog = std::function<void(const std::string& text)>;
    using TokenPairs = std::vector<std::pair<std::string, std::string>>;

    // `logError` must stay callable for the list's life.
    PublishedList(std::string listFilePath, std::string allowedFilesPath, ErrorLog logError);

    // token -> file name when token is given, else file name -> token.
    bool resolve(std::string& token, std::string& fileName);
    // Serves `map` without writing anything.
    void install(TokenMap map);
    // Writes both files for the items (location = local file name) and
    // installs the new map; `keptTokens` lets items keep the tokens they
    // had (see publishSharedList). When the files were written and
    // `previousPairs` is given, it receives the token -> file pairs of the
    // map the files held before.
    PublishResult rebuild(const ItemList& items, const std::vector<std::string>& keptTokens,
                          TokenPairs* previousPairs);

private:
    void loadLocked();  // caller holds mutex_

    const std::string listFilePath_;
    const std::string allowedFilesPath_;
    const ErrorLog logError_;

    std::mutex mutex_;
    TokenMap map_;  // guarded by mutex_; replaced only on the control thread
};

}  // namespace svx
