// The texts of the Server Details dialog.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/NetAddress.h"
#include "ui/ServerDetails.h"

namespace svx {
namespace {

TEST(ServerDetails, FieldsOfARecord) {
    NodeRecord r;
    r.name = "Kitchen";
    r.address = resolveHost("10.1.2.3");
    r.port = 9006;
    r.trackCount = 1234;
    r.version = "0.943";
    r.lastSeen = 86400 * 365;

    struct Case {
        std::optional<std::string> hostName;
        const char* ip;
    } cases[] = {
        {"kitchen.lan", "10.1.2.3  (kitchen.lan)"},
        {"", "10.1.2.3  ()"},           // no reverse-lookup name
        {std::nullopt, "10.1.2.3"},     // the lookup still runs
    };
    for (const auto& c : cases) {
        auto text = serverDetailsText(r, c.hostName);
        EXPECT_EQ(text.ip, c.ip);
        EXPECT_EQ(text.name, "Kitchen");
        EXPECT_EQ(text.port, "9006");
        EXPECT_EQ(text.trackCount, "1234");
        EXPECT_EQ(text.version, "0.943");
        std::time_t seen = 86400 * 365;
        EXPECT_EQ(text.lastBroadcast, std::ctime(&seen));
        ASSERT_FALSE(text.lastBroadcast.empty());
        EXPECT_EQ(text.lastBroadcast.back(), '\n');  // weekday ... year, then a line feed
    }
}

TEST(ServerDetails, OwnerOfThePasswordPrompt) {
    struct Case {
        const char* contact;
        const char* shown;
    } cases[] = {
        {"ann@den", "ann@den"},
        {"", "Withheld"},
        {" ", "Withheld"},  // what a peer without a contact sends
        {" ann ", " ann "},
    };
    for (const auto& c : cases) EXPECT_EQ(ownerShown(c.contact), c.shown) << '"' << c.contact << '"';
}

TEST(ServerDetails, ReverseLookupOfLoopbackHasAName) {
    // /etc/hosts (or the system's own table) names the loopback address.
    EXPECT_FALSE(reverseLookupName(loopbackAddress()).empty());
}

}  // namespace
}  // namespace svx
