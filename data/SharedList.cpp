// The published library: the list file and the allowed-files file that a
// rebuild writes, and the token map read back from the latter.
#include "core/ShareNode.h"
#include "data/Compression.h"
#include "data/FileToken.h"
#include "data/ListWriter.h"
#include "platform/Clock.h"
#include "platform/Random15.h"
#include "platform/Stream.h"

namespace svx {

namespace {

// Splits an allowed-files line into token and file name: the token is the
// leading run of bytes other than ':' and ' ', then that run is skipped.
bool splitAllowedLine(const std::string& line, std::string& token, std::string& fileName) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':' && line[i] != ' ') ++i;
    token.assign(line, 0, i);
    while (i < line.size() && (line[i] == ':' || line[i] == ' ')) ++i;
    fileName.assign(line, i);
    return !token.empty() || !fileName.empty();
}

void putText(TextMap& map, const std::string& key, const std::string& value) {
    if (value.empty()) {
        map.erase(key);
        return;
    }
    map.insert_or_assign(key, value);
}

}  // namespace

void ShareNode::loadTokenMapLocked() {
    try {
        FileInStream in(allowedFilesPath_);
        std::string token, fileName;
        while (!in.atEnd()) {
            std::string line = in.line();
            if (!splitAllowedLine(line, token, fileName)) continue;
            putText(tokenToFile_, token, fileName);
            putText(fileToToken_, fileName, token);
        }
    } catch (const Error&) {
        // A missing or unreadable file leaves what was read: no token resolves.
    }
}

bool ShareNode::resolveFileToken(std::string& token, std::string& fileName) {
    std::lock_guard<std::mutex> lock(tokenMapMutex_);
    if (tokenToFile_.empty() || fileToToken_.empty()) loadTokenMapLocked();
    if (!token.empty()) {
        auto it = tokenToFile_.find(token);
        fileName = it == tokenToFile_.end() ? std::string() : it->second;
        return !fileName.empty();
    }
    if (!fileName.empty()) {
        auto it = fileToToken_.find(fileName);
        token = it == fileToToken_.end() ? std::string() : it->second;
        return !token.empty();
    }
    return false;
}

void ShareNode::rebuildSharedList(const ItemList& hostItems) {
    seedRandom15(static_cast<unsigned>(secondsSince1970()));

    std::vector<std::pair<std::string, std::string>> oldMap;
    {
        std::string none1, none2;
        resolveFileToken(none1, none2);
        std::lock_guard<std::mutex> lock(tokenMapMutex_);
        oldMap.assign(tokenToFile_.begin(), tokenToFile_.end());
    }

    try {
        MemoryOutStream body;
        AtomicFileWriter allowed(allowedFilesPath_);
        for (std::size_t i = 0; i < hostItems.size(); ++i) {
            const MediaItem& item = hostItems[i];
            std::string fileName = item.location;
            if (!isShareable(fileName)) continue;
            std::string token = makeFileToken(fileName, static_cast<int>(i));
            writeListEntry(body, token, item.title.empty() ? fileName : item.title, item.artist, item.album);
            allowed.write(token);
            allowed.put(':');
            allowed.writeLine(fileName);
        }
        // Compress into memory first: a failing disk must not leave a cut
        // list file behind, and both files are replaced only when both are whole.
        MemoryInStream source(body.take());
        MemoryOutStream compressed;
        bool failed = false;
        compressStream(source, compressed, [&](const std::string& text) {
            failed = true;
            logError(text);
        });
        if (!failed) {
            AtomicFileWriter list(listFilePath_);
            list.write(compressed.str());
            list.commit();
            allowed.commit();
        }
    } catch (const Error& e) {
        logError("Error rebuilding shared list: " + e.message());
    }

    {
        std::lock_guard<std::mutex> lock(tokenMapMutex_);
        tokenToFile_.clear();
        fileToToken_.clear();
        loadTokenMapLocked();
    }
    rekeyPlaylists(oldMap);
}

}  // namespace svx
