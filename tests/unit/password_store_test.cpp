// The passwords file and the fallback to the network password.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/Stream.h"
#include "data/Base64.h"
#include "data/PasswordStore.h"
#include "support/TestKit.h"

namespace svx::test {
namespace {

// The fixture's node has network password "net", which is what lookups fall back to.
class PasswordStoreTest : public ::testing::Test {
protected:
    PasswordStoreTest() : node(dir.path()) {
        NodeSettings settings;
        settings.networkPassword = "net";
        node.useSettings(settings);
    }
    // reopen builds a second store on the same directory, so it knows only what the file holds.
    // Its fallback asks the node's settings on each call.
    std::unique_ptr<PasswordStore> reopen() { return std::make_unique<PasswordStore>(dir.path(), [this] { return node.settings()->networkPassword; }); }

    TempDir dir;
    TestNode node;
};

// Keys are exact "host:port" texts, so another port misses and falls back. An entry stored with an
// empty password returns that empty text rather than the fallback. Setting a key again replaces
// its value.
TEST_F(PasswordStoreTest, LookupFallsBackToTheNetworkPassword) {
    PasswordStore& store = node.passwords();
    store.setPassword("10.0.0.2:9005", "secret", false);
    store.setPassword("10.0.0.3:9005", "", false);
    EXPECT_EQ(store.passwordFor("10.0.0.2:9005"), "secret");
    EXPECT_EQ(store.passwordFor("10.0.0.2:9006"), "net") << "another port is another server";
    EXPECT_EQ(store.passwordFor("10.0.0.3:9005"), "") << "a stored empty password counts";
    store.setPassword("10.0.0.2:9005", "changed", false);
    EXPECT_EQ(store.passwordFor("10.0.0.2:9005"), "changed");
}

#ifndef _WIN32
// Each file line is base64 key, ':', base64 password.
TEST_F(PasswordStoreTest, TheFileIsReadableByItsOwnerOnly) {
    namespace fs = std::filesystem;
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    // An older file, readable by all, is made private when it is loaded.
    dir.write("passwords", base64Encode("10.0.0.2:9005", false) + ":" + base64Encode("old", false) + "\n");
    fs::permissions(dir.file("passwords"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                               fs::perms::others_read);
    // Loading a file that others can read removes their access.
    auto store = reopen();
    EXPECT_EQ(fs::status(dir.file("passwords")).permissions() & others, fs::perms::none);
    // Saving with true rewrites the file and keeps it owner-only, and the old entry still reads
    // back.
    store->setPassword("10.0.0.3:9005", "secret", true);
    EXPECT_EQ(fs::status(dir.file("passwords")).permissions() & others, fs::perms::none);
    EXPECT_EQ(reopen()->passwordFor("10.0.0.2:9005"), "old");
}
#endif

TEST_F(PasswordStoreTest, SavesOneLinePerKeyInKeyOrder) {
    PasswordStore& store = node.passwords();
    store.setPassword("10.0.0.9:9005", "b", false);
    // The key with an empty password is written with nothing after its colon.
    store.setPassword("10.0.0.10:9005", "", true);
    EXPECT_EQ(readFile(dir.file("passwords")), base64Encode("10.0.0.10:9005") + ":\n" +
                                                   base64Encode("10.0.0.9:9005") + ":" + base64Encode("b") +
                                                   "\n");
    EXPECT_EQ(reopen()->passwordFor("10.0.0.9:9005"), "b");
}

TEST_F(PasswordStoreTest, LongValuesStayOnTheirLine) {
    const std::string key = "host-with-a-rather-long-name.example.local.network.lan:9005";
    const std::string password(200, 'p');
    node.passwords().setPassword(key, password, true);
    node.passwords().setPassword("10.0.0.1:9005", "short", true);
    std::string file = readFile(dir.file("passwords"));
    // Neither a 200-character password nor a long key brings a CR into the file, and both values
    // read back whole.
    EXPECT_EQ(file.find('\r'), std::string::npos) << file;
    auto store = reopen();
    EXPECT_EQ(store->passwordFor(key), password);
    EXPECT_EQ(store->passwordFor("10.0.0.1:9005"), "short");
}

// Reading allows spaces around the colon, CRLF endings, blank lines and a last line with no end.
// Because keys are encoded, a key may itself contain ':'.
TEST_F(PasswordStoreTest, ReadsLenientLines) {
    dir.write("passwords", base64Encode("a:1") + " : " + base64Encode("x") + "\r\n\n" + base64Encode("b:2") +
                               ":" + base64Encode("y"));
    auto store = reopen();
    EXPECT_EQ(store->passwordFor("a:1"), "x");
    EXPECT_EQ(store->passwordFor("b:2"), "y") << "the last line needs no line end";
}

TEST_F(PasswordStoreTest, FailedSaveThrowsAndKeepsTheEntry) {
    // A directory under the file's name makes every save fail.
    std::filesystem::create_directory(dir.file("passwords"));  // cannot be replaced by a file
    EXPECT_THROW(node.passwords().setPassword("10.0.0.1:9005", "new", true), StreamError);
    // The throw does not roll back the change made in memory.
    EXPECT_EQ(node.passwords().passwordFor("10.0.0.1:9005"), "new");
}

}  // namespace
}  // namespace svx::test
