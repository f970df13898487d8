#pragma once
// A started node on a temporary directory, spoken to in raw HTTP over
// loopback, for the server suites.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Stream.h"
#include "platform/TcpStream.h"
#include "platform/Thread.h"
#include "support/TestKit.h"

namespace svx::test {

// The bytes of an answer head: each line with CR LF, then the empty line.
inline std::string head(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view line : lines) {
        out += line;
        out += "\r\n";
    }
    return out + "\r\n";
}

inline const std::string NOT_FOUND =
    head({"HTTP/1.1 404 Not Found", "Server: selvixshare/0.943", "Connection: close"});
inline const std::string SERVER_ERROR =
    head({"HTTP/1.1 500 Server Error", "Server: selvixshare/0.943", "Connection: close"});
inline const std::string NOT_IMPLEMENTED =
    head({"HTTP/1.1 501 Method not implemented", "Server: selvixshare/0.943", "Connection: close"});
inline const std::string UNAUTHORIZED =
    head({"HTTP/1.1 401 Authorization Required", "Server: selvixshare/0.943", "WWW-Authenticate: Basic",
          "Connection: close"});

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ISOLATED(); }

    // Shares `library` (locations are local file names) under `settings`
    // and starts the node.
    void startNode(const ItemList& library = {}, const NodeSettings& settings = {}) {
        node = std::make_unique<TestNode>(dir.path());
        node->useSettings(settings);
        node->library = library;
        node->start();
        ASSERT_NE(node->serverPort(), 0);
    }

    // A file of the shared folder.
    std::string share(const std::string& name, const std::string& content) {
        return dir.write("music/" + name, content);
    }

    std::string tokenOf(const std::string& fileName) {
        std::string token, name = fileName;
        EXPECT_TRUE(node->resolveFileToken(token, name)) << fileName;
        return token;
    }

    std::string http(const std::string& request) { return rawHttp(node->serverPort(), request); }

    std::string logText() {
        try {
            return readFile(node->logPath());
        } catch (const StreamError&) {
            return "";
        }
    }

    TempDir dir;
    std::unique_ptr<TestNode> node;
};

}  // namespace svx::test
