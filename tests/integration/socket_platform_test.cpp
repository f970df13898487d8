// What the socket backend of each target chooses where the system cannot
// show the difference, and proof that a suite's sockets live in the sandbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NetAddress.h"
#include "support/TestKit.h"

#ifdef _WIN32
#include "platform/win32/SocketOps.h"
namespace backend = svx::win32;
#else
#include <unistd.h>

#include <cerrno>

#include "platform/posix/SocketOps.h"
namespace backend = svx::posix;
#endif

namespace svx {
namespace {

// Wine lets two listeners share a port with either option, so only the
// choice itself can be checked there.
TEST(ListenerAddressOption, NeverLetsASecondListenerShareThePort) {
    constexpr auto option = backend::listenerAddressOption();
    EXPECT_EQ(option.level, SOL_SOCKET);
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let the port search take a port in use.
    EXPECT_EQ(option.name, SO_EXCLUSIVEADDRUSE);
    EXPECT_NE(option.name, SO_REUSEADDR);
#else
    // Linux's SO_REUSEADDR only allows binding past TIME_WAIT connections.
    EXPECT_EQ(option.name, SO_REUSEADDR);
#endif
}

// True when a UDP socket can be aimed at `address`. Aiming a UDP socket only
// picks a route: nothing is sent, so this is safe to ask anywhere.
bool routeExists(const std::string& address) {
    sockaddr_in to = backend::socketAddress(resolveHost(address), 9);
#ifdef _WIN32
    backend::ensureWinsock();
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::closesocket(s);
#else
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(s);
#endif
    return ok;
}

// Under Wine the sockets belong to the wineserver: these fail when it runs
// outside the namespace, which the program itself could not otherwise tell.
TEST(Sandbox, SocketsSeeOnlyLoopback) {
    REQUIRE_ISOLATED();
    EXPECT_EQ(interfaceAddresses(), std::vector<IpAddress>{loopbackAddress()});
    EXPECT_TRUE(routeExists("127.0.0.1"));
    EXPECT_TRUE(routeExists("224.0.1.20")) << "multicast is routed to loopback";
    // TEST-NET-1 and a public address: no route out of the sandbox.
    EXPECT_FALSE(routeExists("192.0.2.1"));
    EXPECT_FALSE(routeExists("8.8.8.8"));
}

}  // namespace
}  // namespace svx
