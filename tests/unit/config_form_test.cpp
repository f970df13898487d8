// The settings of the configuration dialog in the INI file.
#include <gtest/gtest.h>

#include <string>

#include "TestKit.h"
#include "platform/Stream.h"
#include "ui/ConfigForm.h"

namespace svx {
namespace {

using test::TempDir;

// Eight keys are written under [SelvixShare], each line ending in CR LF, in a fixed order.
// Switches are written as 1 or 0, and every value must come back unchanged on reading.
TEST(ConfigForm, WritesTheEightKeysInOrderAndReadsThemBack) {
    TempDir dir;
    const std::string ini = dir.file("player.ini");
    ConfigForm form;
    form.friendlyname = "Den PC";
    form.selfInSuperList = true;
    form.passwordEnabled = true;
    form.password = "sesame";
    form.networkPassword = "net";
    form.ignoreUnAuthorisedServers = false;
    form.ignoreDuplicateRemoteItems = true;
    form.contact = "ann@den";
    ASSERT_TRUE(writeConfigForm(form, ini));

    // The whole file is compared, so a change to key order, spelling, line ending or the 1/0 form
    // of a switch fails here.
    EXPECT_EQ(readFile(ini),
              "[SelvixShare]\r\nfriendlyname=Den PC\r\nselfInSuperList=1\r\npasswordEnabled=1\r\n"
              "password=sesame\r\nnetworkPassword=net\r\nignoreUnAuthorisedServers=0\r\n"
              "ignoreDuplicateRemoteItems=1\r\ncontact=ann@den\r\n");
    auto back = readConfigForm(ini);
    EXPECT_EQ(back.friendlyname, "Den PC");
    EXPECT_TRUE(back.selfInSuperList);
    EXPECT_TRUE(back.passwordEnabled);
    EXPECT_EQ(back.password, "sesame");
    EXPECT_EQ(back.networkPassword, "net");
    EXPECT_FALSE(back.ignoreUnAuthorisedServers);
    EXPECT_TRUE(back.ignoreDuplicateRemoteItems);
    EXPECT_EQ(back.contact, "ann@den");
}

// A switch is off when absent or 0 and on for any other number, -1 included. Keys not in the file
// leave the other fields off or empty.
TEST(ConfigForm, SwitchesAreOnForAnyNumberButZeroAndOffWhenAbsent) {
    TempDir dir;
    struct Case {
        const char* line;
        bool on;
    } cases[] = {{"", false}, {"selfInSuperList=0\r\n", false}, {"selfInSuperList=1\r\n", true},
                 {"selfInSuperList=7\r\n", true}, {"selfInSuperList=-1\r\n", true}};
    for (const auto& c : cases) {
        // Each case writes player.ini again, so the file holds only the section header and that
        // case's line.
        auto form = readConfigForm(dir.write("player.ini", std::string("[SelvixShare]\r\n") + c.line));
        EXPECT_EQ(form.selfInSuperList, c.on) << c.line;
        EXPECT_FALSE(form.passwordEnabled);
        EXPECT_EQ(form.friendlyname, "");
    }
}

}  // namespace
}  // namespace svx
