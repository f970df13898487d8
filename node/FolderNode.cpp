#include "node/FolderNode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "data/TextMap.h"
#include "platform/NetAddress.h"
#include "platform/Profile.h"

namespace svx {

namespace fs = std::filesystem;

bool isAudioFileName(const std::string& name) {
    static const char* const kExtensions[] = {".mp3", ".m4a", ".aac", ".ogg",  ".oga", ".opus", ".flac",
                                              ".wav", ".wma", ".aif", ".aiff", ".mpc", ".ape",  ".wv"};
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = lowerAscii(name.substr(dot));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return ext == e; });
}

ItemList scanAudioFolder(const std::string& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isAudioFileName(it->path().filename().string()))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    ItemList items;
    items.reserve(files.size());
    for (const auto& p : files) {
        std::error_code absError;
        fs::path full = fs::absolute(p, absError);
        items.push_back(MediaItem{(absError ? p : full).string(), p.stem().string(), "", ""});
    }
    return items;
}

FolderNode::FolderNode(const std::string& nodeDir, std::string shareDir, std::string settingsFile)
    : ShareNode(nodeDir), shareDir_(std::move(shareDir)), settingsFile_(std::move(settingsFile)) {
    loadSettings();
}

FolderNode::~FolderNode() {
    stop();
    shutdownThreads();
}

void FolderNode::loadSettings() {
    NodeSettings settings = readSettingsFile(settingsFile_);
    if (settings.friendlyname.empty()) settings.friendlyname = localHostName();
    installSettings(std::move(settings));
}

void FolderNode::refreshLocalMedia() {
    ItemList items = scanAudioFolder(shareDir_);
    rebuildSharedList(items);
    writeProfileString(SETTINGS_SECTION, "trackcount", std::to_string(items.size()), settingsFile_);
    loadSettings();
}

void FolderNode::nodeAdded(const NodeRecord& r) {
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        peers_[r.describeNode()] = r;
    }
    std::printf("Peer joined: %s (%s), %d track%s\n", r.name.c_str(), r.describeNode().c_str(), r.trackCount,
                r.trackCount == 1 ? "" : "s");
    std::fflush(stdout);
}

void FolderNode::nodeRemoved(const NodeRecord& r) {
    // Removals may name a node that never joined (a failed exchange); only
    // peers that were reported as joined are reported as leaving.
    NodeRecord joined;
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        auto it = peers_.find(r.describeNode());
        if (it == peers_.end()) return;
        joined = std::move(it->second);
        peers_.erase(it);
    }
    std::printf("Peer left: %s (%s), %d track%s\n", joined.name.c_str(), joined.describeNode().c_str(),
                joined.trackCount, joined.trackCount == 1 ? "" : "s");
    std::fflush(stdout);
}

void FolderNode::protocolOutOfDate(const std::string& version) {
    std::printf("A peer runs a newer protocol (%s); this node speaks %s. Consider updating.\n",
                version.c_str(), PROTOCOL_VERSION);
    std::fflush(stdout);
}

}  // namespace svx
