#pragma once
// The headless node: shares the audio files of one folder tree, keeps its
// settings in an INI file, and reports peers on standard output.
#include <map>
#include <mutex>
#include <string>

#include "core/ShareNode.h"

namespace svx {

class FolderNode : public ShareNode {
public:
    // shareDir: the folder whose audio files are published; settingsFile:
    // the INI file with the section "SelvixShare".
    FolderNode(const std::string& nodeDir, std::string shareDir, std::string settingsFile);
    ~FolderNode() override;

    // Reads the settings file; an empty friendlyname becomes this machine's
    // host name, so that peers do not all see "localhost".
    void loadSettings() override;
    // Walks the shared folder, publishes what it finds, writes "trackcount"
    // and reloads the settings. Control thread.
    void refreshLocalMedia() override;
    void nodeAdded(const NodeRecord& record) override;
    void nodeRemoved(const NodeRecord& record) override;
    void protocolOutOfDate(const std::string& version) override;

    const std::string& shareDir() const { return shareDir_; }

private:
    const std::string shareDir_;
    const std::string settingsFile_;
    std::mutex peersMutex_;
    // guarded by peersMutex_: the peers reported as joined, by key, as they
    // were then (a removal may carry a record without name or track count)
    std::map<std::string, NodeRecord> peers_;
};

// Every audio file under `dir` (recursively, in a stable sorted order) as a
// MediaItem: the path as location, the file name without its extension as
// title, empty artist and album.
ItemList scanAudioFolder(const std::string& dir);
// True for the extensions a player can stream (mp3, m4a, ogg, flac, wav, ...).
bool isAudioFileName(const std::string& name);

}  // namespace svx
