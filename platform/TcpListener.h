#pragma once
// A listening TCP socket bound to every local address at one port.
// Used by one thread.
#include <memory>
#include <string>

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
    bool bindAll(int port) { return bindTo(0, port); }
    // The same on one local address only (network byte order; 0: all).
    bool bindTo(IpAddress address, int port);
    // Waits up to timeoutMs for a connection; null when none came. Throws
    // StreamError on a failure of the listening socket.
    std::unique_ptr<TcpStream> accept(int timeoutMs);
    int port() const { return port_; }

    // ---- For a server's I/O stage: calls that never wait. ----
    enum class AcceptResult { Accepted, NoneWaiting, OutOfDescriptors };
    // Takes one waiting connection into `out`, non-blocking already.
    // NoneWaiting also when a client gave up before it was taken;
    // OutOfDescriptors when the process or the system has no descriptor
    // left for it (the connection stays queued). Throws StreamError on a
    // failure of the listening socket.
    AcceptResult acceptNow(std::unique_ptr<TcpStream>& out);
    // The listening socket, to be watched by a Poller.
    std::intptr_t handle() const { return socket_; }

private:
    // Waits up to timeoutMs for the listener to report a connection. Throws
    // StreamError when the socket is no longer valid.
    bool waitForConnection(int timeoutMs);
    // The system's text for the last failed socket call of this thread.
    static std::string lastErrorText();

    std::intptr_t socket_ = -1;
    int port_ = 0;
};

}  // namespace svx
