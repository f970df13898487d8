#pragma once
// What every handler of one request works with: the node it serves, the
// client's connection and the running flag of the worker handling it.
// Lives on the worker's stack for the duration of one request.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ServedFile.h"
#include "server/ServedNode.h"
#include "platform/TcpStream.h"

namespace svx {

// The part of an answer that follows its head: `length` bytes of `file`
// from `offset`. The I/O stage sends it after the head, without a worker.
struct FileBody {
    std::unique_ptr<ServedFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct RequestContext {
    ServedNode& node;
    // The request as the I/O stage read it; writes never wait on the client.
    TcpStream& connection;
    // Cleared when the server stops; every body-copying loop tests it.
    const std::atomic<bool>& running;
    // Set by a handler whose answer ends with a file; sent after the head.
    FileBody fileBody;

    // True while a body may still be sent or received.
    bool live() const { return running.load() && connection.isOpen(); }
};

}  // namespace svx
