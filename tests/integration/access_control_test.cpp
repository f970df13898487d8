// Basic authentication of /list and /fetch, against the node's settings.
#include <string>

#include "data/Base64.h"
#include "server_test_fixture.h"

namespace svx::test {
namespace {

class AccessControlTest : public ServerTest {
protected:
    // The password holds a colon, so it is admitted only if the credentials are split at the first
    // colon and "pa:ss" is taken whole; `served` is the exact reply an admitted /list must get:
    // the fixed head followed by the bytes of the list file the node wrote.
    void startWithPassword(bool enabled) {
        NodeSettings settings;
        settings.passwordEnabled = enabled;
        settings.password = "pa:ss";
        song = share("s.mp3", "12345");
        startNode({MediaItem{song, "S", "", ""}}, settings);
        served = head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Connection: close",
                       "Content-Type: application/octet-stream"}) +
                 readFile(node->listFilePath());
    }

    // Each header argument ends with its own CRLF and the CRLF here closes the head, so an empty
    // argument sends a request with no Authorization header at all.
    std::string list(const std::string& authorization) {
        return http("GET /list HTTP/1.0\r\n" + authorization + "\r\n");
    }

    std::string song, served;
};

// Ends with CRLF so that its result can be handed straight to list().
std::string basic(const std::string& credentials) {
    return "Authorization: Basic " + base64Encode(credentials, false) + "\r\n";
}

TEST_F(AccessControlTest, PasswordDemanded) {
    startWithPassword(true);
    const std::string logBefore = logText();
    // The user name is matched case by case ("SV" is admitted, "sv" is refused), but the scheme
    // name is not.
    struct Case {
        const char* what;
        std::string header;
        bool admitted;
    } cases[] = {
        {"no header", "", false},
        {"other scheme", "Authorization: Digest " + base64Encode("SV:pa:ss") + "\r\n", false},
        {"user name in other case", basic("sv:pa:ss"), false},
        {"wrong password", basic("SV:pa"), false},
        {"no colon at all", basic("SV"), false},
        {"password holding ':'", basic("SV:pa:ss"), true},
        {"scheme in capitals", "Authorization: BASIC " + base64Encode("SV:pa:ss") + "\r\n", true},
        {"spaces in and after the Base64 text", "Authorization: Basic U1Y6 cGE6c3M=  \r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list(c.header), c.admitted ? served : UNAUTHORIZED);
    }
    // /fetch is refused as well when no header is sent, while /details stays open.
    EXPECT_EQ(http("GET /fetch?fn=" + tokenOf(song) + " HTTP/1.0\r\n\r\n"), UNAUTHORIZED);
    EXPECT_EQ(http("GET /details HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK")
        << "only /list and /fetch";
    // The log text is compared whole, so any line written for a refusal fails this check.
    EXPECT_EQ(logText(), logBefore) << "refusals are not logged";
}

// With the password off, the Authorization header is ignored whether it is absent, wrong or
// malformed.
TEST_F(AccessControlTest, NoPasswordDemanded) {
    startWithPassword(false);
    EXPECT_EQ(list(""), served);
    EXPECT_EQ(list(basic("nobody:nothing")), served);
    EXPECT_EQ(list("Authorization: garbage\r\n"), served);
    // Only the body is checked: the shared bytes must follow the blank line that ends the head.
    EXPECT_NE(http("GET /fetch?fn=" + tokenOf(song) + " HTTP/1.0\r\n\r\n").find("\r\n\r\n12345"),
              std::string::npos);
}

}  // namespace
}  // namespace svx::test
