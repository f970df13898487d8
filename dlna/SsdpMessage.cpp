/*
 * Parses SSDP M-SEARCH datagrams into a search target and an optional, capped MX, chooses which of
 * the device's targets answer a given ST, and builds the answer and NOTIFY texts from a target and
 * an advert. takeLine walks the datagram as a shrinking view, so no header is copied until it is
 * kept. splitVersion lets ssdpMatches answer a request for a lower urn version. common and ids
 * supply the header lines that answers and announcements share, and httpDate formats the DATE an
 * answer carries. No state is kept between calls.
 */
#include "dlna/SsdpMessage.h"

#include <cstdio>
#include <ctime>

namespace svx {

namespace {

// Folds only ASCII A–Z, so header names such as "st" or "Man" match; every other byte compares as
// it is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Takes the next line off `rest` (without its CR LF or LF); false at the end.
bool takeLine(std::string_view& rest, std::string_view& line, bool& terminated) {
    // An empty rest means the previous call took the last line, so a datagram ending in LF yields
    // no extra empty line.
    if (rest.empty()) return false;
    std::size_t lf = rest.find('\n');
    // terminated tells the caller whether the line had its LF; parseSsdpSearch requires one on the
    // request line.
    terminated = lf != std::string_view::npos;
    line = terminated ? rest.substr(0, lf) : rest;
    rest.remove_prefix(terminated ? lf + 1 : rest.size());
    // Only a single CR just before the LF is removed; a CR anywhere else stays in the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

// Splits "urn:DOMAIN:device:TYPE:V" into its part before the version and
// the version; false when it does not end in ":" and a number.
bool splitVersion(std::string_view type, std::string_view& stem, unsigned long& version) {
    std::size_t colon = type.rfind(':');
    // The size test limits the version to at most five digits, so the sum below stays small; a
    // missing colon or a trailing colon with no digits fails.
    if (colon == std::string_view::npos || colon + 1 == type.size() || type.size() - colon > 6) return false;
    version = 0;
    for (char c : type.substr(colon + 1)) {
        if (c < '0' || c > '9') return false;
        version = version * 10 + static_cast<unsigned long>(c - '0');
    }
    // The stem keeps its trailing colon, and a version of 0 is refused.
    stem = type.substr(0, colon + 1);
    return version > 0;
}

std::string common(const SsdpAdvert& a) {
    std::string s;
    s += "CACHE-CONTROL: max-age=" + std::to_string(a.maxAge) + "\r\n";
    s += "LOCATION: " + a.location + "\r\n";
    s += "SERVER: " + a.server + "\r\n";
    return s;
}

std::string ids(const SsdpAdvert& a) {
    return "BOOTID.UPNP.ORG: " + std::to_string(a.bootId) + "\r\nCONFIGID.UPNP.ORG: " + std::to_string(a.configId) +
           "\r\n";
}

}  // namespace

std::optional<SsdpSearch> parseSsdpSearch(std::string_view datagram) {
    std::string_view rest = datagram, line;
    bool terminated = false;
    // The request line must match exactly, in case and spacing, and must end in LF; a datagram
    // that is only this line with no LF is refused.
    if (!takeLine(rest, line, terminated) || !terminated || line != "M-SEARCH * HTTP/1.1") return std::nullopt;
    SsdpSearch search;
    bool haveSt = false, haveMan = false, haveMx = false;
    while (takeLine(rest, line, terminated)) {
        // The blank line ends the head; a body after it is not read.
        if (line.empty()) break;
        std::size_t colon = line.find(':');
        // A line with no colon, or with an empty name, makes the whole datagram invalid, not just
        // that header.
        if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!isTokenChar(c)) return std::nullopt;  // also a folded line or a space before the colon
        // Only leading and trailing spaces and tabs go; inner spaces stay in the value.
        std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "ST")) {
            if (haveSt || value.empty()) return std::nullopt;
            haveSt = true;
            search.st = std::string(value);
        } else if (equalsIgnoringCase(name, "MAN")) {
            // MAN must be exactly the quoted token, including its case.
            if (haveMan || value != "\"ssdp:discover\"") return std::nullopt;
            haveMan = true;
        } else if (equalsIgnoringCase(name, "MX")) {
            if (haveMx || value.empty()) return std::nullopt;
            haveMx = true;
            int mx = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return std::nullopt;
                // Example: MX "12" gives 1 and then 12, which is past the cap, so later digits add
                // nothing and the result is 5. "0003" gives 3, because leading zeros keep mx at 0.
                if (mx < SSDP_MAX_MX) mx = mx * 10 + (c - '0');  // stops growing once past the cap
            }
            search.mx = mx < SSDP_MAX_MX ? mx : SSDP_MAX_MX;
        }
    }
    // MX is optional here, and whether its absence matters is left to the caller; unknown headers
    // such as HOST are skipped.
    if (!haveSt || !haveMan) return std::nullopt;
    return search;
}

std::vector<SsdpTarget> ssdpTargets(const SsdpIdentity& id) {
    const std::string udn = "uuid:" + id.uuid;
    std::vector<SsdpTarget> out;
    // Root device first, then the UUID, whose USN is the UDN alone, then the device type and the
    // services.
    out.push_back({"upnp:rootdevice", udn + "::upnp:rootdevice"});
    out.push_back({udn, udn});
    out.push_back({id.deviceType, udn + "::" + id.deviceType});
    for (const std::string& s : id.serviceTypes) out.push_back({s, udn + "::" + s});
    return out;
}

std::vector<SsdpTarget> ssdpMatches(const SsdpIdentity& id, std::string_view st) {
    std::vector<SsdpTarget> all = ssdpTargets(id);
    if (st == "ssdp:all") return all;
    const std::string udn = "uuid:" + id.uuid;
    for (const SsdpTarget& t : all) {
        // An exact match returns at once with that single target, so upnp:rootdevice and the UUID
        // never reach the version test.
        if (t.nt == st) return {t};
        std::string_view askedStem, ownStem;
        unsigned long asked = 0, own = 0;
        // Example: the device type ends in MediaServer:2 and ST ends in MediaServer:1; the stems
        // are equal and 1 <= 2, so the answer carries ST and a USN with version 1. ST
        // MediaServer:3 matches nothing. Only urn targets are compared by version.
        if (t.nt.rfind("urn:", 0) == 0 && splitVersion(st, askedStem, asked) && splitVersion(t.nt, ownStem, own) &&
            askedStem == ownStem && asked <= own)
            return {SsdpTarget{std::string(st), udn + "::" + std::string(st)}};
    }
    return {};
}

std::string ssdpSearchAnswer(const SsdpTarget& t, const SsdpAdvert& a, const std::string& date) {
    // The final CR LF makes the blank line that ends the head.
    return "HTTP/1.1 200 OK\r\n" + common(a) + "DATE: " + date + "\r\nEXT:\r\nST: " + t.nt + "\r\nUSN: " + t.usn +
           "\r\n" + ids(a) + "\r\n";
}

std::string ssdpAlive(const SsdpTarget& t, const SsdpAdvert& a) {
    return std::string("NOTIFY * HTTP/1.1\r\nHOST: ") + SSDP_GROUP_TEXT + ":1900\r\n" + common(a) + "NT: " + t.nt +
           "\r\nNTS: ssdp:alive\r\nUSN: " + t.usn + "\r\n" + ids(a) + "\r\n";
}

std::string ssdpByebye(const SsdpTarget& t, const SsdpAdvert& a) {
    // A byebye carries no CACHE-CONTROL, LOCATION or SERVER, only the target and the boot and
    // config ids.
    return std::string("NOTIFY * HTTP/1.1\r\nHOST: ") + SSDP_GROUP_TEXT + ":1900\r\nNT: " + t.nt +
           "\r\nNTS: ssdp:byebye\r\nUSN: " + t.usn + "\r\n" + ids(a) + "\r\n";
}

std::string httpDate(std::int64_t secondsSince1970) {
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    // gmtime_r gives UTC, the zone HTTP dates are written in; for example, 784111777 formats as
    // "Sun, 06 Nov 1994 08:49:37 GMT".
    gmtime_r(&t, &tm);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace svx
