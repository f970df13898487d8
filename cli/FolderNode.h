#pragma once
// The headless node: shares the audio files of one folder tree, keeps its
// settings in an INI file, and reports peers on standard output.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "node/ShareNode.h"
#include "library/FolderScan.h"
#include "cli/StatusFile.h"
#include "library/TagCache.h"
#include "library/TagReaderPool.h"
#include "data/TrackInfo.h"

namespace svx {

class FolderNode : public ShareNode {
public:
    // shareDir: the folder whose audio files are published; settingsFile:
    // the INI file with the section "SelvixShare".
    FolderNode(const std::string& nodeDir, std::string shareDir, std::string settingsFile);
    // Shares the audio files of several folders as one library.
    FolderNode(const std::string& nodeDir, std::vector<std::string> shareDirs, std::string settingsFile);
    ~FolderNode() override;

    // Reads the settings file; an empty friendlyname becomes this machine's
    // host name, so that peers do not all see "localhost".
    void loadSettings() override;
    // Walks the shared folder, reads the tags of new and changed files,
    // publishes what it finds (unchanged files keep their tokens), writes
    // "trackcount" and reloads the settings. When nothing changed since the
    // files on disk were written, they are kept as they are. A scan cut short
    // by the stop flag publishes nothing. Control thread; may run while the
    // node is started.
    //
    // Tokens come from "allowedfiles", the map peers were given: a listed
    // file keeps its token while its size and time match what the tag cache
    // recorded with that same token, or, where the cache has no such entry
    // (deleted, damaged, or naming another token), while the file has not
    // changed (status change time) since "allowedfiles" was written.
    // A folder that cannot be read keeps its files listed for
    // FAILED_FOLDER_GRACE; a shared folder that cannot be read publishes
    // nothing.
    void refreshLocalMedia() override;
    // A flag that, once set, ends a running scan within moments. Set before
    // the first scan; the flag must outlive the node.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    // Tags are read by `program` run as tag readers (TagReaderPool: one
    // process a core for a large batch); without one, files are named after
    // their paths. Control thread, before a scan.
    // Covers become thumbnails in artDir().
    void setTagReader(const std::string& program) {
        reader_ = std::make_unique<TagReaderPool>(program, std::chrono::seconds(10), artDir());
    }
    // Where the covers' thumbnails live.
    std::string artDir() const { return nodeDir() + "/art"; }
    // Off: /trackinfo and /art answer 404, as on a node that predates them.
    // Any thread.
    void setTrackInfoServed(bool on) { trackInfoServed_ = on; }
    // What the library knows of each shared track beyond its texts, by
    // token. Control thread.
    TrackInfoMap trackInfo() const;

    // ServedNode: the /trackinfo body of the list in force, and the path of
    // a thumbnail. Any thread.
    std::shared_ptr<const std::string> trackInfoBody() override;
    std::string thumbnailFile(const std::string& key, int size) override;
    // Stands in for opendir in the walk (tests). Control thread.
    void setFolderOpener(FolderOpener open) { openFolder_ = std::move(open); }

    // How long the files of a folder that cannot be read stay listed.
    static constexpr std::chrono::hours FAILED_FOLDER_GRACE{1};
    // Another grace period (tests). Control thread.
    void setFailedFolderGrace(std::chrono::steady_clock::duration grace) { grace_ = grace; }

    // What the last refreshLocalMedia did. Control thread.
    struct ScanSummary {
        bool stopped = false;
        bool rootFailed = false;  // the shared folder could not be read: nothing changed
        bool published = false;   // the list files were written
        std::size_t tracks = 0;   // tracks shared now
        std::size_t tagReads = 0;
        std::size_t tagFailures = 0;       // files the tag reader could not read
        std::size_t keptUnreadTracks = 0;  // kept from folders that could not be read
        std::size_t skippedFolders = 0;
        std::size_t unreadableFiles = 0;
        std::size_t refusedNames = 0;
        std::size_t refusedPictures = 0;  // covers refused by the thumbnail maker
    };
    const ScanSummary& lastScan() const { return lastScan_; }
    std::string tagCachePath() const { return nodeDir() + "/tagcache"; }
    void nodeAdded(const NodeRecord& record) override;
    void nodeRemoved(const NodeRecord& record) override;
    void protocolOutOfDate(const std::string& version) override;

    const std::string& shareDir() const { return shareDir_; }
    const std::vector<std::string>& shareDirs() const { return shareDirs_; }

    // Peers joining and leaving also go to `status` (which must outlive the
    // node, or be reset to null first). Control thread, before start().
    void setStatusFile(StatusFile* status) { status_ = status; }
    // False: peers joining and leaving are not printed (while the node's
    // network side restarts for a change of its playlists). Any thread.
    void setPeerReports(bool on) { peerReports_ = on; }
    // The texts the library holds for a shared file, by the path the scan
    // found it under; nullopt for a file not shared. Control thread.
    std::optional<TrackTexts> sharedTexts(const std::string& path) const;

private:
    void reportScan(const FolderScan& scan, const std::vector<std::string>& refused);
    // The published library as the files on disk hold it, with what the
    // tag cache knows of each file where it agrees.
    void loadPublished();
    // The texts of each file: its tags, or what its path gives where it has
    // none. False when the stop flag ended the reading.
    bool readTexts(const std::vector<std::string>& paths, std::vector<TrackTexts>& texts);
    // Folders of `scan` that failed within their grace period.
    std::vector<std::string> foldersInGrace(const FolderScan& scan);
    // Serves what cache_ now knows, and removes the thumbnails no track
    // names any more (when `sweep`).
    void publishTrackInfo(bool sweep);

    const std::vector<std::string> shareDirs_;
    const std::string shareDir_;  // the folders as log lines name them
    const std::string settingsFile_;
    const std::atomic<bool>* stop_ = nullptr;
    // Control thread only, like refreshLocalMedia.
    bool cacheLoaded_ = false;
    // The published library by path: token, and the size, time and texts
    // seen when it was read; size -1 where they are not known.
    TagCache cache_;
    // Modification time of "allowedfiles" as the node found it at its first
    // scan: a file unchanged since then keeps the token it maps to.
    std::int64_t allowedWrittenNs_ = 0;
    // Since when each folder has been failing, for FAILED_FOLDER_GRACE.
    std::map<std::string, std::chrono::steady_clock::time_point> failingSince_;
    std::chrono::steady_clock::duration grace_ = FAILED_FOLDER_GRACE;
    std::unique_ptr<TagReaderPool> reader_;
    FolderOpener openFolder_;
    ScanSummary lastScan_;
    std::mutex peersMutex_;
    // guarded by peersMutex_: the peers reported as joined, by key, as they
    // were then (a removal may carry a record without name or track count)
    std::map<std::string, NodeRecord> peers_;
    StatusFile* status_ = nullptr;  // set before start
    std::atomic<bool> trackInfoServed_{true};
    std::mutex trackInfoMutex_;
    // guarded by trackInfoMutex_: the encoded /trackinfo body of the list in
    // force; null before the first scan
    std::shared_ptr<const std::string> trackInfoBody_;
    std::atomic<bool> peerReports_{true};
};

}  // namespace svx
