// The passwords store used from two threads at once, as the fetch worker
// and the control thread do.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "data/PasswordStore.h"
#include "support/TestKit.h"

namespace svx::test {
namespace {

TEST(PasswordStoreThreads, ConcurrentStoresAndLookupsStayConsistent) {
    TempDir dir;
    TestNode node(dir.path());
    PasswordStore& store = node.passwords();
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            store.setPassword("10.0.0." + std::to_string(i % 20) + ":9005", "p", i % 10 == 0);
    });
    for (int i = 0; i < 2000; ++i) {
        std::string p = store.passwordFor("10.0.0." + std::to_string(i % 20) + ":9005");
        ASSERT_TRUE(p == "p" || p.empty()) << p;
    }
    writer.join();
    store.setPassword("10.0.0.99:9005", "p", true);
    PasswordStore reread(dir.path(), [&] { return node.settings()->networkPassword; });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(reread.passwordFor("10.0.0." + std::to_string(i) + ":9005"), "p");
}

}  // namespace
}  // namespace svx::test
