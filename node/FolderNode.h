#pragma once
// The headless node: shares the audio files of one folder tree, keeps its
// settings in an INI file, and reports peers on standard output.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ShareNode.h"
#include "node/FolderScan.h"
#include "node/TagCache.h"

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
    void refreshLocalMedia() override;
    // A flag that, once set, ends a running scan within moments. Set before
    // the first scan; the flag must outlive the node.
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    // What the last refreshLocalMedia did. Control thread.
    struct ScanSummary {
        bool stopped = false;
        bool published = false;  // the list files were written
        std::size_t tracks = 0;  // tracks shared now
        std::size_t tagReads = 0;
        std::size_t skippedFolders = 0;
        std::size_t unreadableFiles = 0;
        std::size_t refusedNames = 0;
    };
    const ScanSummary& lastScan() const { return lastScan_; }
    std::string tagCachePath() const { return nodeDir() + "/tagcache"; }
    void nodeAdded(const NodeRecord& record) override;
    void nodeRemoved(const NodeRecord& record) override;
    void protocolOutOfDate(const std::string& version) override;

    const std::string& shareDir() const { return shareDir_; }

private:
    void reportScan(const FolderScan& scan, const std::vector<std::string>& refused);

    const std::vector<std::string> shareDirs_;
    const std::string shareDir_;  // the folders as log lines name them
    const std::string settingsFile_;
    const std::atomic<bool>* stop_ = nullptr;
    // Control thread only, like refreshLocalMedia.
    bool cacheLoaded_ = false;
    TagCache cache_;
    ScanSummary lastScan_;
    std::mutex peersMutex_;
    // guarded by peersMutex_: the peers reported as joined, by key, as they
    // were then (a removal may carry a record without name or track count)
    std::map<std::string, NodeRecord> peers_;
};

}  // namespace svx
