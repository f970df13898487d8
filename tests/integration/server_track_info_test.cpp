// GET /trackinfo and GET /art: served to our own nodes as the list is, under
// the same password, 404 where the node has none (as an older node), and
// never a file outside the thumbnails. The list itself is unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/Base64.h"
#include "data/TrackInfo.h"
#include "platform/Stream.h"
#include "server_test_fixture.h"

namespace svx {
namespace {

using test::NOT_FOUND;
using test::UNAUTHORIZED;

// Serves as the track's art key in the info map and as the stem of the thumbnail's file name, so
// every /art request with this id and size 96 names a file that exists.
const std::string KEY = "0123456789abcdef0123456789abcdef";
// The thumbnail's contents: replies are checked to carry exactly these bytes and a Content-Length
// equal to their size.
const std::string JPEG = std::string("\xFF\xD8\xFF\xE0", 4) + "thumbnail bytes";

// Everything after the first blank line. A reply without one gives "", so a headers-only 304 and a
// cut-off reply both read as an empty body.
std::string bodyOf(const std::string& reply) {
    auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

// A Basic credentials header for the user "SV", ending in CR LF so it slots between the request
// line and the closing blank line.
std::string auth(const std::string& password) {
    return "Authorization: Basic " + base64Encode("SV:" + password, false) + "\r\n";
}

class TrackInfoServerTest : public test::ServerTest {
protected:
    // Builds the node by hand instead of through startNode, because trackInfo and artDir must be
    // set before start(). The password is always "secret" but only takes effect when withPassword
    // is true.
    void start(bool withPassword) {
        TrackInfoMap info;
        info["ab1cd.mp3"] = TrackInfo{3, 1, 2001, 215000, "Pop", KEY};
        NodeSettings settings;
        settings.passwordEnabled = withPassword;
        settings.password = "secret";
        std::string art = dir.path() + "/art";
        std::filesystem::create_directories(art);
        // Only the size-96 thumbnail is written, so a request for any other size names no file.
        replaceFile(art + "/" + KEY + "-96.jpg", JPEG);
        node = std::make_unique<test::TestNode>(dir.path());
        node->useSettings(settings);
        node->library = {MediaItem{share("a.mp3", "audio"), "A", "B", "C"}};
        // The /trackinfo body is the encoded map, which the first test decodes back to find the
        // 215000 ms duration.
        node->trackInfo = std::make_shared<const std::string>(encodeTrackInfoBody(info));
        node->artDir = art;
        node->start();
        ASSERT_NE(node->serverPort(), 0);
    }
};

TEST_F(TrackInfoServerTest, ServesBothWithTheirHeaders) {
    start(false);
    std::string reply = http("GET /trackinfo HTTP/1.0\r\n\r\n");
    ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    auto info = decodeTrackInfoBody(bodyOf(reply), 10);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at("ab1cd.mp3").durationMs, 215000u);

    reply = http("GET /art?id=" + KEY + "&size=96 HTTP/1.0\r\n\r\n");
    ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos);
    EXPECT_NE(reply.find("\r\nETag: \"" + KEY + "-96\"\r\n"), std::string::npos);
    EXPECT_NE(reply.find("\r\nCache-Control: private, max-age="), std::string::npos);
    EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(JPEG.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(reply), JPEG);

    // Sending back the ETag from the previous reply must give 304 with headers only.
    reply = http("GET /art?id=" + KEY + "&size=96 HTTP/1.0\r\nIf-None-Match: \"" + KEY + "-96\"\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u) << reply;
    EXPECT_EQ(bodyOf(reply), "");

    // The list is the file on disk, byte for byte, as before.
    EXPECT_EQ(bodyOf(http("GET /list HTTP/1.0\r\n\r\n")), readFile(node->listFilePath()));
}

TEST_F(TrackInfoServerTest, AnythingButAKnownThumbnailIs404) {
    start(false);
    // Each target must produce exactly the fixed 404 head, compared whole. The list covers a size
    // with no file, malformed or missing parameters, path escapes plain and encoded, a
    // 32-character id of other characters, a 15-character id and neighbouring paths.
    for (const std::string& target : std::vector<std::string>{
             "/art?id=" + KEY + "&size=512",  // not on disk
             "/art?id=" + KEY + "&size=100",
             "/art?id=" + KEY + "&size=96x",
             "/art?id=" + KEY,
             "/art?size=96",
             "/art?id=../../etc/passwd&size=96",
             "/art?id=" + std::string(32, 'A') + "&size=96",
             "/art?id=..%2F..%2Fselvix.ini&size=96",
             "/art?id=" + KEY.substr(0, 15) + "&size=96",
             "/artwork?id=" + KEY + "&size=96",
             "/trackinfo2",
         }) {
        EXPECT_EQ(http("GET " + target + " HTTP/1.0\r\n\r\n"), NOT_FOUND) << target;
    }
    // The same key twice is a malformed query, as for every endpoint.
    std::string twice = http("GET /art?id=" + KEY + "&id=" + KEY + "&size=96 HTTP/1.0\r\n\r\n");
    // Only requires that the thumbnail's bytes are not sent back, without fixing the status.
    EXPECT_EQ(twice.find(JPEG), std::string::npos);
}

TEST_F(TrackInfoServerTest, ThePasswordGuardsBothAsItGuardsTheList) {
    start(true);
    // Each protected target is tried three ways: no credentials, a wrong password and the right
    // one.
    for (const std::string& target : std::vector<std::string>{"/list", "/trackinfo", "/art?id=" + KEY + "&size=96"}) {
        EXPECT_EQ(http("GET " + target + " HTTP/1.0\r\n\r\n"), UNAUTHORIZED) << target;
        EXPECT_EQ(http("GET " + target + " HTTP/1.0\r\n" + auth("wrong") + "\r\n"), UNAUTHORIZED) << target;
        std::string ok = http("GET " + target + " HTTP/1.0\r\n" + auth("secret") + "\r\n");
        EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << target;
    }
}

TEST_F(TrackInfoServerTest, ANodeWithoutThemAnswers404) {
    // The plain startNode leaves trackInfo and artDir unset, as on a node that serves neither.
    startNode({MediaItem{share("a.mp3", "audio"), "A", "B", "C"}});
    EXPECT_EQ(http("GET /trackinfo HTTP/1.0\r\n\r\n"), NOT_FOUND);
    EXPECT_EQ(http("GET /art?id=" + KEY + "&size=96 HTTP/1.0\r\n\r\n"), NOT_FOUND);
}

}  // namespace
}  // namespace svx
