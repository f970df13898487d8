#pragma once
// The SSDP socket: bound to the SSDP port on every address, joined to the
// SSDP group on the given addresses; it hears searches sent to the group
// and to this machine, answers by unicast and announces to the group from
// each address. Every raw socket call of the media server's SSDP is here.
//
// Threads: one thread at a time (the responder's while it runs, the control
// thread for the byebyes after it ended).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NetAddress.h"

namespace svx {

class SsdpSocket {
public:
    // Throws StreamError when the socket cannot be made or bound. Joining
    // the group fails quietly on an address without multicast.
    SsdpSocket(IpAddress group, int port, const std::vector<IpAddress>& joinOn);
    ~SsdpSocket();
    SsdpSocket(const SsdpSocket&) = delete;
    SsdpSocket& operator=(const SsdpSocket&) = delete;

    struct Datagram {
        std::string bytes;      // cut at 2 KiB
        IpAddress from = 0;     // the sender, network byte order
        int fromPort = 0;
        IpAddress to = 0;       // the address it was sent to (the group, or ours)
        IpAddress local = 0;    // the local address a reply to the sender leaves from
    };
    // Takes one waiting datagram without waiting; false when none waits.
    bool receive(Datagram& out);
    // Sends one datagram; false when the system refused it (nothing waits).
    bool sendTo(IpAddress to, int port, std::string_view bytes);
    // Sends one datagram to the group, leaving from `via`.
    bool sendToGroup(IpAddress via, std::string_view bytes);
    // For a Poller.
    std::intptr_t handle() const { return fd_; }

private:
    int fd_ = -1;
    IpAddress group_;
    int port_;
};

}  // namespace svx
