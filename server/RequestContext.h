#pragma once
// What every handler of one request works with: the node it serves, the
// client's connection and the running flag of the worker handling it.
// Lives on the worker's stack for the duration of one request.
#include <atomic>

#include "platform/TcpStream.h"

namespace svx {

class ShareNode;

struct RequestContext {
    ShareNode& node;
    TcpStream& connection;
    // Cleared when the server stops; every body-copying loop tests it.
    const std::atomic<bool>& running;

    // True while a body may still be sent or received.
    bool live() const { return running.load() && connection.isOpen(); }
};

}  // namespace svx
