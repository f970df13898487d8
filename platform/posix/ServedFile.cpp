/*
 * Opens a file read-only for serving and counts each open descriptor against the process-wide
 * budget of served_file_limit, giving the slot back whenever the descriptor is closed. open() also
 * records the file's identity: device, inode, size and modification time in nanoseconds. park()
 * closes the descriptor early, the destructor parks, and readAt() reads at an offset without
 * moving any file position.
 */
#include "platform/ServedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Error.h"
#include "platform/ServedFileLimit.h"
#include "platform/posix/SocketOps.h"

namespace svx {

ServedFile::ServedFile(const std::string& path) : path_(path) {
    open();
    size_ = identity_.size;
}

ServedFile::~ServedFile() { park(); }

void ServedFile::open() {
    // The slot is taken before the open, so every failure path below must give it back.
    if (!served_file_limit::take()) throw NoDescriptorLeft("Couldn't open file " + path_ + ": no descriptor left");
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        served_file_limit::give();
        // Exhaustion of process or system descriptors is kept apart from other failures as
        // NoDescriptorLeft.
        if (err == EMFILE || err == ENFILE)
            throw NoDescriptorLeft("Couldn't open file " + path_ + ": " + posix::errorText(err));
        throw StreamError("Couldn't open file " + path_ + ": " + posix::errorText(err));
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = posix::errorText();
    } else if (S_ISDIR(st.st_mode)) {
        // A folder opens for reading on POSIX, but it has no bytes to send.
        problem = posix::errorText(EISDIR);
    }
    if (!problem.empty()) {
        ::close(fd);
        served_file_limit::give();
        throw StreamError("Couldn't open file " + path_ + ": " + problem);
    }
    handle_ = fd;
    // For example 2 seconds and 5 nanoseconds of modification time become 2000000005.
    identity_ = Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::uint64_t>(st.st_size),
                         static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
}

void ServedFile::park() {
    // Parking twice is harmless: the slot is given back only once.
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    served_file_limit::give();
}

std::size_t ServedFile::readAt(char* buf, std::size_t n, std::uint64_t offset) {
    for (;;) {
        // Retries only on EINTR; a return of 0 means the offset is at or past the end.
        ssize_t k = ::pread(static_cast<int>(handle_), buf, n, static_cast<off_t>(offset));
        if (k >= 0) return static_cast<std::size_t>(k);
        if (errno != EINTR) throw StreamError("Couldn't read " + path_ + ": " + posix::errorText());
    }
}

}  // namespace svx
