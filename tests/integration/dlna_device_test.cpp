// The media server's device half on real sockets, inside scripts/isolated:
// SSDP announcements and answers over loopback multicast (with a flood
// from a second address), and GENA events sent to a stand-in subscriber.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestKit.h"
#include "dlna/EventNotifier.h"
#include "dlna/SsdpResponder.h"
#include "platform/TcpListener.h"
#include "platform/TcpStream.h"

using namespace svx;
using namespace std::chrono_literals;

namespace {

constexpr int PORT = 21900;  // a port of these suites' own, beside a real node's 1900
const IpAddress LOOPBACK = htonl(INADDR_LOOPBACK);

// A control point's socket on `local`, joined to the SSDP group when asked.
class Udp {
public:
    explicit Udp(IpAddress local, int port = 0, bool join = false) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = join ? htonl(INADDR_ANY) : local;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        in_addr iface{};
        iface.s_addr = local;
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
        if (join) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = inet_addr(SSDP_GROUP_TEXT);
            m.imr_interface.s_addr = local;
            EXPECT_EQ(::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0);
        }
    }
    ~Udp() { ::close(fd_); }
    void send(IpAddress to, const std::string& bytes) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(PORT);
        sa.sin_addr.s_addr = to;
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // Every datagram that arrives within `within`.
    std::vector<std::string> collect(std::chrono::milliseconds within) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return out;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) out.emplace_back(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

SsdpResponderConfig config() {
    SsdpResponderConfig c;
    c.identity = {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "urn:schemas-upnp-org:device:MediaServer:1",
                  {"urn:schemas-upnp-org:service:ContentDirectory:1", "urn:schemas-upnp-org:service:ConnectionManager:1"}};
    c.addresses = {LOOPBACK};
    c.httpPort = 9200;
    c.server = "Linux/6 UPnP/1.1 SelvixVorov/0";
    c.port = PORT;
    return c;
}

std::string searchFor(const std::string& st, const std::string& mx = "1") {
    std::string s = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nST: " + st + "\r\n";
    if (!mx.empty()) s += "MX: " + mx + "\r\n";
    return s + "\r\n";
}

std::size_t countWith(const std::vector<std::string>& datagrams, const std::string& text) {
    std::size_t n = 0;
    for (const std::string& d : datagrams) n += d.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(SsdpResponderLoopback, AnnouncesAtStartAndSaysGoodbyeAtStop) {
    REQUIRE_ISOLATED();
    Udp listener(LOOPBACK, PORT, true);
    SsdpResponder responder(config());
    responder.start();
    const auto alive = listener.collect(1500ms);
    // Two rounds (at once and a second later) of five targets.
    EXPECT_EQ(countWith(alive, "NTS: ssdp:alive"), 10u);
    EXPECT_EQ(countWith(alive, "LOCATION: http://127.0.0.1:9200/description.xml\r\n"), 10u);
    EXPECT_EQ(countWith(alive, "NT: urn:schemas-upnp-org:service:ContentDirectory:1\r\n"), 2u);
    responder.stop();
    const auto bye = listener.collect(500ms);
    EXPECT_EQ(countWith(bye, "NTS: ssdp:byebye"), 5u);
    EXPECT_EQ(countWith(bye, "USN: uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301::upnp:rootdevice\r\n"), 1u);
}

TEST(SsdpResponderLoopback, AnswersSearchesWithinMx) {
    REQUIRE_ISOLATED();
    SsdpResponder responder(config());
    responder.start();
    Udp client(LOOPBACK);
    const IpAddress group = inet_addr(SSDP_GROUP_TEXT);
    struct Case {
        std::string search;
        IpAddress to;
        std::size_t answers;
    };
    const std::vector<Case> cases = {
        {searchFor("ssdp:all"), group, 5},
        {searchFor("urn:schemas-upnp-org:device:MediaServer:1"), group, 1},
        {searchFor("uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301"), group, 1},
        {searchFor("urn:schemas-upnp-org:device:MediaRenderer:1"), group, 0},
        // To the group without MX: not a valid search. Sent to us alone: answered at once.
        {searchFor("ssdp:all", ""), group, 0},
        {searchFor("upnp:rootdevice", ""), LOOPBACK, 1},
        {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nMX: 1\r\n\r\n", group, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        client.send(c.to, c.search);
        const auto answers = client.collect(1300ms);
        EXPECT_EQ(answers.size(), c.answers);
        for (const std::string& a : answers) {
            EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
            // The LOCATION is on the address the search came in on.
            EXPECT_NE(a.find("LOCATION: http://127.0.0.1:9200/description.xml\r\n"), std::string::npos);
        }
    }
}

TEST(SsdpResponderLoopback, AFloodFromOneAddressLeavesOthersAnswered) {
    REQUIRE_ISOLATED();
    SsdpResponder responder(config());  // 10 a second, 20 at once, per address
    responder.start();
    const IpAddress flooderAddress = inet_addr("127.0.0.2");
    Udp flooder(flooderAddress), client(LOOPBACK);
    const IpAddress group = inet_addr(SSDP_GROUP_TEXT);
    const auto start = std::chrono::steady_clock::now();
    // 2,000 searches in a second, in bursts; meanwhile the other client
    // searches three times, as control points do (datagrams get lost).
    std::thread flood([&] {
        for (int i = 0; i < 40; ++i) {
            for (int k = 0; k < 50; ++k) flooder.send(group, searchFor("ssdp:all", "1"));
            std::this_thread::sleep_for(25ms);
        }
    });
    std::vector<std::string> toClient;
    for (int i = 0; i < 3; ++i) {
        client.send(group, searchFor("ssdp:all", "1"));
        for (std::string& a : client.collect(300ms)) toClient.push_back(std::move(a));
    }
    flood.join();
    for (std::string& a : client.collect(1200ms)) toClient.push_back(std::move(a));
    const auto toFlooder = flooder.collect(1000ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Every target answered the client at least once.
    for (const char* st : {"ST: upnp:rootdevice\r\n", "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n",
                           "ST: urn:schemas-upnp-org:service:ConnectionManager:1\r\n"})
        EXPECT_GE(countWith(toClient, st), 1u) << st;
    // The flooder got its burst and its rate, no more.
    EXPECT_LE(static_cast<double>(toFlooder.size()), 20 + 10 * seconds + 1);
    EXPECT_GT(responder.answersRefused(), 1000u);
}

namespace {

// A stand-in subscriber: takes one connection and answers with `status`
// (no answer at all when empty); hands back the request it read.
std::string takeNotify(TcpListener& listener, const std::string& status) {
    auto conn = listener.accept(5000);
    if (!conn) return "";
    conn->setReadTimeout(2000);
    std::string request;
    try {
        std::string line;
        std::size_t length = 0;
        while (!(line = conn->line(4096)).empty() && line != "\r") {
            request += line + "\n";
            if (line.rfind("CONTENT-LENGTH: ", 0) == 0) length = std::stoul(line.substr(16));
        }
        std::string body(length, '\0');
        if (length) conn->read(body.data(), length);
        request += "\n" + body;
        if (!status.empty()) {
            conn->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n\r\n");
            conn->flush();
        } else {
            std::this_thread::sleep_for(3s);
        }
    } catch (const std::exception&) {
    }
    return request;
}

}  // namespace

TEST(GenaNotifier, SendsEventsInOrderAndCountsFailures) {
    REQUIRE_ISOLATED();
    TcpListener listener;
    ASSERT_TRUE(listener.bindTo(LOOPBACK, 0));
    EventNotifier notifier([](std::string_view) { return std::vector<std::pair<std::string, std::string>>{{"SystemUpdateID", "42"}}; },
                           NotifierLimits{4, 1000, 1000});
    notifier.start();
    EventDelivery d{"uuid:s1", "/event/ContentDirectory", LOOPBACK, listener.port(), "/cb/1", 0};
    ASSERT_TRUE(notifier.post(d));
    d.seq = 1;
    ASSERT_TRUE(notifier.post(d));
    const std::string first = takeNotify(listener, "200 OK");
    const std::string second = takeNotify(listener, "412 Precondition Failed");
    EXPECT_EQ(first.rfind("NOTIFY /cb/1 HTTP/1.1\n", 0), 0u) << first;
    EXPECT_NE(first.find("SEQ: 0"), std::string::npos);
    EXPECT_NE(first.find("SID: uuid:s1"), std::string::npos);
    EXPECT_NE(first.find("<SystemUpdateID>42</SystemUpdateID>"), std::string::npos);
    EXPECT_NE(second.find("SEQ: 1"), std::string::npos);
    EXPECT_TRUE(test::waitFor([&] { return notifier.sent() == 1 && notifier.failed() == 1; }));

    // A subscriber that never answers costs the notifier its time limit, no more.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(notifier.post(d));
    std::thread silent([&] { takeNotify(listener, ""); });
    EXPECT_TRUE(test::waitFor([&] { return notifier.failed() == 2; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
    silent.join();

    // Nobody listening: a refused connection fails at once.
    d.port = 1;
    ASSERT_TRUE(notifier.post(d));
    EXPECT_TRUE(test::waitFor([&] { return notifier.failed() == 3; }, 3s));
}

TEST(GenaNotifier, QueueIsBoundedAndStopCutsASendInFlight) {
    REQUIRE_ISOLATED();
    TcpListener listener;
    ASSERT_TRUE(listener.bindTo(LOOPBACK, 0));
    EventNotifier notifier([](std::string_view) { return std::vector<std::pair<std::string, std::string>>{}; },
                           NotifierLimits{2, 5000, 30000});
    EventDelivery d{"uuid:s", "/e", LOOPBACK, listener.port(), "/", 0};
    // Not started: the queue fills and the rest are dropped.
    EXPECT_TRUE(notifier.post(d));
    EXPECT_TRUE(notifier.post(d));
    EXPECT_FALSE(notifier.post(d));
    EXPECT_EQ(notifier.dropped(), 1u);
    notifier.start();
    std::thread silent([&] { takeNotify(listener, ""); });
    std::this_thread::sleep_for(300ms);  // the first send is waiting for its answer
    const auto before = std::chrono::steady_clock::now();
    notifier.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(notifier.post(d));
    silent.join();
}
