/*
 * Tests how a node keeps its manual server list in seedips.dat: reading the file into the list,
 * saving the list back after changes, and logging when the file cannot be opened or replaced. Each
 * test gets a fresh temporary directory, and every node made on it reads the file found there. So
 * the file must be written before makeNode for its entries to appear. A second node made later
 * shows what the first one actually saved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using test::TempDir;
using test::TestNode;
using Servers = std::vector<std::string>;

class ManualServersTest : public ::testing::Test {
protected:
    // Each call builds a separate node over the same directory, so a later node reads only what
    // earlier ones wrote to disk.
    std::unique_ptr<TestNode> makeNode() { return std::make_unique<TestNode>(dir_.path()); }
    std::string seedFile() const { return readFile(dir_.file("seedips.dat")); }
    std::string log() const { return readFile(dir_.file("svxshare.log")); }

    TempDir dir_;
};

// Entries are separated by CRLF, and a blank line survives as an empty entry. Saving writes CRLF
// after every entry, the last one included, so the bytes come back unchanged.
TEST_F(ManualServersTest, FileRoundTripsByteForByte) {
    const std::string bytes = "alpha\r\n10.0.0.20\r\n\r\nbeta.example\r\n";
    dir_.write("seedips.dat", bytes);
    auto node = makeNode();
    EXPECT_EQ(node->manualServers(), (Servers{"alpha", "10.0.0.20", "", "beta.example"}));

    // Deleting the file first proves that saveManualServers writes it anew rather than leaving the
    // original in place.
    std::filesystem::remove(dir_.file("seedips.dat"));
    node->saveManualServers();
    EXPECT_EQ(seedFile(), bytes);
}

// A lone LF and a lone CR each end an entry too, and a last entry with no line end still loads.
TEST_F(ManualServersTest, LinesEndedByLfOrCrAlsoLoad) {
    dir_.write("seedips.dat", "alpha\n10.0.0.20\rgamma");
    EXPECT_EQ(makeNode()->manualServers(), (Servers{"alpha", "10.0.0.20", "gamma"}));
}

// Duplicates are kept, and each add with true rewrites the whole file in list order.
TEST_F(ManualServersTest, AddTwiceRemoveOnce) {
    auto node = makeNode();
    node->addManualServer("10.0.0.20", true);
    node->addManualServer("alpha", true);
    node->addManualServer("10.0.0.20", true);
    EXPECT_EQ(seedFile(), "10.0.0.20\r\nalpha\r\n10.0.0.20\r\n");

    node->removeManualServer("10.0.0.20");
    EXPECT_EQ(node->manualServers(), (Servers{"alpha", "10.0.0.20"}));
    EXPECT_EQ(seedFile(), "alpha\r\n10.0.0.20\r\n");

    // Exact comparison: no entry matches, yet the file is written again.
    std::filesystem::remove(dir_.file("seedips.dat"));
    node->removeManualServer("ALPHA");
    EXPECT_EQ(node->manualServers(), (Servers{"alpha", "10.0.0.20"}));
    EXPECT_EQ(seedFile(), "alpha\r\n10.0.0.20\r\n");

    // Loading does not save.
    node->addManualServer("beta", false);
    // With false the entry changes only the list in memory, so the file still holds two entries.
    EXPECT_EQ(seedFile(), "alpha\r\n10.0.0.20\r\n");
    // A fresh node reads the file, so "beta" is absent there.
    EXPECT_EQ(makeNode()->manualServers(), (Servers{"alpha", "10.0.0.20"}));
}

// Without a file the list is empty, and the log line is matched exactly as the node writes it,
// spelling included.
TEST_F(ManualServersTest, MissingFileIsLoggedAndGivesEmptyList) {
    auto node = makeNode();
    EXPECT_TRUE(node->manualServers().empty());
    EXPECT_NE(log().find("Error - Error openeing manual ip files (probably not a real error!):"),
              std::string::npos)
        << log();
}

TEST_F(ManualServersTest, UnwritableFileIsLoggedAndListKept) {
    auto node = makeNode();
    node->addManualServer("alpha", true);
    // A directory where the file should be: the replace cannot land.
    std::filesystem::remove(dir_.file("seedips.dat"));
    // A directory under the file's name makes the save fail while reading still finds nothing to
    // load.
    std::filesystem::create_directory(dir_.file("seedips.dat"));
    node->addManualServer("beta", true);
    // The failed save does not undo the addition in memory.
    EXPECT_EQ(node->manualServers(), (Servers{"alpha", "beta"}));
    // This write failure has its own exact log text, which the test tells apart from the one for a
    // missing file.
    EXPECT_NE(log().find("Error - Error opening manual ip files (probably not a real error!):"),
              std::string::npos)
        << log();
}

}  // namespace
}  // namespace svx
