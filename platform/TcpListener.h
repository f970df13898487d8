#pragma once
// A listening TCP socket bound to every local address at one port.
// Used by one thread.
#include <memory>

#include "platform/TcpStream.h"

namespace svx {

class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    // Binds all local addresses at `port` and listens. Returns false when the
    // port is taken or cannot be bound (nothing stays bound then).
    bool bindAll(int port);
    // Waits up to timeoutMs for a connection; null when none came. Throws
    // StreamError on a failure of the listening socket.
    std::unique_ptr<TcpStream> accept(int timeoutMs);
    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

}  // namespace svx
