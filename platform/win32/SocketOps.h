#pragma once
// Helpers shared by the Winsock sources; private to platform/win32/.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>

#include "platform/NetAddress.h"

namespace svx::win32 {

// Starts Winsock on the first call from any thread; later calls cost a
// check of a function-local static. Called before every socket call, never
// from DllMain (WSAStartup may load DLLs, which the loader lock forbids).
// Throws StreamError when Winsock cannot start.
void ensureWinsock();
// The same for the calls that report failure by their result: false when
// Winsock cannot start.
bool winsockReady() noexcept;

// The text for a Winsock or system error code: the connection errors a peer
// meets every day read as on the POSIX build, so log lines are the same on
// both targets; others come from FormatMessageA, or "Error N".
std::string errorText(int err);
inline std::string lastErrorText() { return errorText(::WSAGetLastError()); }

// The option a listening socket sets before bind(). SO_REUSEADDR would let
// a second listener take a port that is in use, so the search for the first
// free port from 9005 would pick a taken one; SO_EXCLUSIVEADDRUSE makes
// bind() fail there instead.
struct SocketOption {
    int level;
    int name;
};
constexpr SocketOption listenerAddressOption() { return {SOL_SOCKET, SO_EXCLUSIVEADDRUSE}; }

inline SOCKET socketOf(std::intptr_t s) { return static_cast<SOCKET>(s); }
inline std::intptr_t handleOf(SOCKET s) { return static_cast<std::intptr_t>(s); }

inline sockaddr_in socketAddress(IpAddress address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<u_short>(port));
    return sa;
}

// Makes a socket non-blocking (every wait goes through a poll) and keeps it
// out of child processes.
void prepareSocket(SOCKET s);

// A new socket of `type` prepared as above; INVALID_SOCKET on failure, with
// the error in WSAGetLastError().
SOCKET newSocket(int type, int protocol);

// WSAPoll on one socket for at most ms (never negative); the revents, 0 on
// time-out or failure.
short pollOne(SOCKET s, short events, int ms);

// Closes a socket on every way out of a scope.
struct SocketGuard {
    SOCKET s;
    ~SocketGuard() {
        if (s != INVALID_SOCKET) ::closesocket(s);
    }
};

}  // namespace svx::win32
