/*
 * Wraps the POSIX file calls: opening for reading, replacing by rename, removing, owner-only
 * permissions, existence checks and directory creation. Opening and replacing throw StreamError on
 * failure, and opening throws NoDescriptorLeft when the process or system is out of descriptors.
 * The other calls return false instead and put the system's text in the optional reason.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Error.h"

namespace svx {

namespace {

std::string reasonOf(int err) { return std::system_category().message(err); }

// The folder part of a path: "a/b" gives "a", "/b" gives "/", and a bare name gives ".".
std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename reaches the disk with its folder; a folder that cannot be
// opened or synced leaves the rename done, only less durable.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::FILE* openFileForReading(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) return f;
    int err = errno;
    // Running out of descriptors is thrown as NoDescriptorLeft, so a caller can tell it apart from
    // a missing or unreadable file.
    if (err == EMFILE || err == ENFILE) throw NoDescriptorLeft("Couldn't open file " + path + ": " + reasonOf(err));
    throw StreamError("Couldn't open file " + path + ": " + reasonOf(err));
}

void replaceFileWith(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw StreamError("Couldn't replace " + to + ": " + reasonOf(errno));
    // The folder is synced only after the rename succeeded, so the new name reaches the disk along
    // with it.
    syncFolder(parentOf(to));
}

bool removeFile(const std::string& path, std::string* reason) {
    if (::unlink(path.c_str()) == 0) return true;
    if (reason) *reason = reasonOf(errno);
    return false;
}

bool restrictToOwner(const std::string& path, std::string* reason) {
    // Read and write for the owner only; nothing for group or others.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0) return true;
    if (reason) *reason = reasonOf(errno);
    return false;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st;
    // An existing directory counts as success; an existing file of that name does not.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace svx
