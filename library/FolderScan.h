#pragma once
// Walking the shared folder: every audio file under it with the size and
// modification time that tell whether it changed, and what was passed over.
#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace svx {

struct ScannedFile {
    std::string path;  // absolute, as bytes
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since 1970
    std::int64_t ctimeNs = 0;  // status change time: any write, rename or replace moves it
};

struct FolderScan {
    std::vector<ScannedFile> files;           // sorted by path bytes
    std::vector<std::string> skippedFolders;  // "path: reason"
    std::vector<std::string> unreadableFiles;
    // Folders that exist but could not be read whole this time (no
    // descriptor free, permission, an I/O error): what they hold is unknown,
    // not gone. Sorted; each without a trailing slash.
    std::vector<std::string> failedFolders;
    bool rootFailed = false;  // the shared folder itself could not be read
    bool stopped = false;     // `stop` was seen: the result is partial
};

// Opens a folder for the walk; ::opendir unless a test stands in for it.
using FolderOpener = std::function<DIR*(const std::string& path)>;

// Walks `dir` recursively. Folders that cannot be opened and symbolic links
// to folders are skipped (and reported); links to files are followed. Files
// this process may not read are reported, not listed. Checks `stop` (when
// given) between entries and returns early once it is set.
FolderScan scanFolder(const std::string& dir, const std::atomic<bool>* stop = nullptr,
                      const FolderOpener& open = {});

// True for the extensions a player can stream (mp3, m4a, ogg, flac, wav, ...).
bool isAudioFileName(const std::string& name);

}  // namespace svx
