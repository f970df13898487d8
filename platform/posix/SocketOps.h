#pragma once
// Helpers shared by the POSIX socket sources; private to platform/posix/.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/NetAddress.h"

namespace svx::posix {

// The system's text for the current errno (strerror is not thread-safe).
inline std::string errorText(int err = errno) {
    char buf[256];
    // The GNU variant returns the text; the XSI one fills buf.
    auto result = strerror_r(err, buf, sizeof buf);
    if constexpr (std::is_same_v<decltype(result), char*>) {
        return result;
    } else {
        return result == 0 ? buf : "Error " + std::to_string(err);
    }
}

// The option a listening socket sets before bind(): lets a restarted node
// bind again while connections of the last run linger in TIME_WAIT. On
// Linux it does not let two listeners share a port, so the search for the
// first free port still skips a port in use.
struct SocketOption {
    int level;
    int name;
};
constexpr SocketOption listenerAddressOption() { return {SOL_SOCKET, SO_REUSEADDR}; }

inline sockaddr_in socketAddress(IpAddress address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return sa;
}

// poll() on one descriptor for at most ms (never negative); the revents,
// 0 on time-out or an interrupted wait.
inline short pollOne(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    return n > 0 ? p.revents : 0;
}

}  // namespace svx::posix
