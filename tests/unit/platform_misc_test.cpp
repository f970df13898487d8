#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/LogFile.h"
#include "platform/NetAddress.h"
#include "platform/Random15.h"
#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

TEST(Random15, DrawsTheSameSequenceAsTheWindowsRuntime) {
    // rand() of the Windows C runtime after srand(1).
    seedRandom15(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(random15(), e);

    seedRandom15(7);
    int first = random15();
    seedRandom15(7);
    EXPECT_EQ(random15(), first);
}

TEST(LogFile, AppendsWholeLinesFromEveryThread) {
    test::TempDir dir;
    std::string path = dir.write("node.log", "earlier\r\n");
    {
        LogFile log(path);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&log, t] {
                // Distinct lines: identical ones would be counted, not written.
                for (int i = 100; i < 200; ++i)
                    log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n");
            });
        for (auto& w : writers) w.join();
        // Visible before the log is closed: a crash loses nothing written.
        EXPECT_EQ(readFile(path).size(), 9u + 400u * 19u);
    }
    MemoryInStream in(readFile(path));
    EXPECT_EQ(in.line(), "earlier");
    for (int i = 0; i < 400; ++i) {
        std::string line = in.line();
        ASSERT_EQ(line.size(), 17u) << line;
        EXPECT_EQ(line.substr(0, 7), "thread ");
        EXPECT_EQ(line.substr(8, 6), " line ");
    }
    EXPECT_THROW(LogFile(dir.file("no/dir/node.log")), StreamError);
}

IpAddress bytesToIp(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    IpAddress ip;
    std::memcpy(&ip, bytes, 4);
    return ip;
}

// Only dotted texts here: a name would ask the resolver, which may go out to
// the network (the integration suites cover names inside the sandbox).
TEST(NetAddress, DottedTextBothWays) {
    struct Case {
        const char* text;
        IpAddress address;
    };
    const Case cases[] = {
        {"127.0.0.1", loopbackAddress()},
        {"224.0.1.20", bytesToIp(224, 0, 1, 20)},
        {"192.168.10.200", bytesToIp(192, 168, 10, 200)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveHost(c.text), c.address) << c.text;
        EXPECT_EQ(ipToString(c.address), c.text);
    }
    EXPECT_EQ(resolveHost(""), IP_NONE);
    EXPECT_EQ(ipToString(IP_NONE), "255.255.255.255");
}

}  // namespace
}  // namespace svx
