/*
 * Walks a folder tree depth-first, using a stack of pending folders that starts at the absolute
 * root. Each entry is sorted by its dirent type, and lstat settles the entries whose type is
 * unknown. Audio files that are regular, either directly or through a symbolic link, and that this
 * process may read become ScannedFile entries with their size and nanosecond times. Everything
 * else passed over goes to the report lists. A folder that fails to open is split into gone
 * (ENOENT, ENOTDIR) or unknown, and only an unknown one is added to failedFolders. A stop request
 * returns the partial, unsorted result. Otherwise every list is sorted before return.
 */
#include "library/FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/TextMap.h"

namespace svx {

namespace {

// Whether this process may read the file, from its mode bits for the owner,
// group or others class that applies; access() settles the doubtful cases
// (root, supplementary groups, ACLs).
class ReadPermission {
public:
    // The effective ids are read once for each scan, not once for each file.
    ReadPermission() : uid_(geteuid()), gid_(getegid()) {}
    bool readable(const std::string& path, const struct stat& st) const {
        // The class is chosen as the kernel chooses it: owner first, then primary group, then
        // others. Supplementary groups are never compared here.
        mode_t bit = st.st_uid == uid_ ? S_IRUSR : st.st_gid == gid_ ? S_IRGRP : S_IROTH;
        // A set bit accepts the file without a system call. A clear bit never rejects it: access()
        // decides. Root always goes to access().
        if (uid_ != 0 && (st.st_mode & bit)) return true;
        return ::access(path.c_str(), R_OK) == 0;
    }

private:
    uid_t uid_;
    gid_t gid_;
};

std::int64_t nanoseconds(const struct timespec& t) {
    // tv_sec is widened before the multiply, so it cannot overflow. Example: 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string absoluteRoot(const std::string& dir) {
    std::error_code ec;
    // absolute() only puts the working folder in front of a relative path. It does not resolve
    // links or "..". On error the path is kept as given.
    std::string root = std::filesystem::absolute(dir, ec).string();
    if (ec) root = dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

bool isAudioFileName(const std::string& name) {
    static const char* const kExtensions[] = {".mp3", ".m4a", ".aac", ".ogg",  ".oga", ".opus", ".flac",
                                              ".wav", ".wma", ".aif", ".aiff", ".mpc", ".ape",  ".wv"};
    auto dot = name.rfind('.');
    // A name that is only an extension, such as ".mp3", is a hidden file and not audio.
    if (dot == std::string::npos || dot == 0) return false;
    // Only the text after the last dot counts, lowered: "a.tar.MP3" gives ".mp3" and matches.
    std::string ext = lowerAscii(name.substr(dot));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; });
}

FolderScan scanFolder(const std::string& dir, const std::atomic<bool>* stop, const FolderOpener& open) {
    FolderScan scan;
    ReadPermission permission;
    const std::string root = absoluteRoot(dir);
    // Folders are taken from the back of the vector, so the walk is depth-first. The order of
    // discovery does not matter because the results are sorted at the end.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        // errno is cleared so that the value read after a null return comes from this open,
        // including from an opener that sets none.
        errno = 0;
        DIR* d = open ? open(folder) : ::opendir(folder.c_str());
        if (!d) {
            int error = errno;
            // A folder removed since its parent was read is gone; any other
            // failure leaves its content unknown.
            bool gone = error == ENOENT || error == ENOTDIR;
            // When the root fails, nothing else is pending, and the break still leads to the
            // sorting below.
            if (folder == root) {
                scan.rootFailed = true;
                scan.skippedFolders.push_back(folder + ": " + std::strerror(error));
                break;
            }
            if (!gone) scan.failedFolders.push_back(folder);
            scan.skippedFolders.push_back(folder + ": " + std::strerror(error));
            continue;
        }
        // This keeps "/name" rather than "//name" when the root is "/".
        const std::string prefix = folder == "/" ? folder : folder + "/";
        for (;;) {
            // readdir returns null both at the end and on an error. Only a cleared errno tells the
            // two apart.
            errno = 0;
            dirent* e = ::readdir(d);
            if (!e) {
                if (errno != 0) {
                    // Cut short: what was not read is unknown.
                    if (folder == root) scan.rootFailed = true;
                    scan.failedFolders.push_back(folder);
                    scan.skippedFolders.push_back(folder + ": " + std::strerror(errno));
                }
                break;
            }
            // The flag is checked once for each entry, so a large folder can still be stopped
            // partway through.
            if (stop && stop->load(std::memory_order_relaxed)) {
                scan.stopped = true;
                break;
            }
            const char* name = e->d_name;
            // Skips "." and "..".
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned char type = e->d_type;
            if (type == DT_DIR) {
                pending.push_back(prefix + name);
                continue;
            }
            // Sockets, FIFOs and devices are dropped here without a stat.
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
            std::string path = prefix + name;
            struct stat st;
            if (type == DT_UNKNOWN) {
                // lstat keeps a link as a link, so it goes through the link rules below.
                if (::lstat(path.c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    pending.push_back(std::move(path));
                    continue;
                }
                type = S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_LNK) {
                // Links are followed to files only: a link to a folder could
                // lead out of the share or into a loop.
                if (::stat(path.c_str(), &st) != 0) continue;
                if (S_ISDIR(st.st_mode)) {
                    scan.skippedFolders.push_back(path + ": symbolic link to a folder");
                    continue;
                }
                // The audio test uses the link's own name, not its target's name.
                if (!S_ISREG(st.st_mode) || !isAudioFileName(name)) continue;
            } else {
                // The name is tested first, so non-audio files never cost a stat.
                if (!isAudioFileName(name)) continue;
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            if (!permission.readable(path, st)) {
                scan.unreadableFiles.push_back(std::move(path));
                continue;
            }
            // For a link, the size and times come from the stat of its target.
            scan.files.push_back(ScannedFile{std::move(path), static_cast<std::int64_t>(st.st_size),
                                             nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
        }
        ::closedir(d);
        // An early return skips the sorting, so a stopped scan's lists are in walk order.
        if (scan.stopped) return scan;
    }
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; });
    // Each entry begins with its path, so sorting the "path: reason" strings orders them by path.
    std::sort(scan.skippedFolders.begin(), scan.skippedFolders.end());
    std::sort(scan.unreadableFiles.begin(), scan.unreadableFiles.end());
    std::sort(scan.failedFolders.begin(), scan.failedFolders.end());
    return scan;
}

}  // namespace svx
