#include "client/DiscoveryDatagram.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace svx {

IpAddress discoveryGroup() {
    static const IpAddress group = resolveHost(DISCOVERY_GROUP);
    return group;
}

std::string formatDatagram(char kind, int port) {
    char buf[32] = {};
    std::snprintf(buf, sizeof buf, "%c%d", kind, port);
    // A port never needs more than five digits; the fixed size is what peers read.
    return std::string(buf, DATAGRAM_SIZE);
}

std::optional<DatagramNotice> readDatagram(const Datagram& datagram) {
    if (datagram.bytes.empty()) return std::nullopt;
    // c_str() ends the text at the first NUL, as the sender's padding does.
    // strtol saturates instead of overflowing on a long run of digits.
    long port = std::strtol(datagram.bytes.c_str() + 1, nullptr, 10);
    if (port < 1 || port > 65535) return std::nullopt;
    return DatagramNotice{datagram.bytes[0], static_cast<int>(port)};
}

bool receiveDatagram(MulticastListener& listener, Datagram& out) {
    char buf[DATAGRAM_RECEIVE_LIMIT];
    IpAddress from = 0;
    std::size_t n = listener.receive(buf, sizeof buf, from);
    if (n == 0 && from == 0) return false;
    out.bytes.assign(buf, n);
    out.from = from;
    return true;
}

}  // namespace svx
