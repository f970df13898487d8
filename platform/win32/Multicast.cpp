#include "platform/Multicast.h"

#include "platform/Error.h"
#include "platform/win32/SocketOps.h"

namespace svx {

void sendMulticast(IpAddress group, int port, int ttl, const char* data, std::size_t size) {
    SOCKET s = win32::newSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) throw StreamError("Couldn't create socket: " + win32::lastErrorText());
    win32::SocketGuard guard{s};
    DWORD hops = static_cast<DWORD>(ttl);
    if (ttl > 1 &&
        ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops), sizeof hops) != 0)
        throw StreamError("Couldn't set TTL");
    // Nodes on this machine hear us too (the system's default, made sure of).
    DWORD loop = 1;
    ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&loop), sizeof loop);
    sockaddr_in to = win32::socketAddress(group, port);
    // The socket does not block, but a fresh one always has room for one
    // small datagram.
    if (::sendto(s, data, static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        throw StreamError("Couldn't send datagram to " + ipToString(group) + ":" + std::to_string(port) +
                          ": " + win32::lastErrorText());
}

MulticastListener::MulticastListener(IpAddress group, int port, const std::vector<IpAddress>& interfaces) {
    SOCKET s = win32::newSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) throw StreamError("Couldn't create socket: " + win32::lastErrorText());
    win32::SocketGuard guard{s};
    // Unlike a listening TCP port, the discovery port is shared on purpose:
    // every node on the machine receives the group's datagrams.
    BOOL on = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        throw StreamError("Can't reuse local address");
    sockaddr_in sa = win32::socketAddress(htonl(INADDR_ANY), port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw StreamError("Couldn't bind address");
    for (IpAddress local : interfaces) {
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = group;
        mreq.imr_interface.s_addr = local;
        ::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq),
                     sizeof mreq);  // an interface may lack multicast
    }
    guard.s = INVALID_SOCKET;
    socket_ = win32::handleOf(s);
}

MulticastListener::~MulticastListener() { ::closesocket(win32::socketOf(socket_)); }

bool MulticastListener::poll(int timeoutMs) {
    return win32::pollOne(win32::socketOf(socket_), POLLRDNORM, timeoutMs) != 0;
}

std::size_t MulticastListener::receive(char* buf, std::size_t capacity, IpAddress& from) {
    sockaddr_in sa{};
    int len = sizeof sa;
    from = 0;
    int k = ::recvfrom(win32::socketOf(socket_), buf, static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(&sa), &len);
    if (k < 0) {
        int err = ::WSAGetLastError();
        switch (err) {
            // A datagram longer than capacity: Winsock fills the buffer, drops
            // the rest and says so; the cut datagram is what the contract asks for.
            case WSAEMSGSIZE:
                from = sa.sin_addr.s_addr;
                return capacity;
            // Nothing waiting, or the report of an earlier unreachable
            // destination that Windows attaches to UDP sockets: no datagram.
            case WSAEWOULDBLOCK:
            case WSAEINTR:
            case WSAECONNRESET:
                return 0;
            default:
                throw StreamError("Couldn't receive datagram: " + win32::errorText(err));
        }
    }
    from = sa.sin_addr.s_addr;
    return static_cast<std::size_t>(k);
}

}  // namespace svx
