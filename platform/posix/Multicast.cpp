/*
 * Sends single IPv4 multicast datagrams and listens for them on a port. sendMulticast opens a
 * socket for each datagram, and FdGuard closes it on every path out. MulticastListener binds a
 * non-blocking socket to every local address at the port and joins the group on each given
 * interface. It keeps the descriptor until it is destroyed. poll() waits for a datagram, and
 * receive() then takes one without blocking.
 */
#include "platform/Multicast.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Error.h"
#include "platform/posix/SocketOps.h"

namespace svx {

namespace {
// Closes a descriptor on every way out of a scope.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

void sendMulticast(IpAddress group, int port, int ttl, const char* data, std::size_t size) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw StreamError("Couldn't create socket: " + posix::errorText());
    FdGuard guard{fd};
    // A ttl of 1 or less keeps the system default of one hop, so the option is set only above it.
    if (ttl > 1 && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        throw StreamError("Couldn't set TTL");
    // Nodes on this machine hear us too (the system's default, made sure of).
    unsigned char loop = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in to = posix::socketAddress(group, port);
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; the failure is thrown as StreamError
    // instead.
    if (::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        throw StreamError("Couldn't send datagram to " + ipToString(group) + ":" + std::to_string(port) +
                          ": " + posix::errorText());
}

MulticastListener::MulticastListener(IpAddress group, int port, const std::vector<IpAddress>& interfaces) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw StreamError("Couldn't create socket: " + posix::errorText());
    FdGuard guard{fd};
    int one = 1;
    // SO_REUSEADDR lets several listeners on this machine bind the same group port.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        throw StreamError("Can't reuse local address");
    sockaddr_in sa = posix::socketAddress(htonl(INADDR_ANY), port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw StreamError("Couldn't bind address");
    for (IpAddress local : interfaces) {
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = group;
        mreq.imr_interface.s_addr = local;
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq,
                     sizeof mreq);  // an interface may lack multicast
    }
    // The listener takes the descriptor only once every step has succeeded; a throw before this
    // lets the guard close it.
    guard.fd = -1;
    socket_ = fd;
}

MulticastListener::~MulticastListener() { ::close(static_cast<int>(socket_)); }

bool MulticastListener::poll(int timeoutMs) {
    return posix::pollOne(static_cast<int>(socket_), POLLIN, timeoutMs) != 0;
}

std::size_t MulticastListener::receive(char* buf, std::size_t capacity, IpAddress& from) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // A datagram longer than capacity is cut; the rest of it is dropped.
    ssize_t k;
    do {
        k = ::recvfrom(static_cast<int>(socket_), buf, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (k < 0 && errno == EINTR);
    if (k < 0) {
        // With nothing waiting on the non-blocking socket, the result is 0 bytes and from is set
        // to 0. An empty datagram also returns 0, but with its sender's address.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            from = 0;
            return 0;
        }
        throw StreamError("Couldn't receive datagram: " + posix::errorText());
    }
    from = sa.sin_addr.s_addr;
    return static_cast<std::size_t>(k);
}

}  // namespace svx
