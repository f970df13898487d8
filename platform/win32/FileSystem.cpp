#include "platform/FileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/Error.h"
#include "platform/win32/SystemErrorText.h"

namespace svx {

namespace {

// A name beside `path` that no other replace of this process uses.
std::string asideName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".old" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

constexpr DWORD REPLACE = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

}  // namespace

std::FILE* openFileForReading(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        std::string message = "Couldn't open file " + path + ": " + win32::systemErrorText(err);
        if (err == ERROR_TOO_MANY_OPEN_FILES) throw NoDescriptorLeft(message);
        throw StreamError(message);
    }
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw NoDescriptorLeft("Couldn't open file " + path + ": too many open files");
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) {
        _close(fd);  // closes the handle too
        throw NoDescriptorLeft("Couldn't open file " + path + ": too many open files");
    }
    return f;
}

namespace {

// One try at putting `from` in the place of `to`; the error, or 0.
// `heldOpen` tells whether the target is a plain file that someone holds.
DWORD tryReplace(const std::string& from, const std::string& to, bool& heldOpen) {
    heldOpen = false;
    if (MoveFileExA(from.c_str(), to.c_str(), REPLACE)) return 0;
    DWORD err = GetLastError();
    // A file that someone holds open cannot be superseded, even when every
    // holder allows deletion, but it can be renamed away: the holder goes on
    // reading the old bytes under the other name, which goes with the last
    // handle. Folders and read-only files are refused as they were.
    DWORD attributes = GetFileAttributesA(to.c_str());
    bool plainFile = attributes != INVALID_FILE_ATTRIBUTES &&
                     !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) && plainFile) {
        heldOpen = true;
        const std::string aside = asideName(to);
        if (MoveFileExA(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            if (MoveFileExA(from.c_str(), to.c_str(), REPLACE)) {
                DeleteFileA(aside.c_str());
                return 0;
            }
            err = GetLastError();
            MoveFileExA(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);  // the old file back in place
        } else {
            err = GetLastError();
        }
    }
    return err;
}

}  // namespace

void replaceFileWith(const std::string& from, const std::string& to) {
    // A holder that does not share deletion (a virus scanner, an indexer,
    // an editor reading the file) blocks even the rename aside, but only
    // for a moment: try again for up to half a second before giving up.
    constexpr int TRIES = 25;
    constexpr DWORD PAUSE_MS = 20;
    DWORD err = 0;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        bool heldOpen = false;
        err = tryReplace(from, to, heldOpen);
        if (err == 0) return;
        if (!heldOpen) break;
        Sleep(PAUSE_MS);
    }
    throw StreamError("Couldn't replace " + to + ": " + win32::systemErrorText(err));
}

bool removeFile(const std::string& path, std::string* reason) {
    if (DeleteFileA(path.c_str())) return true;
    if (reason) *reason = win32::systemErrorText(GetLastError());
    return false;
}

bool restrictToOwner(const std::string&, std::string*) { return true; }

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool makeDirectory(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace svx
