/*
 * Holds one non-blocking IPv4 listening socket. bindTo() (re)creates it and records the port
 * actually bound, waitForConnection() polls it for a pending client, and acceptNow() takes one
 * client as a non-blocking TcpStream and sorts failures into retry, out-of-resources or error.
 */
#include "platform/TcpListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/SocketOps.h"

namespace svx {

namespace {
// Deep enough for a burst of a thousand clients connecting at once; the
// system caps it at its own limit.
constexpr int BACKLOG = 4096;
}

TcpListener::TcpListener() = default;

TcpListener::~TcpListener() {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool TcpListener::bindTo(IpAddress address, int port) {
    // Rebinding closes any earlier socket first; on every failure socket_ stays -1 and port_ 0.
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
    socket_ = -1;
    port_ = 0;
    if (port < 0 || port > 65535) return false;

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const posix::SocketOption option = posix::listenerAddressOption();
    int one = 1;
    sockaddr_in sa = posix::socketAddress(address, port);
    socklen_t len = sizeof sa;
    if (::setsockopt(fd, option.level, option.name, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, BACKLOG) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return false;
    }
    socket_ = fd;
    // Read back through getsockname, so binding port 0 reports the port the system picked.
    port_ = ntohs(sa.sin_port);
    return true;
}

bool TcpListener::waitForConnection(int timeoutMs) {
    // pollOne clamps a negative timeout to 0, so it then only checks without waiting.
    short events = posix::pollOne(static_cast<int>(socket_), POLLIN, timeoutMs);
    // POLLNVAL means socket_ is not an open descriptor; any other event, errors included, returns
    // true so acceptNow() reports it.
    if (events & POLLNVAL) throw StreamError("Couldn't accept a connection: bad socket");
    return events != 0;
}

std::string TcpListener::lastErrorText() { return posix::errorText(); }

TcpListener::AcceptResult TcpListener::acceptNow(std::unique_ptr<TcpStream>& out) {
    if (socket_ < 0) throw StreamError("Couldn't accept a connection: not listening");
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int s = ::accept4(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&sa), &len,
                      SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) {
        out = std::make_unique<TcpStream>(static_cast<std::intptr_t>(s), sa.sin_addr.s_addr, ntohs(sa.sin_port));
        return AcceptResult::Accepted;
    }
    switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // These failures are transient or belong to one client that already went away: nothing to
        // accept now, the caller tries again later.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            return AcceptResult::NoneWaiting;
        // Running out of descriptors or memory is reported apart, so the caller can hold off
        // accepting instead of spinning.
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return AcceptResult::OutOfDescriptors;
        default:
            throw StreamError("Couldn't accept a connection: " + posix::errorText());
    }
}

}  // namespace svx
