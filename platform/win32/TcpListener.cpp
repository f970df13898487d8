/*
 * A listening IPv4 TCP socket. bindTo closes any earlier socket, then creates, sets the
 * exclusive-address option, binds, listens and reads back the port; SocketGuard closes the new
 * socket on any failed step. waitForConnection polls for a pending connection, and acceptNow takes
 * it without blocking, sorting failures into NoneWaiting, OutOfDescriptors or a thrown
 * StreamError. socket_ is -1 while not listening.
 */
#include "platform/TcpListener.h"

#include "platform/win32/SocketOps.h"

namespace svx {

namespace {
// SOMAXCONN lets the system choose the largest backlog it allows.
constexpr int BACKLOG = SOMAXCONN;
}

TcpListener::TcpListener() = default;

TcpListener::~TcpListener() {
    if (socket_ != -1) ::closesocket(win32::socketOf(socket_));
}

bool TcpListener::bindTo(IpAddress address, int port) {
    if (socket_ != -1) ::closesocket(win32::socketOf(socket_));
    socket_ = -1;
    port_ = 0;
    // Port 0 is accepted: the system picks a free port, and port_ is read back from getsockname.
    if (port < 0 || port > 65535) return false;
    if (!win32::winsockReady()) return false;

    SOCKET s = win32::newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    win32::SocketGuard guard{s};
    const win32::SocketOption option = win32::listenerAddressOption();
    BOOL on = TRUE;
    sockaddr_in sa = win32::socketAddress(address, port);
    int len = sizeof sa;
    if (::setsockopt(s, option.level, option.name, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, BACKLOG) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return false;
    // On success the guard is cleared, so the socket outlives the scope as socket_.
    guard.s = INVALID_SOCKET;
    socket_ = win32::handleOf(s);
    // For example, a listener bound with port 0 might report 49152 here.
    port_ = ntohs(sa.sin_port);
    return true;
}

bool TcpListener::waitForConnection(int timeoutMs) {
    short events = win32::pollOne(win32::socketOf(socket_), POLLRDNORM, timeoutMs);
    // POLLNVAL means socket_ is not a valid socket, for example -1 before a successful bindTo.
    if (events & POLLNVAL) throw StreamError("Couldn't accept a connection: bad socket");
    return events != 0;
}

std::string TcpListener::lastErrorText() { return win32::lastErrorText(); }

TcpListener::AcceptResult TcpListener::acceptNow(std::unique_ptr<TcpStream>& out) {
    if (socket_ == -1) throw StreamError("Couldn't accept a connection: not listening");
    SOCKET s = ::accept(win32::socketOf(socket_), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
        out = std::make_unique<TcpStream>(win32::handleOf(s));
        return AcceptResult::Accepted;
    }
    int err = ::WSAGetLastError();
    switch (err) {
        // A client that resets or aborts before accept counts as no connection waiting, not an
        // error.
        case WSAEWOULDBLOCK:
        case WSAEINTR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return AcceptResult::NoneWaiting;
        // Running out of handles or buffers is reported so the caller can back off instead of
        // failing.
        case WSAEMFILE:
        case WSAENOBUFS:
            return AcceptResult::OutOfDescriptors;
        default:
            throw StreamError("Couldn't accept a connection: " + win32::errorText(err));
    }
}

}  // namespace svx
