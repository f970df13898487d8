#include "platform/ServedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Error.h"
#include "platform/posix/SocketOps.h"

namespace svx {

ServedFile::ServedFile(const std::string& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw StreamError("Couldn't open file " + path + ": " + posix::errorText());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        std::string reason = posix::errorText();
        ::close(fd);
        throw StreamError("Couldn't open file " + path + ": " + reason);
    }
    // A folder opens for reading on POSIX, but it has no bytes to send.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw StreamError("Couldn't open file " + path + ": " + posix::errorText(EISDIR));
    }
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

ServedFile::~ServedFile() { ::close(static_cast<int>(handle_)); }

std::size_t ServedFile::readAt(char* buf, std::size_t n, std::uint64_t offset) {
    for (;;) {
        ssize_t k = ::pread(static_cast<int>(handle_), buf, n, static_cast<off_t>(offset));
        if (k >= 0) return static_cast<std::size_t>(k);
        if (errno != EINTR) throw StreamError("Couldn't read " + path_ + ": " + posix::errorText());
    }
}

}  // namespace svx
