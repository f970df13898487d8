// The node's published library: rebuilding the list files and resolving
// tokens through the map they hold.
#include "node/ShareNode.h"
#include "platform/Clock.h"
#include "platform/Random15.h"
#include "platform/Stream.h"

namespace svx {

void ShareNode::loadTokenMapLocked() {
    try {
        FileInStream in(allowedFilesPath_);
        tokenMap_ = readAllowedFiles(in);
    } catch (const Error&) {
        // A missing or unreadable file leaves the map empty: no token resolves.
    }
}

bool ShareNode::resolveFileToken(std::string& token, std::string& fileName) {
    std::lock_guard<std::mutex> lock(tokenMapMutex_);
    if (tokenMap_.empty()) loadTokenMapLocked();
    if (!token.empty()) {
        const std::string* file = tokenMap_.fileFor(token);
        fileName = file ? *file : std::string();
        return file != nullptr;
    }
    if (!fileName.empty()) {
        const std::string* found = tokenMap_.tokenFor(fileName);
        token = found ? *found : std::string();
        return found != nullptr;
    }
    return false;
}

void ShareNode::installTokenMap(TokenMap map) {
    std::lock_guard<std::mutex> lock(tokenMapMutex_);
    tokenMap_ = std::move(map);
    // The old map is freed here; lookups wait for it, as they are rare.
}

PublishResult ShareNode::rebuildSharedList(const ItemList& hostItems, const std::vector<std::string>& keptTokens) {
    seedRandom15(static_cast<unsigned>(secondsSince1970()));

    // The map the files on disk hold now: the new files must keep resolving
    // its tokens until the new list replaces the old one. Only this thread
    // replaces a loaded map, so it is read here without the lock.
    const TokenMap none;
    const TokenMap* previous = &none;
    {
        std::lock_guard<std::mutex> lock(tokenMapMutex_);
        if (tokenMap_.empty()) loadTokenMapLocked();
        if (!tokenMap_.empty()) previous = &tokenMap_;
    }
    PublishResult result = publishSharedList(hostItems, keptTokens, *previous, {listFilePath_, allowedFilesPath_},
                                             [this](const std::string& text) { logError(text); });
    if (!result.written) return result;

    // Playlists store tokens; they are re-keyed from the old map to the new.
    std::vector<std::pair<std::string, std::string>> oldMap;
    bool playlists = !sharedPlaylists().empty();
    if (playlists) {
        oldMap.reserve(previous->size());
        for (const TokenPair& p : previous->pairs()) oldMap.emplace_back(p.token, p.file);
    }
    TokenMap retired;
    {
        std::lock_guard<std::mutex> lock(tokenMapMutex_);
        retired = std::move(tokenMap_);
        tokenMap_ = std::move(result.map);
        result.map = TokenMap();
    }
    // `retired` is freed here, outside the lock.
    if (playlists) rekeyPlaylists(oldMap);
    return result;
}

}  // namespace svx
