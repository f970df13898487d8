// The node's published library: rebuilding the list files and resolving
// tokens through the map they hold.
#include "node/PublishedList.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Random15.h"
#include "platform/Stream.h"

namespace svx {

PublishedList::PublishedList(std::string listFilePath, std::string allowedFilesPath, ErrorLog logError)
    : listFilePath_(std::move(listFilePath)),
      allowedFilesPath_(std::move(allowedFilesPath)),
      logError_(std::move(logError)) {}

void PublishedList::loadLocked() {
    try {
        FileInStream in(allowedFilesPath_);
        map_ = readAllowedFiles(in);
    } catch (const Error&) {
        // A missing or unreadable file leaves the map empty: no token resolves.
    }
}

bool PublishedList::resolve(std::string& token, std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (map_.empty()) loadLocked();
    if (!token.empty()) {
        const std::string* file = map_.fileFor(token);
        fileName = file ? *file : std::string();
        return file != nullptr;
    }
    if (!fileName.empty()) {
        const std::string* found = map_.tokenFor(fileName);
        token = found ? *found : std::string();
        return found != nullptr;
    }
    return false;
}

void PublishedList::install(TokenMap map) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_ = std::move(map);
    // The old map is freed here; lookups wait for it, as they are rare.
}

PublishResult PublishedList::rebuild(const ItemList& items, const std::vector<std::string>& keptTokens,
                                     TokenPairs* previousPairs) {
    seedRandom15(static_cast<unsigned>(secondsSince1970()));

    // The map the files on disk hold now: the new files must keep resolving
    // its tokens until the new list replaces the old one. Only this thread
    // replaces a loaded map, so it is read here without the lock.
    const TokenMap none;
    const TokenMap* previous = &none;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (map_.empty()) loadLocked();
        if (!map_.empty()) previous = &map_;
    }
    PublishResult result = publishSharedList(items, keptTokens, *previous, {listFilePath_, allowedFilesPath_},
                                             [this](const std::string& text) { logError_(text); });
    if (!result.written) return result;

    if (previousPairs) {
        previousPairs->reserve(previous->size());
        for (const TokenPair& p : previous->pairs()) previousPairs->emplace_back(p.token, p.file);
    }
    TokenMap retired;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired = std::move(map_);
        map_ = std::move(result.map);
        result.map = TokenMap();
    }
    // `retired` is freed here, outside the lock.
    return result;
}

}  // namespace svx
