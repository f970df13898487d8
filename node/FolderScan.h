#pragma once
// Walking the shared folder: every audio file under it with the size and
// modification time that tell whether it changed, and what was passed over.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace svx {

struct ScannedFile {
    std::string path;  // absolute, as bytes
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since 1970
};

struct FolderScan {
    std::vector<ScannedFile> files;           // sorted by path bytes
    std::vector<std::string> skippedFolders;  // "path: reason"
    std::vector<std::string> unreadableFiles;
    bool stopped = false;  // `stop` was seen: the result is partial
};

// Walks `dir` recursively. Folders that cannot be opened and symbolic links
// to folders are skipped (and reported); links to files are followed. Files
// this process may not read are reported, not listed. Checks `stop` (when
// given) between entries and returns early once it is set.
FolderScan scanFolder(const std::string& dir, const std::atomic<bool>* stop = nullptr);

// True for the extensions a player can stream (mp3, m4a, ogg, flac, wav, ...).
bool isAudioFileName(const std::string& name);

}  // namespace svx
