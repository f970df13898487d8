/*
 * A share node that serves the audio files of local folders. Construction reads the settings file.
 * Each refreshLocalMedia call scans the folders, reuses cached tags and tokens for unchanged
 * files, and reads tags for the rest. It keeps files of briefly unreadable folders listed, then
 * either reinstalls the published token map or rebuilds the shared list and rewrites the tag
 * cache. cache_ is what trackInfo, sharedTexts and the track-info body draw on. The body is
 * swapped under trackInfoMutex_ so trackInfoBody returns either the old one or the new one. Peer
 * join and leave events update peers_ under peersMutex_ and are echoed to standard output.
 */
#include "cli/FolderNode.h"

#include <dirent.h>

#include "cli/Utf8.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "data/SharedList.h"
#include "data/TokenMap.h"
#include "cli/SharedFolders.h"
#include "library/TagReader.h"
#include "library/Thumbnails.h"
#include "platform/FileSystem.h"
#include "platform/NetAddress.h"
#include "platform/Profile.h"
#include "platform/Stream.h"

namespace svx {

// Delegates to the list form, so a single folder behaves as a list of one.
FolderNode::FolderNode(const std::string& nodeDir, std::string shareDir, std::string settingsFile)
    : FolderNode(nodeDir, std::vector<std::string>{std::move(shareDir)}, std::move(settingsFile)) {}

// shareDir_ is the folder list as one text, used in every scan message.
FolderNode::FolderNode(const std::string& nodeDir, std::vector<std::string> shareDirs, std::string settingsFile)
    : ShareNode(nodeDir),
      shareDirs_(std::move(shareDirs)),
      shareDir_(folderListText(shareDirs_)),
      settingsFile_(std::move(settingsFile)) {
    loadSettings();
}

// stop() and then shutdownThreads() run here, while this object's members still exist.
FolderNode::~FolderNode() {
    stop();
    shutdownThreads();
}

// An empty friendly name falls back to the host name. Each scan calls this again at its end, which
// picks up any trackcount it wrote.
void FolderNode::loadSettings() {
    NodeSettings settings = readSettingsFile(settingsFile_);
    if (settings.friendlyname.empty()) settings.friendlyname = localHostName();
    installSettings(std::move(settings));
}

namespace {

// A name as a log line may hold it: control bytes become \xNN.
std::string printable(const std::string& name) {
    // Example: a tab becomes "\x09" and DEL becomes "\x7F"; hex holds the four characters and the
    // terminating NUL.
    std::string out;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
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

// A null flag means no stop can be asked.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

// Rebuilds cache_ from the token map on disk: a file is in cache_ only if the map names it. A
// tag-cache entry whose token matches is kept whole. Any other file gets a size and mtime of -1,
// which refreshLocalMedia reads as an unknown stat and judges by change time against
// allowedWrittenNs_. A leftover .tmp beside the tag cache is removed before loading.
void FolderNode::loadPublished() {
    removeFile(tagCachePath() + ".tmp");
    TagCache loaded = loadTagCache(tagCachePath());
    TokenMap published;
    try {
        FileInStream in(allowedFilesPath());
        published = readAllowedFiles(in);
    } catch (const Error&) {
        // No map on disk: no token was given out that could be kept.
    }
    struct stat st;
    // The map file's modification time in nanoseconds, or 0 when stat fails. With 0, no file's
    // change time is earlier, so every file of unknown stat has its tags read again.
    allowedWrittenNs_ = ::stat(allowedFilesPath().c_str(), &st) == 0
                            ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                            : 0;
    cache_ = TagCache{};
    cache_.listStamp = std::move(loaded.listStamp);
    cache_.allowedStamp = std::move(loaded.allowedStamp);
    cache_.tracks.reserve(published.size());
    // Later pairs of a file replace earlier ones, as in the served map.
    for (const TokenPair& p : published.pairs()) {
        auto it = loaded.tracks.find(p.file);
        if (it != loaded.tracks.end() && it->second.token == p.token) {
            cache_.tracks.insert_or_assign(p.file, std::move(it->second));
            continue;
        }
        // The cache says nothing of this file, or names another token for
        // it (damaged, or edited): only the file's change time can tell.
        CachedTrack unknown;
        unknown.size = -1;
        unknown.mtimeNs = -1;
        unknown.token = p.token;
        cache_.tracks.insert_or_assign(p.file, std::move(unknown));
    }
}

// Returns false only when the tag reader reports Stopped, leaving texts partly filled. Without
// reader_, every track is named from its path. An empty title or album, from a failed read or a
// missing tag, is filled from the path; the artist stays as read.
bool FolderNode::readTexts(const std::vector<std::string>& paths, std::vector<TrackTexts>& texts) {
    texts.assign(paths.size(), TrackTexts{});
    if (reader_) {
        std::vector<TagReaderProcess::Result> results = reader_->readAll(paths, stop_);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            TagReaderProcess::Result& r = results[i];
            if (r.outcome == TagReaderProcess::Outcome::Stopped) return false;
            if (r.outcome == TagReaderProcess::Outcome::Read) {
                texts[i] = std::move(r.texts);
                if (r.pictureRefused) {
                    ++lastScan_.refusedPictures;
                    logInfo("Cover refused, no thumbnail: " + printable(paths[i]) + ": " + r.pictureProblem);
                }
            } else {
                ++lastScan_.tagFailures;
                logInfo("Tags not read, named after the file: " + printable(paths[i]) + ": " + r.problem);
            }
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        TrackTexts fallback = textsFromPath(paths[i]);
        if (texts[i].title.empty()) texts[i].title = std::move(fallback.title);
        if (texts[i].album.empty()) texts[i].album = std::move(fallback.album);
    }
    lastScan_.tagReads = paths.size();
    return true;
}

// A folder failing now is in grace while less than grace_ has passed since the first scan of its
// unbroken run of failures. The map is rebuilt from this scan alone. Example: were grace_ ten
// minutes, a folder failing at minutes 0 and 6 is in grace both times and out at minute 11.
std::vector<std::string> FolderNode::foldersInGrace(const FolderScan& scan) {
    const auto now = std::chrono::steady_clock::now();
    std::map<std::string, std::chrono::steady_clock::time_point> failing;
    std::vector<std::string> inGrace;
    for (const std::string& folder : scan.failedFolders) {
        auto it = failingSince_.find(folder);
        auto since = it == failingSince_.end() ? now : it->second;
        failing.emplace(folder, since);
        if (now - since < grace_) inGrace.push_back(folder);
    }
    failingSince_ = std::move(failing);  // a folder read again starts afresh
    return inGrace;
}

// A stopped scan, a failed root, or a stop during the tag reads ends the scan with cache_ and the
// published list untouched. Only a full pass reaches the publish step.
void FolderNode::refreshLocalMedia() {
    lastScan_ = ScanSummary{};
    FolderScan scan = scanFolders(shareDirs_, stop_, openFolder_);
    if (scan.stopped) {
        lastScan_.stopped = true;
        logInfo("Scan of " + shareDir_ + " stopped");
        return;
    }
    // The published state is loaded once, on the first scan that is not stopped, so the token map
    // and the tag cache are read from disk only then.
    if (!cacheLoaded_) {
        loadPublished();
        cacheLoaded_ = true;
    }
    if (scan.rootFailed) {
        // Nothing can be told of any file: the last list stays as it is.
        lastScan_.rootFailed = true;
        lastScan_.tracks = cache_.tracks.size();
        // The last skipped folder, if any, is given as the reason.
        std::string reason = scan.skippedFolders.empty() ? "" : ": " + printable(scan.skippedFolders.back());
        logError("Scan of " + printable(shareDir_) + " failed" + reason + "; the last list stays published");
        std::printf("Scan of %s failed; still sharing the last list (details in %s)\n", shareDir_.c_str(),
                    logPath().c_str());
        std::fflush(stdout);
        return;
    }

    std::vector<std::string> refused;
    ItemList items;
    items.reserve(scan.files.size());
    std::vector<std::string> kept;
    kept.reserve(scan.files.size());
    TagCache next;
    next.tracks.reserve(scan.files.size());
    std::vector<std::size_t> unread;  // items whose tags are to be read
    std::vector<std::string> unreadPaths;
    bool changed = false;
    for (const ScannedFile& f : scan.files) {
        // A name with a control byte is refused before anything else, so it never gets a token or
        // a cache entry.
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
        bool known = it != cache_.tracks.end();
        bool statKnown = known && it->second.size >= 0;
        // With a known stat, a file is unchanged when its size and mtime equal the cached ones.
        // For an unknown stat (set by loadPublished), it is unchanged when its change time
        // precedes the map file's write. Then the token is kept, but the tags are still read.
        bool unchanged = statKnown ? it->second.size == f.size && it->second.mtimeNs == f.mtimeNs
                                   : known && f.ctimeNs < allowedWrittenNs_;
        // Only a known, unchanged entry is copied whole, with its texts. Every other file is
        // queued for reading and marks the list changed.
        if (unchanged && statKnown) {
            track = it->second;
        } else {
            changed = true;
            if (unchanged) track.token = it->second.token;
            track.size = f.size;
            track.mtimeNs = f.mtimeNs;
            unread.push_back(items.size());
            unreadPaths.push_back(f.path);
        }
        // A file with no token, whether new or with an empty cached token, forces a rebuild so
        // that it gets one.
        if (track.token.empty()) changed = true;
        // Queued items hold empty texts for now; unread holds their indexes into items, which are
        // filled after readTexts.
        items.push_back(MediaItem{f.path, track.texts.title, track.texts.artist, track.texts.album});
        kept.push_back(track.token);
        next.tracks.emplace(f.path, std::move(track));
    }
    // Tags of new and changed files, all in one go.
    std::vector<TrackTexts> texts;
    if (!readTexts(unreadPaths, texts)) {
        lastScan_.stopped = true;
        logInfo("Scan of " + shareDir_ + " stopped");
        return;
    }
    for (std::size_t k = 0; k < unread.size(); ++k) {
        MediaItem& item = items[unread[k]];
        item.title = texts[k].title;
        item.artist = texts[k].artist;
        item.album = texts[k].album;
        // The entry exists because every scanned path was emplaced into next.tracks above.
        next.tracks[item.location].texts = std::move(texts[k]);
    }

    // Files of folders that could not be read stay listed, as they were,
    // for a while: they are more likely there than gone.
    std::vector<std::string> graced = foldersInGrace(scan);
    if (!graced.empty()) {
        std::unordered_set<std::string_view> failed(graced.begin(), graced.end());
        // Tries each ancestor from the nearest: for "/m/a/b/x.mp3" it tries "/m/a/b", then "/m/a",
        // then "/m". A slash at index 0 ends the loop, so "/" itself is never tried.
        auto underFailed = [&](std::string_view path) {
            for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
                 slash = path.rfind('/', slash - 1))
                if (failed.count(path.substr(0, slash))) return true;
            return false;
        };
        // Cached tracks this scan did not see, lying under a folder in grace, stay listed with
        // their old token. Their texts come from the path when no title was cached.
        for (const auto& [path, track] : cache_.tracks) {
            if (next.tracks.count(path) || !underFailed(path)) continue;
            TrackTexts texts = track.texts.title.empty() ? textsFromPath(path) : track.texts;
            items.push_back(MediaItem{path, texts.title, texts.artist, texts.album});
            kept.push_back(track.token);
            CachedTrack copy = track;
            copy.texts = std::move(texts);
            next.tracks.emplace(path, std::move(copy));
            ++lastScan_.keptUnreadTracks;
        }
    }
    reportScan(scan, refused);
    // A different count catches files that are gone, which the loop above cannot see.
    if (next.tracks.size() != cache_.tracks.size()) changed = true;

    // Nothing changed, and both files on disk still carry the stamps the cache recorded. The token
    // map is rebuilt in memory from the kept tokens, nothing is written, and covers are not swept.
    if (!changed && !cache_.listStamp.empty() && cache_.listStamp == fileStamp(listFilePath()) &&
        cache_.allowedStamp == fileStamp(allowedFilesPath())) {
        // The files on disk already publish this library: serve their map.
        std::vector<TokenPair> pairs;
        pairs.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) pairs.push_back(TokenPair{kept[i], items[i].location});
        installTokenMap(TokenMap(std::move(pairs)));
        lastScan_.tracks = items.size();
        publishTrackInfo(false);
    } else {
        // rebuildSharedList gives each item a token, or an empty one for an item it left out;
        // those items are dropped from next. When nothing was written, the scan ends here with
        // cache_ and the settings unchanged.
        PublishResult result = rebuildSharedList(items, kept);
        if (!result.written) return;
        lastScan_.published = true;
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto it = next.tracks.find(items[i].location);
            if (result.tokens[i].empty()) {
                next.tracks.erase(it);
            } else {
                it->second.token = std::move(result.tokens[i]);
                ++lastScan_.tracks;
            }
        }
        // The stamps are taken after the write, so the next scan can tell whether the files on
        // disk still match this cache.
        next.listStamp = fileStamp(listFilePath());
        next.allowedStamp = fileStamp(allowedFilesPath());
        // A failed tag-cache write is only logged; cache_ still takes the new state.
        try {
            saveTagCache(tagCachePath(), next);
        } catch (const StreamError& e) {
            logError("Error writing tag cache: " + e.message());
        }
        cache_ = std::move(next);
        publishTrackInfo(true);
    }

    // trackcount is written only when it differs; the reload then brings the settings in line with
    // the file.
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
    if (lastScan_.keptUnreadTracks > 0) {
        std::printf("Scan of %s: %zu track%s of folders that could not be read stay listed\n", shareDir_.c_str(),
                    lastScan_.keptUnreadTracks, lastScan_.keptUnreadTracks == 1 ? "" : "s");
        std::fflush(stdout);
    }
    if (lastScan_.refusedPictures > 0) {
        std::printf("Scan of %s: %zu cover%s refused, shown without a picture (details in %s)\n", shareDir_.c_str(),
                    lastScan_.refusedPictures, lastScan_.refusedPictures == 1 ? "" : "s", logPath().c_str());
        std::fflush(stdout);
    }
    // The summary line is printed only when something was skipped, unreadable or refused.
    if (scan.skippedFolders.empty() && scan.unreadableFiles.empty() && refused.empty()) return;
    std::printf("Scan of %s: %zu folder%s skipped, %zu unreadable file%s, %zu name%s refused (details in %s)\n",
                shareDir_.c_str(), scan.skippedFolders.size(), scan.skippedFolders.size() == 1 ? "" : "s",
                scan.unreadableFiles.size(), scan.unreadableFiles.size() == 1 ? "" : "s", refused.size(),
                refused.size() == 1 ? "" : "s", logPath().c_str());
    std::fflush(stdout);
}

// Keyed by token; entries without one are left out.
TrackInfoMap FolderNode::trackInfo() const {
    TrackInfoMap map;
    map.reserve(cache_.tracks.size());
    for (const auto& [path, track] : cache_.tracks)
        if (!track.token.empty()) map.emplace(track.token, track.texts.info);
    return map;
}

// With sweep, cover files are removed when the key before their first '-' is one no track names,
// or when their names have no '-'. Names are gathered first and removed after the directory is
// closed, so the directory is not changed while it is being read.
void FolderNode::publishTrackInfo(bool sweep) {
    TrackInfoMap map = trackInfo();
    auto body = std::make_shared<const std::string>(encodeTrackInfoBody(map));
    {
        std::lock_guard<std::mutex> lock(trackInfoMutex_);
        trackInfoBody_ = std::move(body);
    }
    if (!sweep) return;
    std::unordered_set<std::string> named;
    for (const auto& [token, info] : map)
        if (!info.artKey.empty()) named.insert(info.artKey);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(artDir().c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        std::size_t dash = name.find('-');
        if (name == "." || name == "..") continue;
        // A file of ours no track names, or a write a crash cut short.
        if (dash == std::string::npos || !named.count(name.substr(0, dash))) stale.push_back(name);
    }
    dir.reset();
    for (const std::string& name : stale) removeFile(artDir() + "/" + name);
}

// nullptr when track info is not served. The shared_ptr copy taken under the lock keeps the body
// alive for the caller after a later swap.
std::shared_ptr<const std::string> FolderNode::trackInfoBody() {
    if (!trackInfoServed_) return nullptr;
    std::lock_guard<std::mutex> lock(trackInfoMutex_);
    return trackInfoBody_;
}

// The key is checked by isArtKey before it becomes part of a path; "" means no file.
std::string FolderNode::thumbnailFile(const std::string& key, int size) {
    if (!trackInfoServed_ || !isArtKey(key)) return "";
    return thumbnailPath(artDir(), key, size);
}

// nullopt for a path that is not shared; an empty cached title means the texts come from the path.
std::optional<TrackTexts> FolderNode::sharedTexts(const std::string& path) const {
    auto it = cache_.tracks.find(path);
    if (it == cache_.tracks.end()) return std::nullopt;
    return it->second.texts.title.empty() ? textsFromPath(path) : it->second.texts;
}

// Keyed by describeNode, so a node that joins again replaces its record. status_ is told outside
// the lock.
void FolderNode::nodeAdded(const NodeRecord& r) {
    {
        std::lock_guard<std::mutex> lock(peersMutex_);
        peers_[r.describeNode()] = r;
    }
    if (status_) status_->peerJoined(r);
    if (!peerReports_) return;
    // A peer's name is its own text: no control bytes reach the terminal or the journal.
    std::printf("Peer joined: %s (%s), %d track%s\n", printableText(r.name).c_str(), r.describeNode().c_str(),
                r.trackCount, r.trackCount == 1 ? "" : "s");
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
    if (status_) status_->peerLeft(joined);
    // A node that is stopping empties its list: its peers did not leave.
    if ((stop_ && stop_->load()) || !peerReports_) return;
    std::printf("Peer left: %s (%s), %d track%s\n", printableText(joined.name).c_str(), joined.describeNode().c_str(),
                joined.trackCount, joined.trackCount == 1 ? "" : "s");
    std::fflush(stdout);
}

// Printed each time it is called, flushed at once like the other reports.
void FolderNode::protocolOutOfDate(const std::string& version) {
    std::printf("A peer runs a newer protocol (%s); this node speaks %s. Consider updating.\n",
                version.c_str(), PROTOCOL_VERSION);
    std::fflush(stdout);
}

}  // namespace svx
