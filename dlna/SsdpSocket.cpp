/*
 * Owns one non-blocking IPv4 UDP socket, bound to the SSDP port on every local address and joined
 * to the group on each given address. receive uses recvmsg with IP_PKTINFO to learn both the
 * address a datagram was sent to and the local address a reply leaves from. sendToGroup picks the
 * outgoing interface on each call, then sends as sendTo does. Addresses stay in network byte order
 * throughout, and only ports are converted.
 */
#include "dlna/SsdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace svx {

namespace {

sockaddr_in socketAddress(IpAddress address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The address is already in network byte order; only the port is converted.
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return sa;
}

constexpr std::size_t MAX_DATAGRAM = 2048;
// Announcements reach the next router at most, as SSDP asks.
constexpr int SSDP_TTL = 2;

}  // namespace

SsdpSocket::SsdpSocket(IpAddress group, int port, const std::vector<IpAddress>& joinOn) : group_(group), port_(port) {
    // Non-blocking, so receive returns at once when nothing waits; close-on-exec keeps the socket
    // out of child processes.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw StreamError(std::string("Couldn't create the SSDP socket: ") + std::strerror(errno));
    // The same flag also turns on IP_PKTINFO, which attaches to each received datagram the
    // destination and local addresses that receive reads.
    int one = 1;
    // Other SSDP programs on this machine share the port.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // Room for a burst of searches, so that a flood from one address loses
    // fewer of the others' (the system caps it at its own maximum).
    int buffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in sa = socketAddress(htonl(INADDR_ANY), port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // errno is saved first, because close could change it.
        const int err = errno;
        ::close(fd);
        throw StreamError("Couldn't bind the SSDP port " + std::to_string(port) + ": " + std::strerror(err));
    }
    int ttl = SSDP_TTL;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    unsigned char loop = 1;  // control points on this machine hear us too
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    // A failed join is not reported, and the socket still hears unicast searches on that address.
    for (IpAddress local : joinOn) {
        ip_mreq mreq{};
        mreq.imr_multiaddr.s_addr = group;
        mreq.imr_interface.s_addr = local;
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
    }
    // fd_ is set only after every step that can throw, and on the bind failure the descriptor is
    // closed.
    fd_ = fd;
}

SsdpSocket::~SsdpSocket() { ::close(fd_); }

bool SsdpSocket::receive(Datagram& out) {
    char buf[MAX_DATAGRAM];
    // Room for the IP_PKTINFO control message, aligned for cmsghdr.
    alignas(cmsghdr) char control[256];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    // Retries on a signal; EAGAIN from the non-blocking socket means no datagram waits.
    do {
        n = ::recvmsg(fd_, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // A datagram longer than 2048 bytes arrives cut to 2048.
    out.bytes.assign(buf, static_cast<std::size_t>(n));
    out.from = from.sin_addr.s_addr;
    out.fromPort = ntohs(from.sin_port);
    // to and local stay 0 when no pktinfo message came with the datagram.
    out.to = 0;
    out.local = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            out.to = info.ipi_addr.s_addr;
            out.local = info.ipi_spec_dst.s_addr;
        }
    }
    return true;
}

bool SsdpSocket::sendTo(IpAddress to, int port, std::string_view bytes) {
    sockaddr_in sa = socketAddress(to, port);
    // A partial send counts as a failure; MSG_NOSIGNAL keeps the send from raising a signal.
    return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(bytes.size());
}

bool SsdpSocket::sendToGroup(IpAddress via, std::string_view bytes) {
    in_addr iface{};
    iface.s_addr = via;
    // The interface is set on every call because one socket sends for every address; if setting it
    // fails, nothing is sent.
    if (::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) return false;
    return sendTo(group_, port_, bytes);
}

}  // namespace svx
