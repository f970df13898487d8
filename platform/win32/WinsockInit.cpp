#include <windows.h>

#include "platform/Error.h"
#include "platform/win32/SocketOps.h"

namespace svx::win32 {

namespace {

struct Winsock {
    Winsock() {
        WSADATA data;
        int err = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (err != 0) throw StreamError("Couldn't start Winsock: " + errorText(err));
    }
    // No WSACleanup: in a DLL it would run at unload under the loader lock,
    // and the system releases Winsock with the process anyway.
};

// Texts of the POSIX build for the errors every peer meets.
const char* commonText(int err) {
    switch (err) {
        case WSAECONNREFUSED: return "Connection refused";
        case WSAECONNRESET: return "Connection reset by peer";
        case WSAECONNABORTED: return "Software caused connection abort";
        case WSAETIMEDOUT: return "Connection timed out";
        case WSAEHOSTUNREACH: return "No route to host";
        case WSAENETUNREACH: return "Network is unreachable";
        case WSAEADDRINUSE: return "Address already in use";
        case WSAEADDRNOTAVAIL: return "Cannot assign requested address";
        default: return nullptr;
    }
}

}  // namespace

void ensureWinsock() {
    // A throwing initialiser leaves the static unset, so the next call tries again.
    static Winsock winsock;
}

bool winsockReady() noexcept {
    try {
        ensureWinsock();
        return true;
    } catch (...) {
        return false;
    }
}

std::string errorText(int err) {
    if (const char* text = commonText(err)) return text;
    char buf[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(err), 0, buf, sizeof buf, nullptr);
    // The system's texts end in a full stop and a line end; log lines add their own.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
        --n;
    if (n == 0) return "Error " + std::to_string(err);
    return std::string(buf, n);
}

void prepareSocket(SOCKET s) {
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

SOCKET newSocket(int type, int protocol) {
    ensureWinsock();
    SOCKET s = ::socket(AF_INET, type, protocol);
    if (s != INVALID_SOCKET) prepareSocket(s);
    return s;
}

short pollOne(SOCKET s, short events, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    int n = ::WSAPoll(&p, 1, ms < 0 ? 0 : ms);
    return n > 0 ? p.revents : 0;
}

}  // namespace svx::win32
