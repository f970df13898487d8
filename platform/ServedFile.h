#pragma once
// A file opened to be sent as an answer body: read-only, by its own
// descriptor (no stdio buffer in between), and open to others for writing
// and deletion, so the node may replace or remove a file while it is sent;
// the sender keeps reading the bytes it opened. TcpStream::sendFileNow()
// sends from it.
//
// Served files count against one limit for the whole process, so that
// clients can never take the descriptors the node needs for its own work.
// A file waiting on a reader that stopped can be parked (its descriptor
// closed) and resumed later, if it is still the same file.
//
// Threads: one thread at a time; it may move between threads. The limit:
// any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace svx {

class ServedFile {
public:
    // Opens `path` and takes its size. Throws NoDescriptorLeft when no
    // descriptor is left for it, StreamError("Couldn't open file <path>:
    // <reason>") otherwise.
    explicit ServedFile(const std::string& path);
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    // The length when it was opened.
    std::uint64_t size() const { return size_; }
    // Up to n bytes from `offset`; 0 at the end of the file. Throws
    // StreamError on a failed read. Not while parked.
    std::size_t readAt(char* buf, std::size_t n, std::uint64_t offset);
    std::intptr_t handle() const { return handle_; }
    const std::string& path() const { return path_; }

    // Closes the descriptor; the path and what identifies the file stay.
    void park();
    // Opens the file again. Throws NoDescriptorLeft when no descriptor is
    // left, StreamError when the path no longer leads to the same,
    // unchanged file (replaced, removed, written to): its bytes would not
    // continue the ones sent.
    void resume();
    bool parked() const { return handle_ == -1; }

    // Served files open at once, in the whole process; 0: no limit of our
    // own (the default). Set by the server from the descriptor limit.
    static void setOpenLimit(std::size_t limit);
    static std::size_t openCount();

private:
    // What tells this file from another at the same path: the volume and
    // the file's number there, its size and its last write.
    struct Identity {
        std::uint64_t volume = 0, number = 0, size = 0, written = 0;
        bool operator==(const Identity&) const = default;
    };
    // Opens the path into handle_ and identity_, within the limit.
    void open();

    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    Identity identity_;
    std::string path_;
};

}  // namespace svx
