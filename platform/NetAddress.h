#pragma once
// IPv4 addresses as 32-bit values in network byte order, and name lookups.
#include <cstdint>
#include <string>
#include <vector>

namespace svx {

using IpAddress = std::uint32_t;  // network byte order
inline constexpr IpAddress IP_NONE = 0xFFFFFFFFu;  // 255.255.255.255: "no address"

// Dotted text first, else a host-name lookup; IP_NONE when neither works.
IpAddress resolveHost(const std::string& name);
// Four decimal numbers joined by dots.
std::string ipToString(IpAddress address);
// The official (canonical) name a lookup of `name` returns; "" on failure.
std::string canonicalHostName(const std::string& name);
// The host name a reverse lookup of `address` finds; "" when there is none.
std::string reverseLookupName(IpAddress address);

// Every IPv4 address a lookup of `name` returns, in order; empty on failure.
std::vector<IpAddress> hostAddresses(const std::string& name);
// The local host name (at most 255 bytes); "" on failure.
std::string localHostName();
// The IPv4 addresses of the machine's interfaces that are up, loopback
// included; empty when they cannot be listed.
std::vector<IpAddress> interfaceAddresses();
// 127.0.0.1
IpAddress loopbackAddress();

}  // namespace svx
