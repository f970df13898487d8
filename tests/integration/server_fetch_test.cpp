// GET /fetch: token lookup, Range start, the ICY form, content types, the
// failure answers, and files past the 32-bit range.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "server_test_fixture.h"

namespace svx::test {
namespace {

// Fills `size` bytes with 'a' to 'w' repeating every 23 bytes, so a body from a wrong offset fails
// the compare; pattern(25) is "abc…wab".
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// Builds the exact head of a fetch answer. For start 200 in a 1000-byte file it carries
// "Content-Range: bytes 200-999/1000" and "Content-Length: 800".
std::string fetchHead(const std::string& statusLines, const std::string& range, std::int64_t length,
                      const std::string& type) {
    return statusLines + "Server: selvixshare/0.943\r\nAccept-Ranges: bytes\r\nConnection: close\r\n" +
           "Content-Range: bytes " + range + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nContent-Type: " + type + "\r\n\r\n";
}

const std::string OK = "HTTP/1.1 200 OK\r\n";

// Shares a 1000-byte song and a set of one-byte files named to test content types, plus gone.mp3,
// which is listed but never written, so opening it fails.
class FetchTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        content = pattern(1000);
        song = share("Song.mp3", content);
        startNode({MediaItem{song, "Song", "", ""}, MediaItem{share("noext", "x"), "", "", ""},
                   MediaItem{share("my.music/track", "x"), "", "", ""},
                   MediaItem{share("a.ogg", "x"), "", "", ""}, MediaItem{share("b.m4a", "x"), "", "", ""},
                   MediaItem{share("c.Mp3", "x"), "", "", ""}, MediaItem{share("empty.mp3", ""), "", "", ""},
                   MediaItem{dir.file("music/gone.mp3"), "", "", ""}});
        // The song's token, used by most of the tests below.
        token = tokenOf(song);
    }

    std::string get(const std::string& target, const std::string& headers = "") {
        return http("GET " + target + " HTTP/1.0\r\n" + headers + "\r\n");
    }

    std::string content, song, token;
};

TEST_F(FetchTest, RangeStartAndForms) {
    const std::string icy = "ICY 200 OK\r\nicy-metaint:0\r\nicy-name:Song.mp3\r\n";
    struct Case {
        const char* headers;
        std::string status;
        std::int64_t start;
    } cases[] = {
        {"", OK, 0},
        {"Range: bytes=200-\r\n", OK, 200},
        {"Range: bytes=100-199\r\n", OK, 100},  // runs to the end all the same
        {"Range: bytes=0-99,200-299\r\n", OK, 0},
        {"Range: bytes=999-\r\n", OK, 999},
        {"RANGE: bytes=200-\r\n", OK, 200},
        {"range:bytes=200-\r\n", OK, 200},
        {"Range :bytes=200-\r\n", OK, 200},
        {"Range bytes=200-\r\n", OK, 200},           // no colon: the first word is the name
        {"Range: bytes=200-\r\nRange:\r\n", OK, 0},  // an empty value removes the header
        {"Icy-MetaData: 1\r\nRange: bytes=200-\r\n", icy, 200},
        {"Icy-MetaData: 0\r\n", OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // The answer always runs from the start to the last byte: with start 200 that is range
        // "200-999/1000", length 800 and content.substr(200).
        EXPECT_EQ(get("/fetch?fn=" + token, c.headers),
                  fetchHead(c.status, std::to_string(c.start) + "-999/1000", 1000 - c.start, "audio/mp3") +
                      content.substr(c.start));
    }
}

TEST_F(FetchTest, TokenLookup) {
    // A token in lower case must fetch the same file.
    std::string lower = lowerAscii(token);
    const std::string full = fetchHead(OK, "0-999/1000", 1000, "audio/mp3") + content;
    EXPECT_EQ(get("/fetch?fn=" + lower), full) << "tokens compare without regard to case";
    EXPECT_EQ(get("/fetch?FN=" + token), full);
    EXPECT_EQ(get("/fetch?fn=" + token + ":junk"), full) << "the target ends at ':'";
    EXPECT_EQ(get("/fetch?x=1&fn=" + token + "&y"), full);
}

TEST_F(FetchTest, ContentTypeFollowsTheExtension) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"noext", ""},
        {"my.music/track", "application/octet-stream"},  // the last '.' lies in the folder name
        {"a.ogg", "application/ogg"},
        {"b.m4a", "audio/x-m4a"},
        {"c.Mp3", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of these files holds one byte "x", so every answer has range 0-0/1 and length 1.
        EXPECT_EQ(get("/fetch?fn=" + tokenOf(dir.file(std::string("music/") + c.name))),
                  fetchHead(OK, "0-0/1", 1, c.type) + "x");
    }
}

TEST_F(FetchTest, StartOutsideTheFileIsNotSatisfiable) {
    const std::string refused =
        head({"HTTP/1.1 416 Requested Range Not Satisfiable", "Server: selvixshare/0.943",
              "Accept-Ranges: bytes", "Connection: close", "Content-Range: bytes */1000"});
    // A start equal to the size, 1000, is already outside the file; the ICY header doesn't change
    // the refusal.
    EXPECT_EQ(get("/fetch?fn=" + token, "Range: bytes=1000-\r\n"), refused);
    EXPECT_EQ(get("/fetch?fn=" + token, "Range: bytes=5000-\r\nIcy-MetaData: 1\r\n"), refused);
}

TEST_F(FetchTest, EmptyFileIsServedEmpty) {
    EXPECT_EQ(
        get("/fetch?fn=" + tokenOf(dir.file("music/empty.mp3"))),
        head({"HTTP/1.1 200 OK", "Server: selvixshare/0.943", "Accept-Ranges: bytes", "Connection: close",
              "Content-Range: bytes */0", "Content-Length: 0", "Content-Type: audio/mp3"}));
}

// Every failure gets the same NOT_FOUND answer; only the log line tells which step failed.
TEST_F(FetchTest, FailuresGetNotFoundAndALogLine) {
    struct Case {
        std::string target;
        const char* headers;
        std::string logged;
    } cases[] = {
        {"/fetch", "", "Error - Failed parameter search\n"},
        {"/fetch?fn=NOSUCHTOKEN", "", "Error - Failed known files\n"},
        {"/fetch?fn=" + token.substr(0, 2) + "%" + token.substr(2), "", "Error - Failed known files\n"},
        {"/fetch?fn=" + token, "Range: bytes=-500\r\n", "Error - Error in serving list: Invalid number\n"},
        {"/fetch?fn=" + token, "Range: bytes=12a-\r\n", "Error - Error in serving list: Invalid number\n"},
        {"/fetch?fn=" + token, "Range: bytes=9223372036854775808-\r\n",
         "Error - Error in serving list: Out of range\n"},
        {"/fetch?fn=" + tokenOf(dir.file("music/gone.mp3")), "",
         "Error - Error in serving list: Couldn't open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.headers);
        EXPECT_EQ(get(c.target, c.headers), NOT_FOUND);
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
    }
}

TEST_F(FetchTest, BodiesEitherSideOfTheInlineSizeArriveWhole) {
    // Small bodies are read into the answer, larger ones sent from the file:
    // both must give the same bytes from any start.
    struct Case {
        std::size_t size;
        std::int64_t start;
    };
    // 16384 and 16385 bytes sit on either side of the inline size; start 16384 in the 16385-byte
    // file leaves a single byte.
    for (const Case& c : {Case{16 * 1024, 0}, Case{16 * 1024, 1}, Case{16 * 1024 + 1, 0},
                          Case{16 * 1024 + 1, 16 * 1024}, Case{200 * 1024, 7}}) {
        SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.start));
        const std::string body = pattern(c.size);
        std::string file = share("sized" + std::to_string(c.size) + ".mp3", body);
        node->library.push_back(MediaItem{file, "", "", ""});
        // The item is added and the media rescanned so that the new file has a token.
        node->rescanLocalMedia();
        const auto size = static_cast<std::int64_t>(c.size);
        EXPECT_EQ(get("/fetch?fn=" + tokenOf(file), "Range: bytes=" + std::to_string(c.start) + "-\r\n"),
                  fetchHead(OK, std::to_string(c.start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size),
                            size - c.start, "audio/mp3") +
                      body.substr(static_cast<std::size_t>(c.start)));
    }
}

TEST_F(FetchTest, FilesPastTwoAndFourGigabytesAreServedFromAnyOffset) {
    // Sparse: takes no room, reads as zeros except the tail written below.
    // Sizes, starts and lengths past 2^31 and 2^32 must survive a 32-bit
    // size_t and long (the plug-in's build, armhf).
    struct Case {
        const char* name;
        std::int64_t size;
        std::int64_t start;
    } cases[] = {
        {"past2.mp3", 3LL << 30, (3LL << 30) - 1000},
        {"past4.mp3", (5LL << 30) + 3, (5LL << 30) + 3 - 1000},        // start above 2^32
        {"across4.mp3", (4LL << 30) + 1000, (4LL << 30) - 10},           // a body across 2^32
        {"long4.mp3", (4LL << 30) + 1000, 0},                            // a length above 2^32
    };
    // Only the last 472 bytes hold data; everything before them reads as zeros.
    const std::string tail = pattern(472);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string big = dir.file(std::string("music/") + c.name);
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Writing the tail at size − 472 makes the file exactly c.size bytes long without filling
        // the bytes before it.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), c.size - 472), 472);
        ::close(fd);
        node->library.push_back(MediaItem{big, "", "", ""});
        node->rescanLocalMedia();

        const std::string expectedHead =
            fetchHead(OK, std::to_string(c.start) + "-" + std::to_string(c.size - 1) + "/" + std::to_string(c.size),
                      c.size - c.start, "audio/mp3");
        const std::string request = "GET /fetch?fn=" + tokenOf(big) + " HTTP/1.0\r\nRange: bytes=" +
                                    std::to_string(c.start) + "-\r\n\r\n";
        // For 1000 bytes left, the body is 528 zeros and then the tail; across4 leaves 1010 bytes,
        // which is 538 zeros and then the tail. long4 leaves more than 2^32 bytes and takes the
        // other branch.
        if (c.size - c.start <= 4096) {
            EXPECT_EQ(http(request),
                      expectedHead + std::string(static_cast<std::size_t>(c.size - c.start - 472), '\0') + tail);
        } else {
            // Too long to read whole: the head, then the first bytes of the body.
            TcpStream client(loopbackAddress(), node->serverPort());
            client.setReadTimeout(10000);
            client.open();
            client.write(request);
            client.flush();
            std::string answer;
            char chunk[4096];
            // Reads just the head and 4096 body bytes, then closes without taking the rest.
            while (answer.size() < expectedHead.size() + 4096) {
                std::size_t n = client.read(chunk, sizeof chunk);
                if (n == 0) break;
                answer.append(chunk, n);
            }
            client.close();
            EXPECT_EQ(answer.substr(0, expectedHead.size()), expectedHead);
            // From start 0 the first 4096 body bytes all lie before the tail, so they must be
            // zeros.
            EXPECT_EQ(answer.substr(expectedHead.size(), 4096), std::string(4096, '\0'));
        }
    }
}

}  // namespace
}  // namespace svx::test
