#pragma once
// Files by name: open for reading, replace, remove, test, make a folder.
//
// A path is a byte string handed to the system as it is: UTF-8 or whatever
// the folder names hold on POSIX, the ANSI code page on Windows (the
// A-functions), never converted on the way. Every operation may be called
// from any thread; none keeps state between calls.
#include <cstdio>
#include <string>

namespace svx {

// Opens a file for reading in binary mode. On Windows the file stays open
// to others for reading, writing and deletion, so a reader never stops the
// node from replacing or removing a file it serves; on POSIX that holds
// anyway. The caller owns the FILE and closes it with fclose. Throws
// StreamError("Couldn't open file <path>: <reason>").
std::FILE* openFileForReading(const std::string& path);

// Moves `from` to `to`, replacing a file at `to` even while another reader
// has it open (the reader goes on reading the old bytes). Both must be on
// one volume; the move is flushed to the disk before it returns. On failure
// nothing moved, and the error is StreamError("Couldn't replace <to>:
// <reason>").
void replaceFileWith(const std::string& from, const std::string& to);

// Removes a file, also while a reader has it open; that reader goes on
// reading, and on Windows the name stays taken until it closes the file.
// False when it could not be removed (there was none, it is a folder, no
// rights); `reason`, when given, gets the system's words for it.
bool removeFile(const std::string& path, std::string* reason = nullptr);

// True when a file or a folder is at `path`; false also when it cannot be
// told (a folder on the way is not readable).
bool fileExists(const std::string& path);

// Lets only the file's owner read and write it (mode 0600 on POSIX; Windows
// keeps the rights the folder gives). False when that failed, with the
// system's words in `reason`.
bool restrictToOwner(const std::string& path, std::string* reason = nullptr);

// Creates one folder; its parent must exist. True when the folder is there
// afterwards, also when it was there before.
bool makeDirectory(const std::string& path);

}  // namespace svx
