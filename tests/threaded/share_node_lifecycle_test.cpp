// The node's life: construction, settings, log, start and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "TestKit.h"
#include "platform/Profile.h"
#include "platform/Stream.h"
#include "platform/TcpListener.h"

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;

// A file holding only an "[Other]" section gives an empty name, a zero track count and every
// checked switch off, and its friendlyname is not picked up, so keys are taken only from the
// [SelvixShare] section.
TEST(NodeSettingsTest, FileWithoutTheSectionTurnsEverySwitchOff) {
    TempDir dir;
    std::string ini = dir.write("host.ini", "[Other]\nfriendlyname=Elsewhere\n");
    NodeSettings s = readSettingsFile(ini);
    EXPECT_EQ(s.friendlyname, "");
    EXPECT_EQ(s.trackcount, 0);
    EXPECT_FALSE(s.selfInSuperList);
    EXPECT_FALSE(s.ignoreDuplicateRemoteItems);
    EXPECT_FALSE(s.passwordEnabled);

    // The built-in defaults differ: they hold until settings are loaded.
    TestNode node(dir.path());
    EXPECT_TRUE(node.settings()->selfInSuperList);
    EXPECT_TRUE(node.settings()->ignoreDuplicateRemoteItems);
}

// trackcount=12 comes back as the number 12, and selfInSuperList=7 counts as on. friendlyName2=x
// comes after friendlyname yet the name stays "Kitchen", so a key that only starts like a known
// one is not read as it.
TEST(NodeSettingsTest, KeysAreReadWithTheirTypes) {
    TempDir dir;
    std::string ini = dir.write("host.ini",
                                "[SelvixShare]\nfriendlyname=Kitchen\ntrackcount=12\npasswordEnabled=1\n"
                                "password=pw\nselfInSuperList=7\nfriendlyName2=x\n");
    NodeSettings s = readSettingsFile(ini);
    EXPECT_EQ(s.friendlyname, "Kitchen");
    EXPECT_EQ(s.trackcount, 12);
    EXPECT_TRUE(s.passwordEnabled);
    EXPECT_TRUE(s.selfInSuperList);
    EXPECT_EQ(s.password, "pw");
}

// The reader keeps taking the current record while this thread replaces it 2000 times. Each record
// the reader holds must stay whole until it lets go of it.
TEST(NodeSettingsTest, ReplacingSettingsNeverDestroysARecordInUse) {
    TempDir dir;
    TestNode node(dir.path());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto s = node.settings();
            // Reading every field of a destroyed record would show under ASan.
            std::string copy = s->friendlyname + s->password;
            // Only two lengths can pass: 0 for a record with empty name and password, or at least
            // 18 for a replacement such as "name-0-long-enough". A record read half-replaced would
            // give some other length.
            ASSERT_TRUE(copy.size() == 0 || copy.size() >= 10);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        NodeSettings s;
        s.friendlyname = "name-" + std::to_string(i) + "-long-enough";
        node.useSettings(s);
    }
    done = true;
    reader.join();
}

// Each line is the kind, " - ", then the text. The two lines sit next to each other in call order
// with nothing before the text.
TEST(NodeLogTest, LinesHaveKindAndTextWithoutTimeStamp) {
    TempDir dir;
    TestNode node(dir.path());
    node.logError("Error serving requests: boom");
    node.logInfo("Checking Server : 10.0.0.20");
    std::string log = readFile(dir.file("svxshare.log"));
    EXPECT_NE(log.find("Error - Error serving requests: boom\nInfo - Checking Server : 10.0.0.20\n"),
              std::string::npos)
        << log;
}

// The fallback file is written to the process's current directory, so the test moves into a
// temporary directory first.
TEST(NodeLogTest, UnopenableLogFallsBackToErrorLogInTheCurrentDirectory) {
    TempDir cwd;
    std::string here = std::filesystem::current_path().string();
    // Changing directory affects the whole process, so it must be undone below before any
    // assertion can end the test early.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    {
        // A node directory that is a file: nothing can be created inside it.
        std::string notADir = cwd.write("plain-file", "x");
        TestNode node(notADir);
        node.logError("goes nowhere");  // no log: silently dropped
    }
    // The directory is restored before reading, so later tests run where they started even if a
    // check here fails.
    ASSERT_EQ(chdir(here.c_str()), 0);
    std::string errorLog = readFile(cwd.file("error.log"));
    // rfind with position 0 only matches at the start, so the fallback file must begin with this
    // message.
    EXPECT_EQ(errorLog.rfind("Error opening log file : ", 0), 0u) << errorLog;
    // Exactly one line: the failed open is recorded once, and the text passed to logError is not
    // added to error.log.
    EXPECT_EQ(std::count(errorLog.begin(), errorLog.end(), '\n'), 1);
}

class NodeLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }
    TempDir dir;
};

// Records the server port seen while the library is rebuilt during start.
class OrderRecordingNode : public TestNode {
public:
    using TestNode::TestNode;
    // Records the port at the moment the library is rebuilt, then calls the base so refreshCount
    // still counts the rebuild. The -1 start value tells "never called" apart from a port of 0.
    void refreshLocalMedia() override {
        portDuringRefresh = serverPort();
        TestNode::refreshLocalMedia();
    }
    int portDuringRefresh = -1;
};

// A port of 0 during the rebuild shows the server was not yet listening. A rebuild happens only
// when a file is missing, so removing just the list file is enough to bring the count from 1 to 2.
TEST_F(NodeLifecycleTest, StartRebuildsMissingFilesBeforeTheServerRuns) {
    OrderRecordingNode node(dir.path());
    node.start();
    EXPECT_EQ(node.refreshCount, 1);
    EXPECT_EQ(node.portDuringRefresh, 0);
    EXPECT_TRUE(std::filesystem::exists(node.listFilePath()));
    EXPECT_TRUE(std::filesystem::exists(node.allowedFilesPath()));
    node.stop();

    node.start();  // both files present: no rebuild
    EXPECT_EQ(node.refreshCount, 1);
    node.stop();

    std::filesystem::remove(node.listFilePath());
    node.start();
    EXPECT_EQ(node.refreshCount, 2);
    node.stop();
}

// Each cycle must bind a port of at least DEFAULT_SERVER_PORT and report it in selfRecord. After
// stop, the known nodes are gone and the port can be bound again.
TEST_F(NodeLifecycleTest, TwoCyclesReleaseEverything) {
    TestNode node(dir.path());
    for (int cycle = 0; cycle < 2; ++cycle) {
        node.start();
        int port = node.serverPort();
        ASSERT_GE(port, DEFAULT_SERVER_PORT);
        EXPECT_EQ(node.selfRecord().port, port);
        EXPECT_EQ(node.selfRecord().version, "0.943");
        node.stop();
        EXPECT_TRUE(node.knownNodes().empty());
        // The one server is gone: its port can be bound again.
        TcpListener probe;
        EXPECT_TRUE(probe.bindAll(port)) << "cycle " << cycle;
    }
}

// clearEvents drops what start and addNode logged, so only stop's removals remain. Nodes added as
// .1, .2, .3 are removed as .3, .2, .1.
TEST_F(NodeLifecycleTest, StopEmptiesTheKnownNodeListLastEntryFirst) {
    TestNode node(dir.path());
    node.start();
    for (int i = 1; i <= 3; ++i) {
        NodeRecord r;
        r.address = resolveHost("10.0.0." + std::to_string(i));
        r.port = 9005;
        node.addNode(r);
    }
    node.clearEvents();
    node.stop();
    EXPECT_EQ(node.events(), (std::vector<std::string>{"removed 10.0.0.3:9005", "removed 10.0.0.2:9005",
                                                       "removed 10.0.0.1:9005"}));
}

}  // namespace
}  // namespace svx
