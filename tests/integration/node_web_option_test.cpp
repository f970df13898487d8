// The node program's web page options: where it listens, and the refusal
// of a page beyond loopback without a password of its own.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using namespace std::chrono_literals;

// Each NodeRun makes its own music and data folders, so no settings file or node state carries
// over from one run to the next; the one shared file gives the node something to share.
struct NodeRun {
    test::TempDir music, data;
    NodeRun() { music.write("a.wav", "RIFF"); }
    std::vector<std::string> argv(std::vector<std::string> extra) {
        // The shell wrapper merges the node's error output into its standard output, so refusals
        // and the listening line are read from one stream; "$0" takes the node binary and "$@" the
        // words after it.
        std::vector<std::string> a{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", test::nodeBinary(),
                                   "--share", music.path(), "--node-dir", data.path()};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

TEST(NodeWebOptionTest, APageBeyondLoopbackNeedsAWebPasswordAndABadAddressIsRefused) {
    REQUIRE_ISOLATED();
    struct Case {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"--web", "0.0.0.0:19090"}, "needs a webpassword= line"},
        {{"--web", "127.0.0.1:notaport"}, "not ADDR:PORT"},
        {{"--web", "no.such.host.invalid:19090"}, "is not an address of this machine"},
    };
    // Each case gets a fresh NodeRun, so its folders start empty and without a settings file.
    for (const Case& c : cases) {
        NodeRun run;
        auto r = test::runProgram(run.argv(c.options), 20s);
        // Every bad option must end the node with status 1, print its reason and never reach the
        // listening line.
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Listening on port"), std::string::npos) << r.out;
    }
}

TEST(NodeWebOptionTest, TheNodePrintsWhereThePageIsOrServesNone) {
    REQUIRE_ISOLATED();
    {
        NodeRun run;
        test::ChildProcess node(run.argv({"--web", "127.0.0.1:19091"}));
        // A loopback address needs no password: the node prints the page address and the page
        // answers 200 to a plain request.
        auto line = node.waitForLine("Web page: ", 20s);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "Web page: http://127.0.0.1:19091/");
        EXPECT_NE(test::rawHttp(19091, "GET / HTTP/1.1\r\nHost: 127.0.0.1:19091\r\n\r\n").find("200 OK"),
                  std::string::npos);
    }
    {
        NodeRun run;
        // With a webpassword line the node accepts all addresses, and a request that carries no
        // credentials gets 401.
        run.data.write("selvix.ini", "[SelvixShare]\nwebpassword=open sesame\n");
        test::ChildProcess node(run.argv({"--web", "0.0.0.0:19092"}));
        EXPECT_TRUE(node.waitForLine("Web page: http://0.0.0.0:19092/", 20s));
        EXPECT_NE(test::rawHttp(19092, "GET / HTTP/1.1\r\nHost: 127.0.0.1:19092\r\n\r\n").find("401"),
                  std::string::npos);
    }
    {
        NodeRun run;
        test::ChildProcess node(run.argv({"--no-web"}));
        ASSERT_TRUE(node.waitForLine("Sharing ", 20s));
        // After the sharing line, lines are read until none comes within a second; none of them
        // may mention a web page.
        for (auto line = node.readLine(1s); line; line = node.readLine(1s))
            EXPECT_EQ(line->find("Web page"), std::string::npos) << *line;
    }
}

}  // namespace
}  // namespace svx
