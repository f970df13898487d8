/*
 * IPv4 name and address helpers built on Winsock: name resolution, dotted formatting, canonical
 * and reverse names, the local host name and the addresses of live interfaces. Lookups go through
 * lookUp, which returns an owning addrinfo list that AddrInfoFree releases with freeaddrinfo on
 * every way out. Entry points that need Winsock check winsockReady and return an empty result
 * (IP_NONE, "" or an empty vector) instead of throwing when it cannot start. IpAddress values are
 * kept exactly as s_addr holds them, in network byte order.
 */
#include "platform/NetAddress.h"

// winsock2.h (through SocketOps.h) must come before iphlpapi.h.
#include "platform/win32/SocketOps.h"

#include <iphlpapi.h>

#include <memory>

namespace svx {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { ::freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// IPv4 stream results only, so each address comes once.
AddrInfoList lookUp(const std::string& name, int flags) {
    // A null list means "no addresses": callers loop over nothing or return "", so an empty name
    // or a failed lookup never throws.
    if (name.empty() || !win32::winsockReady()) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return nullptr;
    return AddrInfoList(list);
}

// Precondition: ai is an AF_INET entry, so ai_addr really is a sockaddr_in; the hints ask only for
// AF_INET and callers check ai_family again.
IpAddress addressOf(const addrinfo* ai) {
    return reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
}

}  // namespace

IpAddress resolveHost(const std::string& name) {
    if (!win32::winsockReady()) return IP_NONE;
    in_addr a{};
    if (::inet_pton(AF_INET, name.c_str(), &a) == 1) return a.s_addr;
    auto list = lookUp(name, 0);
    // The first IPv4 entry wins, in the order the resolver returned.
    for (auto* ai = list.get(); ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET) return addressOf(ai);
    return IP_NONE;
}

std::string ipToString(IpAddress address) {
    // Formatted here: inet_ntop would need Winsock started for a pure function.
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string canonicalHostName(const std::string& name) {
    auto list = lookUp(name, AI_CANONNAME);
    // getaddrinfo sets ai_canonname only on the first entry; a failed lookup or a missing name
    // gives "".
    if (!list || !list->ai_canonname) return "";
    return list->ai_canonname;
}

std::string reverseLookupName(IpAddress address) {
    if (!win32::winsockReady()) return "";
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    // NI_MAXHOST (1025) bytes, which is room for the longest name getnameinfo returns.
    char host[1025] = {};
    // NI_NAMEREQD: an address without a name gives "", not its dotted form.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return "";
    return host;
}

std::vector<IpAddress> hostAddresses(const std::string& name) {
    std::vector<IpAddress> out;
    auto list = lookUp(name, 0);
    for (auto* ai = list.get(); ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET) out.push_back(addressOf(ai));
    return out;
}

std::string localHostName() {
    if (!win32::winsockReady()) return "";
    char buf[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so buf stays terminated even if
    // the name fills the room.
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::vector<IpAddress> interfaceAddresses() {
    std::vector<IpAddress> out;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list grows between the size query and the call when an adapter
    // comes up; a few tries with the size the system asked for.
    ULONG size = 16 * 1024;
    std::unique_ptr<char[]> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW the call writes the needed size into size, and the next attempt
    // allocates that much. Still overflowing after four tries, or any other error, leaves rc
    // non-zero and yields an empty list.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf = std::make_unique<char[]>(size);
        rc = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &size);
    }
    if (rc != NO_ERROR) return out;
    for (auto* ad = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); ad; ad = ad->Next) {
        // Adapters that are down or disconnected still list addresses; only those that are up
        // count.
        if (ad->OperStatus != IfOperStatusUp) continue;
        for (auto* ua = ad->FirstUnicastAddress; ua; ua = ua->Next) {
            const sockaddr* sa = ua->Address.lpSockaddr;
            if (sa && sa->sa_family == AF_INET)
                out.push_back(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
        }
    }
    return out;
}

IpAddress loopbackAddress() { return htonl(INADDR_LOOPBACK); }

}  // namespace svx
