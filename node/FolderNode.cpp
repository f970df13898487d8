/*
 * A share node over one or more local folders. A scan lists the files, reuses cached tags whose
 * size and modification time still match and reads tags for the rest. It publishes a new shared
 * list only when something changed or the published files no longer match their saved stamps, then
 * saves the cache and the track count. Peers reported through nodeAdded() are kept under
 * peersMutex_, so nodeRemoved() reports a departure only for a peer that joined.
 */
#include "node/FolderNode.h"

#include <cstdio>

#include "data/SharedList.h"
#include "node/SharedFolders.h"
#include "node/TagReader.h"
#include "platform/FileSystem.h"
#include "platform/NetAddress.h"
#include "platform/Profile.h"
#include "platform/Stream.h"

namespace svx {

FolderNode::FolderNode(const std::string& nodeDir, std::string shareDir, std::string settingsFile)
    : FolderNode(nodeDir, std::vector<std::string>{std::move(shareDir)}, std::move(settingsFile)) {}

FolderNode::FolderNode(const std::string& nodeDir, std::vector<std::string> shareDirs, std::string settingsFile)
    : ShareNode(nodeDir),
      shareDirs_(std::move(shareDirs)),
      shareDir_(folderListText(shareDirs_)),
      settingsFile_(std::move(settingsFile)) {
    // Settings are installed in construction, so the node has them before any scan.
    loadSettings();
}

FolderNode::~FolderNode() {
    // Stops the node before its threads are shut down.
    stop();
    shutdownThreads();
}

void FolderNode::loadSettings() {
    NodeSettings settings = readSettingsFile(settingsFile_);
    // Only the in-memory settings get the host name; the file keeps its empty value.
    if (settings.friendlyname.empty()) settings.friendlyname = localHostName();
    installSettings(std::move(settings));
}

namespace {

// A name as a log line may hold it: control bytes become \xNN.
std::string printable(const std::string& name) {
    std::string out;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // A tab (0x09) becomes "\x09"; bytes from 0x80 up pass through, so UTF-8 names stay
        // readable.
        if (b < 0x20 || b == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// A null pointer means nobody can ask the scan to stop.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

void FolderNode::refreshLocalMedia() {
    // Reset first, so a scan that stops or fails to publish reports from zero.
    lastScan_ = ScanSummary{};
    FolderScan scan = scanFolders(shareDirs_, stop_);
    if (scan.stopped) {
        lastScan_.stopped = true;
        logInfo("Scan of " + shareDir_ + " stopped");
        return;
    }
    // The cache is read once per node; a leftover temporary file from an interrupted save is
    // removed first.
    if (!cacheLoaded_) {
        removeFile(tagCachePath() + ".tmp");
        cache_ = loadTagCache(tagCachePath());
        cacheLoaded_ = true;
    }

    std::vector<std::string> refused;
    ItemList items;
    items.reserve(scan.files.size());
    std::vector<std::string> kept;
    kept.reserve(scan.files.size());
    TagCache next;
    next.tracks.reserve(scan.files.size());
    bool changed = false;
    for (const ScannedFile& f : scan.files) {
        // Such paths are refused before any cache lookup, so they never enter the cache or the
        // list.
        if (hasControlByte(f.path)) {
            refused.push_back(f.path);
            continue;
        }
        if (stopped(stop_)) {
            lastScan_.stopped = true;
            logInfo("Scan of " + shareDir_ + " stopped");
            return;
        }
        CachedTrack track;
        auto it = cache_.tracks.find(f.path);
        // A cache hit needs an equal size and modification time; a hit without a token still
        // counts as a change, so that it gets published.
        if (it != cache_.tracks.end() && it->second.size == f.size && it->second.mtimeNs == f.mtimeNs) {
            track = it->second;
            if (track.token.empty()) changed = true;
        } else {
            changed = true;
            track.size = f.size;
            track.mtimeNs = f.mtimeNs;
            track.texts = readTags(f.path);
            ++lastScan_.tagReads;
            // Only title and album fall back to text from the path; an empty artist stays empty.
            TrackTexts fallback = textsFromPath(f.path);
            if (track.texts.title.empty()) track.texts.title = std::move(fallback.title);
            if (track.texts.album.empty()) track.texts.album = std::move(fallback.album);
        }
        items.push_back(MediaItem{f.path, track.texts.title, track.texts.artist, track.texts.album});
        // kept runs parallel to items: index i of one matches index i of the other.
        kept.push_back(track.token);
        next.tracks.emplace(f.path, std::move(track));
    }
    reportScan(scan, refused);
    // Catches removed files, which the loop alone cannot see: a cache of 10 tracks and a scan of 9
    // unchanged hits marks a change.
    if (next.tracks.size() != cache_.tracks.size()) changed = true;

    // An empty listStamp means nothing was ever published, which forces the rebuild branch.
    if (!changed && !cache_.listStamp.empty() && cache_.listStamp == fileStamp(listFilePath()) &&
        cache_.allowedStamp == fileStamp(allowedFilesPath())) {
        // The files on disk already publish this library: serve their map.
        std::vector<TokenPair> pairs;
        pairs.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) pairs.push_back(TokenPair{kept[i], items[i].location});
        installTokenMap(TokenMap(std::move(pairs)));
        lastScan_.tracks = items.size();
    } else {
        PublishResult result = rebuildSharedList(items, kept);
        // On failure cache_ and the track count stay as they were, so the next scan tries again.
        if (!result.written) return;
        lastScan_.published = true;
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto it = next.tracks.find(items[i].location);
            // An empty token means the item was left out of the list; erasing it makes the next
            // scan read its tags again.
            if (result.tokens[i].empty()) {
                next.tracks.erase(it);
            } else {
                it->second.token = std::move(result.tokens[i]);
                ++lastScan_.tracks;
            }
        }
        // The stamps are taken after publishing, so the next scan compares against these files.
        next.listStamp = fileStamp(listFilePath());
        next.allowedStamp = fileStamp(allowedFilesPath());
        try {
            saveTagCache(tagCachePath(), next);
        } catch (const StreamError& e) {
            logError("Error writing tag cache: " + e.message());
        }
        cache_ = std::move(next);
    }

    // The count is written only when it differs; loadSettings() then reinstalls the file's values.
    if (settings()->trackcount != static_cast<int>(lastScan_.tracks))
        writeProfileString(SETTINGS_SECTION, "trackcount", std::to_string(lastScan_.tracks), settingsFile_);
    loadSettings();
}

void FolderNode::reportScan(const FolderScan& scan, const std::vector<std::string>& refused) {
    lastScan_.skippedFolders = scan.skippedFolders.size();
    lastScan_.unreadableFiles = scan.unreadableFiles.size();
    lastScan_.refusedNames = refused.size();
    for (const std::string& folder : scan.skippedFolders) logInfo("Folder skipped: " + printable(folder));
    for (const std::string& file : scan.unreadableFiles) logInfo("File not readable, not shared: " + printable(file));
    for (const std::string& name : refused) logInfo("Name with a control character, not shared: " + printable(name));
    // The console summary appears only when something was skipped, unreadable or refused; the
    // details are in the log.
    if (scan.skippedFolders.empty() && scan.unreadableFiles.empty() && refused.empty()) return;
    std::printf("Scan of %s: %zu folder%s skipped, %zu unreadable file%s, %zu name%s refused (details in %s)\n",
                shareDir_.c_str(), scan.skippedFolders.size(), scan.skippedFolders.size() == 1 ? "" : "s",
                scan.unreadableFiles.size(), scan.unreadableFiles.size() == 1 ? "" : "s", refused.size(),
                refused.size() == 1 ? "" : "s", logPath().c_str());
    std::fflush(stdout);
}

void FolderNode::nodeAdded(const NodeRecord& r) {
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        // Keyed by describeNode(), so a second join under the same key replaces the record.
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
        // Moved out so that printing happens after the lock is released.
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
