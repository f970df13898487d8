// The SSDP datagram parser, the choice of answers to a search, the
// messages written, and the per-source limit of answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dlna/SsdpMessage.h"
#include "dlna/SsdpRateLimit.h"

using namespace svx;

namespace {

// The order of the service types here is the order in which an "ssdp:all" search is answered.
SsdpIdentity identity() {
    return {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "urn:schemas-upnp-org:device:MediaServer:1",
            {"urn:schemas-upnp-org:service:ContentDirectory:1", "urn:schemas-upnp-org:service:ConnectionManager:1"}};
}

// Appends the blank line that ends the headers, so every header passed in must already end in
// CRLF.
std::string search(const std::string& headers) { return "M-SEARCH * HTTP/1.1\r\n" + headers + "\r\n"; }

}  // namespace

TEST(SsdpParse, ReadsOrRefuses) {
    struct Case {
        const char* what;
        std::string datagram;
        bool accepted;
        std::string st;
        int mx;  // -1: no MX
    };
    // MAN must carry the quoted "ssdp:discover", which the "MAN unquoted" case below relies on.
    const std::string man = "MAN: \"ssdp:discover\"\r\n";
    // Header names match in any case, bare LF is accepted, and values are trimmed. MX is capped at
    // 5 and saturates instead of overflowing. Duplicate ST or MX, folded lines, lines without a
    // colon, and a space before the colon are refused. The method must be upper case.
    const std::vector<Case> cases = {
        {"a plain search", search("HOST: 239.255.255.250:1900\r\n" + man + "MX: 3\r\nST: ssdp:all\r\n"), true,
         "ssdp:all", 3},
        {"names in any case, LF only, spaces", "M-SEARCH * HTTP/1.1\nst:   upnp:rootdevice  \nman:\"ssdp:discover\"\nmx:1\n\n",
         true, "upnp:rootdevice", 1},
        {"no final blank line", "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: ssdp:all\r\nMX: 2", true,
         "ssdp:all", 2},
        {"MX above the cap is the cap", search(man + "MX: 120\r\nST: ssdp:all\r\n"), true, "ssdp:all", 5},
        {"a huge MX does not overflow", search(man + "MX: 99999999999999999999999\r\nST: ssdp:all\r\n"), true,
         "ssdp:all", 5},
        {"MX 0 answers at once", search(man + "MX: 0\r\nST: ssdp:all\r\n"), true, "ssdp:all", 0},
        {"a unicast search without MX", search(man + "ST: ssdp:all\r\n"), true, "ssdp:all", -1},
        {"headers after the blank line are not read", search(man + "ST: ssdp:all\r\n") + "ST: again\r\n", true,
         "ssdp:all", -1},
        {"a NOTIFY", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n\r\n", false, "", -1},
        {"an answer", "HTTP/1.1 200 OK\r\nST: ssdp:all\r\n\r\n", false, "", -1},
        {"lower-case method", "m-search * HTTP/1.1\r\n" + man + "ST: ssdp:all\r\n\r\n", false, "", -1},
        {"cut in the request line", "M-SEARCH * HTTP/1.1", false, "", -1},
        {"no ST", search(man + "MX: 1\r\n"), false, "", -1},
        {"empty ST", search(man + "ST:\r\n"), false, "", -1},
        {"two STs", search(man + "ST: ssdp:all\r\nST: upnp:rootdevice\r\n"), false, "", -1},
        {"no MAN", search("ST: ssdp:all\r\nMX: 1\r\n"), false, "", -1},
        {"MAN unquoted", search("MAN: ssdp:discover\r\nST: ssdp:all\r\n"), false, "", -1},
        {"MX not a number", search(man + "MX: 1.5\r\nST: ssdp:all\r\n"), false, "", -1},
        {"MX negative", search(man + "MX: -1\r\nST: ssdp:all\r\n"), false, "", -1},
        {"two MXs", search(man + "MX: 1\r\nMX: 2\r\nST: ssdp:all\r\n"), false, "", -1},
        {"a folded line", search(man + "ST: ssdp:all\r\n  more\r\n"), false, "", -1},
        {"a line without a colon", search(man + "ST: ssdp:all\r\nnonsense\r\n"), false, "", -1},
        {"a space before the colon", search(man + "ST : ssdp:all\r\n"), false, "", -1},
        {"empty", "", false, "", -1},
        {"NUL bytes", std::string("M-SEARCH * HTTP/1.1\r\n\0\0\0\r\n", 27), false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = parseSsdpSearch(c.datagram);
        // ASSERT stops the case here, so `st` and `mx` are read only from an accepted search.
        ASSERT_EQ(s.has_value(), c.accepted);
        if (!s) continue;
        EXPECT_EQ(s->st, c.st);
        EXPECT_EQ(s->mx.value_or(-1), c.mx);
    }
}

// `ssdpMatches` returns a target, with an NT and a USN, for each thing the search asks for.
// "ssdp:all" yields five: root device, UDN, device type, then each service.
TEST(SsdpAnswers, MatchTheTargetsAsked) {
    const SsdpIdentity id = identity();
    const std::string udn = "uuid:" + id.uuid;
    struct Case {
        std::string st;
        std::vector<std::string> nts;  // the ST of each answer, in order
    };
    // Only the exact types with version 1 are answered. A higher version, version 0, an empty
    // version, another device type, an unknown UUID, and a near miss of "ssdp:all" all give no
    // answer.
    const std::vector<Case> cases = {
        {"ssdp:all",
         {"upnp:rootdevice", udn, id.deviceType, id.serviceTypes[0], id.serviceTypes[1]}},
        {"upnp:rootdevice", {"upnp:rootdevice"}},
        {udn, {udn}},
        {"urn:schemas-upnp-org:device:MediaServer:1", {"urn:schemas-upnp-org:device:MediaServer:1"}},
        {"urn:schemas-upnp-org:service:ContentDirectory:1", {"urn:schemas-upnp-org:service:ContentDirectory:1"}},
        {"urn:schemas-upnp-org:service:ConnectionManager:1", {"urn:schemas-upnp-org:service:ConnectionManager:1"}},
        // A newer version than ours is not answered; nor another device or UUID.
        {"urn:schemas-upnp-org:device:MediaServer:2", {}},
        {"urn:schemas-upnp-org:service:ContentDirectory:3", {}},
        {"urn:schemas-upnp-org:device:MediaRenderer:1", {}},
        {"urn:schemas-upnp-org:device:MediaServer:", {}},
        {"urn:schemas-upnp-org:device:MediaServer:0", {}},
        {"uuid:00000000-0000-0000-0000-000000000000", {}},
        {"ssdp:allx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.st);
        const auto matches = ssdpMatches(id, c.st);
        ASSERT_EQ(matches.size(), c.nts.size());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].nt, c.nts[i]);
            // The USN names the device, and the type after it unless it is the UUID itself.
            EXPECT_EQ(matches[i].usn, matches[i].nt == udn ? udn : udn + "::" + matches[i].nt);
        }
    }
}

// `ssdpSearchAnswer` takes the target, the advert and the date text. The answer must start with
// the status line, contain each header line below, and end with a blank line.
TEST(SsdpAnswers, CarryWhatAControlPointNeeds) {
    const SsdpTarget t{"upnp:rootdevice", "uuid:x::upnp:rootdevice"};
    SsdpAdvert a;
    a.location = "http://192.168.1.5:9200/description.xml";
    a.server = "Linux/6.1 UPnP/1.1 SelvixVorov/0.67";
    a.maxAge = 1800;
    a.bootId = 7;
    const std::string answer = ssdpSearchAnswer(t, a, "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    for (const char* line : {"CACHE-CONTROL: max-age=1800\r\n", "LOCATION: http://192.168.1.5:9200/description.xml\r\n",
                             "EXT:\r\n", "ST: upnp:rootdevice\r\n", "USN: uuid:x::upnp:rootdevice\r\n",
                             "DATE: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "BOOTID.UPNP.ORG: 7\r\n"})
        EXPECT_NE(answer.find(line), std::string::npos) << line;
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");

    // The alive NOTIFY is addressed to the SSDP multicast group and carries LOCATION. The byebye
    // carries the USN but no LOCATION.
    const std::string alive = ssdpAlive(t, a);
    EXPECT_EQ(alive.rfind("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n", 0), 0u);
    EXPECT_NE(alive.find("NTS: ssdp:alive\r\n"), std::string::npos);
    EXPECT_NE(alive.find("NT: upnp:rootdevice\r\n"), std::string::npos);
    EXPECT_NE(alive.find("LOCATION: "), std::string::npos);

    const std::string bye = ssdpByebye(t, a);
    EXPECT_NE(bye.find("NTS: ssdp:byebye\r\n"), std::string::npos);
    EXPECT_NE(bye.find("USN: uuid:x::upnp:rootdevice\r\n"), std::string::npos);
    EXPECT_EQ(bye.find("LOCATION"), std::string::npos);
    // What we send, we read back as no search.
    EXPECT_FALSE(parseSsdpSearch(alive));
    EXPECT_FALSE(parseSsdpSearch(answer));
}

TEST(SsdpAnswers, DatesAreRfc1123) {
    // `httpDate` formats seconds since the epoch in GMT, and 0 gives the epoch itself.
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(SsdpRateLimit, AFloodCostsOnlyTheFlooder) {
    // The test bears out a burst of 20 answers, a refill of 10 per second, and room for 1024
    // sources. `take(source, ms, wanted)` returns how many answers are granted, never more than
    // wanted.
    SsdpRateLimit limit({10, 20, 1024});
    const IpAddress flooder = 0x0100007F, other = 0x0200007F;
    int granted = 0;
    // At time 0 the first four requests get 5 each, emptying the burst of 20. The remaining 996
    // get nothing.
    for (int i = 0; i < 1000; ++i) granted += limit.take(flooder, 0, 5);
    EXPECT_EQ(granted, 20);                  // the burst, then nothing
    EXPECT_EQ(limit.take(other, 0, 5), 5);   // another address is still answered
    EXPECT_EQ(limit.take(flooder, 500, 5), 5);  // half a second earns five
    EXPECT_EQ(limit.take(flooder, 500, 5), 0);
    // After 100 seconds the bucket has refilled only up to the burst, so 20 of the 100 asked are
    // granted.
    EXPECT_EQ(limit.take(flooder, 100000, 100), 20);  // never more than the burst
}

TEST(SsdpRateLimit, ManySourcesCannotGrowTheTable) {
    SsdpRateLimit limit({10, 20, 4});
    // Each of four sources empties its full burst, filling a table of four with busy sources.
    for (IpAddress a = 1; a <= 4; ++a) EXPECT_EQ(limit.take(a, 0, 20), 20);  // four busy sources
    // A new source is refused instead of evicting a busy one, so the table does not grow.
    EXPECT_EQ(limit.take(5, 0, 1), 0);  // the table is full of busy sources
    EXPECT_EQ(limit.sourcesKept(), 4u);
    // Two seconds later they are full again and forgotten: a new source gets its share.
    EXPECT_EQ(limit.take(5, 2000, 1), 1);
    EXPECT_LE(limit.sourcesKept(), 4u);
}
