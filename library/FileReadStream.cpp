#include "library/FileReadStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace svx {

FileReadStream::FileReadStream(std::string path) : path_(std::move(path)) {
    // Non-blocking: a FIFO named .mp3 must not hang the open.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    // A long is 32 bits on some targets: past that, the end is out of reach.
    if (fd_ >= 0) size_ = static_cast<long>(std::min<std::int64_t>(st.st_size, LONG_MAX));
}

FileReadStream::~FileReadStream() {
    if (fd_ >= 0) ::close(fd_);
}

TagLib::ByteVector FileReadStream::readBlock(unsigned long length) {
    if (fd_ < 0 || offset_ >= size_ || length == 0) return {};
    const unsigned long left = static_cast<unsigned long>(size_ - offset_);
    TagLib::ByteVector block(static_cast<unsigned>(std::min(length, left)), '\0');
    std::size_t got = 0;
    while (got < block.size()) {
        ssize_t n = ::pread(fd_, block.data() + got, block.size() - got, offset_ + static_cast<long>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // shrunk since, or unreadable: what was read
        got += static_cast<std::size_t>(n);
    }
    block.resize(static_cast<unsigned>(got));
    offset_ += static_cast<long>(got);
    return block;
}

void FileReadStream::seek(long offset, Position p) {
    long base = p == Beginning ? 0 : p == Current ? offset_ : size_;
    if (base + offset >= 0) offset_ = base + offset;
}

}  // namespace svx
