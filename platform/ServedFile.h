#pragma once
// A file opened to be sent as an answer body: read-only, by its own
// descriptor (no stdio buffer in between), and open to others for writing
// and deletion, so the node may replace or remove a file while it is sent;
// the sender keeps reading the bytes it opened. TcpStream::sendFileNow()
// sends from it.
//
// Threads: one thread at a time; it may move between threads.
#include <cstddef>
#include <cstdint>
#include <string>

namespace svx {

class ServedFile {
public:
    // Opens `path` and takes its size. Throws StreamError("Couldn't open
    // file <path>: <reason>").
    explicit ServedFile(const std::string& path);
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    // The length when it was opened.
    std::uint64_t size() const { return size_; }
    // Up to n bytes from `offset`; 0 at the end of the file. Throws
    // StreamError on a failed read.
    std::size_t readAt(char* buf, std::size_t n, std::uint64_t offset);
    std::intptr_t handle() const { return handle_; }
    const std::string& path() const { return path_; }

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::string path_;
};

}  // namespace svx
