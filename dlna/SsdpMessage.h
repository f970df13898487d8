#pragma once
// SSDP datagrams: reading an M-SEARCH, choosing what answers it, and
// writing the answers and the announcements (NOTIFY ssdp:alive and
// ssdp:byebye). Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svx {

inline constexpr int SSDP_PORT = 1900;
inline constexpr const char* SSDP_GROUP_TEXT = "239.255.255.250";
// The longest spread of answers over MX, in seconds: a larger MX is read as this.
inline constexpr int SSDP_MAX_MX = 5;

// A search as read from the datagram.
struct SsdpSearch {
    std::string st;          // the search target
    std::optional<int> mx;   // seconds, capped at SSDP_MAX_MX; absent without an MX line
};

// Reads an M-SEARCH datagram: "M-SEARCH * HTTP/1.1", MAN "ssdp:discover"
// (quoted), one non-empty ST, at most one MX of decimal digits. nullopt for
// anything else: another method, a malformed or repeated header, a
// datagram cut in its head. Never reads past `datagram`.
std::optional<SsdpSearch> parseSsdpSearch(std::string_view datagram);

// What the device is, for SSDP.
struct SsdpIdentity {
    std::string uuid;                       // without "uuid:"
    std::string deviceType;                 // "urn:schemas-upnp-org:device:MediaServer:1"
    std::vector<std::string> serviceTypes;  // "urn:schemas-upnp-org:service:ContentDirectory:1", ...
};

// One thing announced or answered: its NT (or ST) and its USN.
struct SsdpTarget {
    std::string nt;
    std::string usn;
};

// Every target the device announces: upnp:rootdevice, its UUID, its device
// type, then each service type.
std::vector<SsdpTarget> ssdpTargets(const SsdpIdentity& id);

// The targets that answer a search for `st`: all of them for ssdp:all, else
// the one it names. A type asked for in a version at most the device's is
// answered with the version asked for; a higher version gets nothing.
std::vector<SsdpTarget> ssdpMatches(const SsdpIdentity& id, std::string_view st);

// What every answer and announcement carries besides its target.
struct SsdpAdvert {
    std::string location;  // the description's URL, reachable by whoever reads it
    std::string server;    // "OS/version UPnP/1.1 product/version"
    int maxAge = 1800;     // seconds
    std::uint32_t bootId = 1;
    std::uint32_t configId = 1;
};

// The unicast answer to a search ("HTTP/1.1 200 OK"); `date` is the RFC 1123
// date of now.
std::string ssdpSearchAnswer(const SsdpTarget& target, const SsdpAdvert& advert, const std::string& date);
// NOTIFY with NTS ssdp:alive.
std::string ssdpAlive(const SsdpTarget& target, const SsdpAdvert& advert);
// NOTIFY with NTS ssdp:byebye.
std::string ssdpByebye(const SsdpTarget& target, const SsdpAdvert& advert);

// The RFC 1123 date of `secondsSince1970` ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string httpDate(std::int64_t secondsSince1970);

}  // namespace svx
