/*
 * Resolves IPv4 host names and addresses and lists the machine's own addresses, through
 * getaddrinfo, getnameinfo and getifaddrs. Addresses stay in network byte order, as they are in
 * sockaddr_in. A failure gives IP_NONE, an empty string or an empty list rather than an exception.
 * AddrInfoList frees each addrinfo list when it goes out of scope.
 */
#include "platform/NetAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace svx {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// IPv4 stream results only, so each address comes once. getaddrinfo is
// thread-safe, unlike the old host-entry calls.
AddrInfoList lookUp(const std::string& name, int flags) {
    // An empty name looks nothing up and yields an empty list.
    if (name.empty()) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    // Any lookup failure gives a null list, which the callers treat as no result.
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return nullptr;
    return AddrInfoList(list);
}

IpAddress addressOf(const addrinfo* ai) {
    return reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
}

}  // namespace

IpAddress resolveHost(const std::string& name) {
    in_addr a{};
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) return a.s_addr;
    auto list = lookUp(name, 0);
    for (auto* ai = list.get(); ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET) return addressOf(ai);
    return IP_NONE;
}

std::string ipToString(IpAddress address) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::string canonicalHostName(const std::string& name) {
    auto list = lookUp(name, AI_CANONNAME);
    // getaddrinfo sets the canonical name only on the first result, and only when AI_CANONNAME was
    // asked for.
    if (!list || !list->ai_canonname) return "";
    return list->ai_canonname;
}

std::string reverseLookupName(IpAddress address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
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
    char buf[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays terminated even when
    // gethostname truncates it without a terminator.
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::vector<IpAddress> interfaceAddresses() {
    std::vector<IpAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Only interfaces that are up and carry an IPv4 address count; entries without an address
        // are skipped.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP)) continue;
        out.push_back(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return out;
}

IpAddress loopbackAddress() { return htonl(INADDR_LOOPBACK); }

}  // namespace svx
