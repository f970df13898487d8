// The GENA subscription table: new, renewed and ended subscriptions, the
// checks of their headers and callbacks, the bounds, expiry and SEQ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dlna/EventNotifier.h"
#include "dlna/EventSubscriptions.h"

using namespace svx;

namespace {

// PEER and OTHER must differ so that one peer's callback and share cannot stand in for the
// other's.
const IpAddress PEER = 0x0A01A8C0;   // 192.168.1.10
const IpAddress OTHER = 0x0B01A8C0;  // 192.168.1.11
const std::string CDS = "/event/ContentDirectory";

// Table must stay where it was built. The SID generator captures this, so a copy's generator would
// still count on the original's serial.
struct Table {
    // Incremented before use, so the first SID is "sid-1"; the tests expect the answer to carry it
    // as "uuid:sid-1".
    int serial = 0;
    // By the expectations below, these limits allow 4 subscriptions in all and 2 per peer, and
    // clamp granted times to 10..1800 seconds.
    EventSubscriptions subs{{CDS, "/event/ConnectionManager"}, SubscriptionLimits{4, 2, 10, 1800},
                            [this] { return "sid-" + std::to_string(++serial); }};
};

// A well-formed new subscription: SUBSCRIBE with a callback at the peer's own address, NT
// upnp:event, 300 seconds and no SID. Other tests change one field of it at a time.
EventRequest subscribe(IpAddress peer = PEER, std::string callback = "<http://192.168.1.10:4000/cb>") {
    EventRequest r;
    r.method = "SUBSCRIBE";
    r.path = CDS;
    r.callback = std::move(callback);
    r.nt = "upnp:event";
    r.timeout = "Second-300";
    r.peer = peer;
    return r;
}

// Exact-name linear search. A missing header and an empty value both come back as "".
std::string header(const EventAnswer& a, const std::string& name) {
    for (const auto& [n, v] : a.headers)
        if (n == name) return v;
    return "";
}

}  // namespace

TEST(GenaCallback, OnlyTheSubscribersOwnAddress) {
    struct Case {
        std::string header;
        bool accepted;
        int port;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"<http://192.168.1.10:4000/cb>", true, 4000, "/cb"},
        {"<http://192.168.1.10/>", true, 80, "/"},
        {"<http://192.168.1.10>", true, 80, "/"},
        {"<HTTP://192.168.1.10:5/a/b?c=d>", true, 5, "/a/b?c=d"},
        // The first acceptable URL is taken.
        {"<http://10.0.0.1:80/x><http://192.168.1.10:81/y>", true, 81, "/y"},
        // Third parties, names and other schemes are refused.
        {"<http://192.168.1.11:4000/cb>", false, 0, ""},
        {"<http://example.org:4000/cb>", false, 0, ""},
        {"<http://localhost/cb>", false, 0, ""},
        {"<https://192.168.1.10/cb>", false, 0, ""},
        {"<http://192.168.1.10.5/cb>", false, 0, ""},
        {"<http://192.168.1.10:0/cb>", false, 0, ""},
        {"<http://192.168.1.10:65536/cb>", false, 0, ""},
        {"<http://192.168.1.10:80x/cb>", false, 0, ""},
        // Nothing can be added to the NOTIFY's request line.
        {"<http://192.168.1.10/a b>", false, 0, ""},
        {"<http://192.168.1.10/a\r\nX: y>", false, 0, ""},
        {"http://192.168.1.10/cb", false, 0, ""},
        {"<http://192.168.1.10/cb", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto url = acceptableCallback(c.header, PEER);
        // ASSERT ends the test on a mismatch, so url is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(url.has_value(), c.accepted);
        if (!url) continue;
        EXPECT_EQ(url->address, PEER);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
    }
}

// The number after "Second-" (prefix matched case-insensitively) is clamped to 10..1800:
// "Second-1" gives 10. A missing, infinite, empty, non-numeric or oversized number gives the
// maximum, 1800.
TEST(GenaTimeout, AskedWithinTheLimits) {
    const SubscriptionLimits limits{4, 2, 10, 1800};
    const std::vector<std::pair<std::string, int>> cases = {
        {"Second-300", 300}, {"second-300", 300},   {"Second-1", 10},    {"Second-99999999999", 1800},
        {"Second-infinite", 1800}, {"infinite", 1800}, {"", 1800}, {"Second-", 1800}, {"Second-12x", 1800},
    };
    for (const auto& [h, seconds] : cases) EXPECT_EQ(grantedSeconds(h, limits), seconds) << h;
}

TEST(GenaSubscriptions, SubscribeRenewUnsubscribe) {
    Table t;
    std::optional<EventDelivery> initial;
    // A new subscription fills initial with the first delivery to its callback. That delivery
    // carries SEQ 0 and the port and path parsed from the callback.
    const EventAnswer a = t.subs.handle(subscribe(), 1000, &initial);
    ASSERT_EQ(a.status, 200);
    const std::string sid = header(a, "SID");
    EXPECT_EQ(sid, "uuid:sid-1");
    EXPECT_EQ(header(a, "TIMEOUT"), "Second-300");
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->sid, sid);
    EXPECT_EQ(initial->seq, 0u);
    EXPECT_EQ(initial->port, 4000);
    EXPECT_EQ(initial->callbackPath, "/cb");

    // Events after the initial one count from 1.
    auto events = t.subs.nextEvents(CDS, 1001);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].seq, 1u);
    EXPECT_EQ(t.subs.nextEvents(CDS, 1002)[0].seq, 2u);
    EXPECT_TRUE(t.subs.nextEvents("/event/ConnectionManager", 1002).empty());

    // A renewal extends it past its first end.
    EventRequest renew;
    renew.method = "SUBSCRIBE";
    renew.path = CDS;
    renew.sid = sid;
    renew.timeout = "Second-600";
    renew.peer = PEER;
    // A renewal names the SID and carries no NT or callback. At 1200 with 600 seconds it ends at
    // 1800 instead of the first end at 1300.
    const EventAnswer r = t.subs.handle(renew, 1200);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header(r, "TIMEOUT"), "Second-600");
    // 1700 falls after 1000 + 300 but before 1200 + 600, so only the renewal keeps this delivery
    // coming.
    EXPECT_EQ(t.subs.nextEvents(CDS, 1700).size(), 1u);

    EventRequest end;
    end.method = "UNSUBSCRIBE";
    end.path = CDS;
    end.sid = sid;
    // UNSUBSCRIBE removes the entry. A second UNSUBSCRIBE or a renewal of the same SID then finds
    // nothing and gets 412.
    EXPECT_EQ(t.subs.handle(end, 1700).status, 200);
    EXPECT_EQ(t.subs.size(), 0u);
    EXPECT_EQ(t.subs.handle(end, 1700).status, 412);   // gone
    EXPECT_EQ(t.subs.handle(renew, 1700).status, 412);
}

TEST(GenaSubscriptions, MalformedRequestsAreRefused) {
    Table t;
    // Subscribed at time 0 for 300 seconds, so this SID is still live at time 1, when the cases
    // run.
    const std::string sid = header(t.subs.handle(subscribe(), 0), "SID");
    struct Case {
        const char* what;
        EventRequest request;
        int status;
    };
    // Copies the base request and applies one change, so every case differs from a valid
    // subscription in a single way.
    auto with = [](EventRequest r, auto change) {
        change(r);
        return r;
    };
    // The status shows which check refused the request. 412 is for a missing or bad callback or NT
    // and for a SID that is unknown on that path, 400 for a SID combined with NT or CALLBACK, 404
    // for an unknown event path and 405 for any method other than SUBSCRIBE and UNSUBSCRIBE.
    const std::vector<Case> cases = {
        {"no callback", with(subscribe(), [](EventRequest& r) { r.callback.clear(); }), 412},
        {"a third party's callback", subscribe(PEER, "<http://192.168.1.99:4000/cb>"), 412},
        {"wrong NT", with(subscribe(), [](EventRequest& r) { r.nt = "upnp:propchange"; }), 412},
        {"no NT", with(subscribe(), [](EventRequest& r) { r.nt.clear(); }), 412},
        {"SID with NT and CALLBACK", with(subscribe(), [&](EventRequest& r) { r.sid = sid; }), 400},
        {"an unknown SID", with(subscribe(), [](EventRequest& r) { r.sid = "uuid:nobody"; r.nt.clear(); r.callback.clear(); }), 412},
        {"another path", with(subscribe(), [](EventRequest& r) { r.path = "/event/Other"; }), 404},
        {"unsubscribe without SID", with(subscribe(), [](EventRequest& r) { r.method = "UNSUBSCRIBE"; r.nt.clear(); r.callback.clear(); }), 412},
        {"unsubscribe with NT", with(subscribe(), [&](EventRequest& r) { r.method = "UNSUBSCRIBE"; r.sid = sid; r.callback.clear(); }), 400},
        {"a renewal on the other service", with(subscribe(), [&](EventRequest& r) { r.path = "/event/ConnectionManager"; r.sid = sid; r.nt.clear(); r.callback.clear(); }), 412},
        {"another method", with(subscribe(), [](EventRequest& r) { r.method = "NOTIFY"; }), 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.subs.handle(c.request, 1).status, c.status);
    }
    EXPECT_EQ(t.subs.size(), 1u);  // none of them added or removed one
}

TEST(GenaSubscriptions, BoundedPerPeerAndInAll) {
    Table t;  // 4 in all, 2 per peer
    EXPECT_EQ(t.subs.handle(subscribe(), 0).status, 200);
    EXPECT_EQ(t.subs.handle(subscribe(), 0).status, 200);
    EXPECT_EQ(t.subs.handle(subscribe(), 0).status, 503);  // this peer's share is taken
    EXPECT_EQ(t.subs.handle(subscribe(OTHER, "<http://192.168.1.11/>"), 0).status, 200);
    EXPECT_EQ(t.subs.handle(subscribe(OTHER, "<http://192.168.1.11/>"), 0).status, 200);
    // This third peer holds nothing yet, but the 4 subscriptions in all are taken.
    EXPECT_EQ(t.subs.handle(subscribe(0x0C01A8C0, "<http://192.168.1.12/>"), 0).status, 503);  // full
    // Once they expire (300 s), there is room again.
    EXPECT_EQ(t.subs.handle(subscribe(0x0C01A8C0, "<http://192.168.1.12/>"), 300).status, 200);
    // The four subscriptions made at 0 end at 0 + 300, so they are gone at 300 and only the new
    // one remains.
    EXPECT_EQ(t.subs.size(), 1u);
}

// A subscription made at 100 for 300 seconds is live through 399 and is dropped at 400.
TEST(GenaSubscriptions, ExpiredOnesAreDroppedAndGetNothing) {
    Table t;
    const std::string sid = header(t.subs.handle(subscribe(), 100), "SID");
    EXPECT_EQ(t.subs.nextEvents(CDS, 399).size(), 1u);
    // expire returns how many subscriptions it removed: none at 399 and one at 400.
    EXPECT_EQ(t.subs.expire(399), 0u);
    EXPECT_EQ(t.subs.expire(400), 1u);  // at 100 + 300
    EXPECT_TRUE(t.subs.nextEvents(CDS, 400).empty());
    EventRequest renew;
    renew.method = "SUBSCRIBE";
    renew.path = CDS;
    renew.sid = sid;
    EXPECT_EQ(t.subs.handle(renew, 401).status, 412);  // too late to renew
}

// propertySet wraps each name and value in e:property and escapes '<' and '&' in values.
// notifyRequest sends to the callback's path, query included, with HOST taken from the delivery's
// address and port. It also adds NT, NTS, SID, SEQ and a CONTENT-LENGTH equal to the body's byte
// count, and puts the body last.
TEST(GenaEvents, NotifyCarriesTheEscapedPropertySet) {
    const EventDelivery d{"uuid:s", CDS, PEER, 4000, "/cb?x=1", 7};
    const std::string body = propertySet({{"SystemUpdateID", "12"}, {"SourceProtocolInfo", "a<b&c"}});
    EXPECT_NE(body.find("<e:property><SystemUpdateID>12</SystemUpdateID></e:property>"), std::string::npos);
    EXPECT_NE(body.find("a&lt;b&amp;c"), std::string::npos);
    const std::string request = notifyRequest(d, body);
    // rfind from position 0 succeeds only at the start, so this checks that the request begins
    // with these lines.
    EXPECT_EQ(request.rfind("NOTIFY /cb?x=1 HTTP/1.1\r\nHOST: 192.168.1.10:4000\r\n", 0), 0u);
    for (const char* line : {"NT: upnp:event\r\n", "NTS: upnp:propchange\r\n", "SID: uuid:s\r\n", "SEQ: 7\r\n"})
        EXPECT_NE(request.find(line), std::string::npos) << line;
    EXPECT_NE(request.find("CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
}
