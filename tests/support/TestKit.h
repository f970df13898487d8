#pragma once
// Shared helpers of the test suites: temporary directories, a ShareNode
// whose hooks are recorded, bounded waiting, and raw HTTP over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "node/ShareNode.h"

namespace svx::test {

// A fresh directory under the system temp dir, removed with its content.
// Paths are bytes joined with '/', which both targets accept.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (creating parent directories) and returns its path;
    // throws when it cannot.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// A node on its own temporary directory whose library is `library` and
// whose hooks are recorded as events ("added 127.0.0.1:9006",
// "removed ...", "outofdate 1.0", "password 127.0.0.1:9006").
class TestNode : public ShareNode {
public:
    explicit TestNode(const std::string& nodeDir);
    ~TestNode() override;

    void refreshLocalMedia() override;
    void nodeAdded(const NodeRecord& record) override;
    void nodeRemoved(const NodeRecord& record) override;
    void protocolOutOfDate(const std::string& version) override;
    std::optional<std::string> askPassword(const NodeRecord& record) override;
    // Our extension: what trackInfo holds, thumbnails from artDir ("": none).
    std::shared_ptr<const std::string> trackInfoBody() override { return trackInfo; }
    std::string thumbnailFile(const std::string& key, int size) override {
        return artDir.empty() ? "" : artDir + "/" + key + "-" + std::to_string(size) + ".jpg";
    }

    // Replaces the settings (as a host's loadSettings would).
    void useSettings(const NodeSettings& s) { installSettings(s); }

    std::vector<std::string> events() const;
    void clearEvents();

    ItemList library;  // set before start or rescan (control thread)
    std::atomic<int> refreshCount{0};
    std::string passwordAnswer;  // what askPassword returns; set before use
    bool passwordDeclined = false;  // askPassword gives no answer; set before use
    std::shared_ptr<const std::string> trackInfo;  // the /trackinfo body; set before start
    std::string artDir;                            // set before start

private:
    void record(std::string event);
    mutable std::mutex eventsMutex_;
    std::vector<std::string> events_;  // guarded by eventsMutex_
};

// True once `pred` holds, polling every 10 ms for at most `timeout`.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// True when running inside scripts/isolated.
bool isolated();

#define REQUIRE_ISOLATED()                                                                          \
    do {                                                                                            \
        if (!::svx::test::isolated()) GTEST_SKIP() << "needs scripts/isolated (network namespace)"; \
    } while (0)

// Sends `request` to 127.0.0.1:port as it is and returns every byte the
// server sent until it closed (at most `timeout`).
std::string rawHttp(int port, const std::string& request,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace svx::test
