// selvix-node as a user runs it: serve a folder, browse it, download from it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "FakePeer.h"
#include "TestKit.h"
#include "data/Compression.h"
#include "cli/Utf8.h"
#include "platform/Stream.h"
#include "data/Base64.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::FakePeer;
using test::FakeReply;
using test::TempDir;

using test::runNode;

// True when part occurs anywhere in text; an empty part always matches, since find of an empty
// string returns position 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts matches of part in text, overlapping ones included, because each search restarts one byte
// after the last hit: "aaa" holds "aa" twice. The prompt test uses it to prove a question was
// printed only once.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs the node program on a new pseudo-terminal as its standard input and
// output; once `prompt` shows, types `typed`. Returns the exit status and
// all the terminal showed (what was echoed included).
test::RunResult runOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                              const std::string& typed, std::chrono::milliseconds timeout = 20s) {
    // Builds a null-terminated argv for execv; raw points into argv's own string buffers, which
    // stay alive until execv replaces the child.
    std::vector<std::string> argv{test::nodeBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int master = -1;
    // forkpty makes the child's standard input, output and error the slave side of a new terminal
    // and gives the parent the master side, so the program sees a real terminal and can switch off
    // echo while it asks.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(raw[0], raw.data());
        // Reached only when execv failed; _exit skips the copied test process's exit handlers and
        // buffers, and 127 marks the failed start.
        _exit(127);
    }
    test::RunResult result;
    // Fork failed: nothing ran, and the result goes back as default-constructed.
    if (pid < 0) return result;
    // One deadline covers the whole run, so a program that keeps printing cannot stretch the wait
    // past timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool sent = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{master, POLLIN, 0};
        // Stops on the deadline, on a poll error, or when nothing arrives in the time left; poll
        // gets the remaining milliseconds, so each wait shrinks as the run goes on.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        result.out.append(buf, static_cast<std::size_t>(n));
        // The prompt is searched in everything read so far, since it may arrive split across two
        // reads; typed is written at most once, so a repeated prompt goes unanswered.
        if (!sent && contains(result.out, prompt)) {
            // A short or failed write leaves sent false, so the next read that still finds the
            // prompt writes again.
            sent = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        }
    }
    int status = 0;
    // WNOHANG returns 0 while the child still runs, as after the deadline; it is then killed and
    // reaped so no process outlives the test.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    // A child ended by a signal, the SIGKILL above included, reports -1 instead of an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Starts one node sharing a small music tree, with a node directory seeded with settings, a
// published file list and one shared playlist, and records the port it reports. Derived fixtures
// change settings or extraMusic in their constructors, which run before SetUp reads them.
class NodeProgramTest : public ::testing::Test {
protected:
    // What a variant of the fixture changes before the node starts.
    std::string settings = "[SelvixShare]\r\nfriendlyname=Den PC\r\n";
    // Further files as relative path and content, written into the shared tree next to the
    // standard three.
    std::vector<std::pair<std::string, std::string>> extraMusic;

    void SetUp() override {
        REQUIRE_ISOLATED();
        // Two audio tracks of 1000 and 10 bytes plus a picture; the node's details report 2
        // tracks, so the picture is not counted.
        music.write("Band/Album/First Song.mp3", std::string(1000, 'a'));
        music.write("Band/Album/Second.ogg", "0123456789");
        music.write("Band/cover.jpg", "not audio");
        for (const auto& [name, content] : extraMusic) music.write(name, content);
        data.write("selvix.ini", settings);
        // A playlist shared from an earlier run, under that run's token; the
        // scan at start re-keys it to the new one.
        data.write("allowedfiles", "oldTok0xy.mp3:" + music.path() + "/Band/Album/First Song.mp3\r\n");
        // The playlist index holds one CRLF-ended line: the id and the name, each passed through
        // base64Encode and joined by a colon.
        data.write("playlists.dat",
                   base64Encode("AbCd", false) + ":" + base64Encode("Road Mix", false) + "\r\n");
        // The playlist body is one colon-separated entry naming the old token, compressed with
        // compressStream into AbCd.pl; the string callback is given an empty body.
        MemoryInStream entry("oldTok0xy.mp3:First%20Song:Band:Album:");
        MemoryOutStream content;
        compressStream(entry, content, [](const std::string&) {});
        data.write("AbCd.pl", content.str());
        // Started only after every seeded file is written, since the node reads them as it starts.
        node = std::make_unique<ChildProcess>(
            std::vector<std::string>{test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
        // Without the port line there is nothing to test, so the ASSERT ends SetUp and gtest skips
        // the test body.
        auto line = node->waitForLine("Listening on port ", 10s);
        ASSERT_TRUE(line) << "the node did not start";
        // The number follows the 18 characters of "Listening on port "; stoi stops at the first
        // non-digit.
        port = std::stoi(line->substr(18));
    }

    // The token the node published for a file whose path ends with `suffix`.
    std::string tokenOf(const std::string& suffix) {
        // Reads allowedfiles as the running node last wrote it, so the token found is the one made
        // at start, not the seeded oldTok0xy.
        std::string allowed = readFile(data.file("allowedfiles"));
        MemoryInStream in(allowed);
        while (!in.atEnd()) {
            std::string line = in.line();
            auto colon = line.find(':');
            // The first line ending in suffix wins; its token is everything before the first
            // colon, the file path following it.
            if (line.ends_with(suffix)) return line.substr(0, colon);
        }
        // Empty when no published line ends with suffix.
        return "";
    }

    // Each TempDir is its own folder: music is shared by the node, data is its node directory,
    // work holds what the client commands write.
    TempDir music, data, work;
    std::unique_ptr<ChildProcess> node;
    // Stays 0 if SetUp stops before reading the port line.
    int port = 0;
};

TEST_F(NodeProgramTest, ServesTheFolderAndStopsOnSigterm) {
    // No --port was given at start, so the node is expected on 9005.
    EXPECT_EQ(port, 9005);
    std::string details = test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n");
    // The details body ends with the track count 2 and the playlist's base64-encoded name and id
    // as seeded in SetUp, showing the re-keyed playlist was loaded.
    EXPECT_TRUE(details.ends_with("\r\n\r\n0.943:Den%20PC:2:0:%20:1:Um9hZCBNaXg=:AbCd:")) << details;

    std::string token = tokenOf("First Song.mp3");
    ASSERT_FALSE(token.empty());
    std::string reply =
        test::rawHttp(port, "GET /fetch?fn=" + token + " HTTP/1.1\r\nRange: bytes=990-\r\n\r\n");
    // Status stays 200 OK while Content-Range 990-999/1000 and Content-Length 10 describe the
    // slice, and the body is exactly those 10 bytes.
    EXPECT_EQ(reply,
              "HTTP/1.1 200 OK\r\nServer: selvixshare/0.943\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
              "Content-Range: bytes 990-999/1000\r\nContent-Length: 10\r\nContent-Type: audio/mp3\r\n\r\n" +
                  std::string(10, 'a'));

    // SIGTERM must end the node with exit status 0 within 3 seconds.
    node->signal(SIGTERM);
    EXPECT_EQ(node->wait(3s), 0);
}

TEST_F(NodeProgramTest, BrowseListsAndGetDownloadsWithResume) {
    // The client runs through env, so HOME is the work folder for these commands only, not for the
    // test process.
    std::string home = "HOME=" + work.path();
    auto browse = test::runProgram(
        {"/usr/bin/env", home, test::nodeBinary(), "browse", "127.0.0.1:" + std::to_string(port), "--json"},
        20s);
    ASSERT_EQ(browse.status, 0) << browse.out;
    EXPECT_NE(browse.out.find("\"name\": \"Den PC\""), std::string::npos) << browse.out;
    EXPECT_NE(browse.out.find("\"title\": \"First Song\""), std::string::npos) << browse.out;
    EXPECT_NE(browse.out.find("\"title\": \"Second\""), std::string::npos) << browse.out;

    // --search first must narrow the listing to the one matching track, shown by the count line.
    auto search = test::runProgram({"/usr/bin/env", home, test::nodeBinary(), "browse",
                                    "127.0.0.1:" + std::to_string(port), "--search", "first"},
                                   20s);
    EXPECT_NE(search.out.find("\n1 track\n"), std::string::npos) << search.out;

    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/fetch?fn=" + tokenOf("First Song.mp3");
    std::string target = work.file("song.mp3");
    std::string nodeDir = work.file("nd");
    // A fresh download into song.mp3; the client gets its own node directory nd, apart from the
    // serving node's.
    auto first = test::runProgram({test::nodeBinary(), "get", url, "-o", target, "--node-dir", nodeDir}, 20s);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(readFile(target), std::string(1000, 'a'));

    // A partial file is completed from where it stops.
    work.write("partial.mp3", std::string(400, 'a'));
    // 400 matching bytes of 1000 are kept and only the remaining 600 are fetched.
    auto resumed = test::runProgram(
        {test::nodeBinary(), "get", url, "-o", work.file("partial.mp3"), "--node-dir", nodeDir}, 20s);
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(readFile(work.file("partial.mp3")), std::string(1000, 'a'));
    // A third run on the finished file must succeed and report it complete instead of downloading
    // again.
    auto again = test::runProgram(
        {test::nodeBinary(), "get", url, "-o", work.file("partial.mp3"), "--node-dir", nodeDir}, 20s);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("already complete"), std::string::npos) << again.out;
}

TEST_F(NodeProgramTest, BrowseShowsSharedPlaylistsAndFetchesOne) {
    std::string home = "HOME=" + work.path();
    std::string target = "127.0.0.1:" + std::to_string(port);
    auto table = test::runProgram({"/usr/bin/env", home, test::nodeBinary(), "browse", target}, 20s);
    // The plain table lists the shared playlist by id and name.
    EXPECT_NE(table.out.find("  AbCd  Road Mix\n"), std::string::npos) << table.out;

    auto playlist = test::runProgram(
        {"/usr/bin/env", home, test::nodeBinary(), "browse", target, "--playlist", "AbCd", "--json"}, 20s);
    ASSERT_EQ(playlist.status, 0) << playlist.out;
    std::string url = "http://" + target + "/fetch?fn=" + tokenOf("First Song.mp3");
    EXPECT_NE(playlist.out.find("\"title\": \"First Song\", \"album\": \"Album\", \"file\": \"Band - First "
                                "Song.mp3\", \"url\": \"" + url + "\""),
              std::string::npos)
        << playlist.out;
    // Second is not in the playlist, so it must not show at all.
    EXPECT_EQ(playlist.out.find("Second"), std::string::npos) << playlist.out;
}

TEST_F(NodeProgramTest, ASecondNodeOnTheSameDirectoryIsRefused) {
    // Same share and node directory as the running fixture node; the refusal exits 1 and names
    // both the directory and the port already in use.
    auto second = runNode({"--share", music.path(), "--node-dir", data.path()}, 10s);
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_TRUE(contains(second.out, data.path())) << second.out;
    EXPECT_TRUE(contains(second.out, "port " + std::to_string(port))) << second.out;
    // The first node's files are untouched: it still serves its own list.
    EXPECT_TRUE(test::rawHttp(port, "GET /details HTTP/1.0\r\n\r\n").ends_with(":Den%20PC:2:0:%20:1:Um9hZCBNaXg=:AbCd:"));

    // Removing the lock file frees nothing: the directory itself is locked.
    ASSERT_EQ(::unlink(data.file("selvix-node.lock").c_str()), 0);
    // With the lock file gone the start must still fail with the same refusal.
    auto afterUnlink = runNode({"--share", music.path(), "--node-dir", data.path()}, 10s);
    EXPECT_EQ(afterUnlink.status, 1) << afterUnlink.out;
    EXPECT_TRUE(contains(afterUnlink.out, "another selvix-node runs on the node directory " + data.path()))
        << afterUnlink.out;

    // Once the first has stopped, the directory is free again.
    node->signal(SIGTERM);
    ASSERT_EQ(node->wait(3s), 0);
    // A third node on the same folders starts and listens once the first has exited.
    ChildProcess third({test::nodeBinary(), "--share", music.path(), "--node-dir", data.path()});
    EXPECT_TRUE(third.waitForLine("Listening on port ", 10s));
}

TEST_F(NodeProgramTest, GetNamesTheFileAfterTheTrackAndWritesToStandardOutput) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/fetch?fn=" + tokenOf("First Song.mp3");
    // sh runs the client from inside work with $0 as the binary, $1 the folder and $2 the URL;
    // with no -o the file is named after the track, here First Song.mp3, in the current folder.
    auto named = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" get \"$2\" --node-dir \"$1/nd\"",
                                   test::nodeBinary(), work.path(), url},
                                  20s);
    ASSERT_EQ(named.status, 0) << named.out;
    EXPECT_EQ(readFile(work.file("First Song.mp3")), std::string(1000, 'a'));

    // -o - sends the body to standard output, which the shell redirects into the file piped.
    auto piped = test::runProgram({"/bin/sh", "-c", "exec \"$0\" get \"$1\" -o - --node-dir \"$2\" >\"$3\"",
                                   test::nodeBinary(), url, work.file("nd"), work.file("piped")},
                                  20s);
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(readFile(work.file("piped")), std::string(1000, 'a'));
}

TEST_F(NodeProgramTest, ResumeOntoAnotherFileIsRefusedUnlessForced) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/fetch?fn=" + tokenOf("First Song.mp3");
    // 400 bytes of b cannot be the start of a file of 1000 a's, so resuming onto it is refused and
    // the file left as it was.
    std::string target = work.write("other.mp3", std::string(400, 'b'));
    auto refused = runNode({"get", url, "-o", target, "--node-dir", work.file("nd")});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(contains(refused.out, "--force")) << refused.out;
    EXPECT_EQ(readFile(target), std::string(400, 'b'));

    // Only the end of the partial file differs: that is enough to refuse.
    work.write("other.mp3", std::string(399, 'a') + "b");
    EXPECT_EQ(runNode({"get", url, "-o", target, "--node-dir", work.file("nd")}).status, 1);
    // Longer than the remote file: not a start of it either.
    work.write("other.mp3", std::string(1001, 'a'));
    EXPECT_EQ(runNode({"get", url, "-o", target, "--node-dir", work.file("nd")}).status, 1);

    // --force replaces the file with the full remote content instead of resuming.
    auto forced = runNode({"get", url, "-o", target, "--force", "--node-dir", work.file("nd")});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(readFile(target), std::string(1000, 'a'));
}

TEST_F(NodeProgramTest, AServerWithoutRangesNeverAppendsToAPartialFile) {
    // Always sends the whole 10-byte body with 200 and no Content-Range, whatever range is asked.
    FakePeer plain([](const std::string&) {
        return FakeReply::answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
    });
    std::string url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/fetch?fn=Ab12.mp3";
    // The local 01234 is a true start of the body, yet appending the full answer to it would give
    // 15 bytes, so the client refuses without --force.
    std::string target = work.write("a.mp3", "01234");
    auto refused = runNode({"get", url, "-o", target, "--node-dir", work.file("nd")});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(contains(refused.out, "ignores ranges")) << refused.out;
    EXPECT_EQ(readFile(target), "01234");
    auto forced = runNode({"get", url, "-o", target, "--force", "--node-dir", work.file("nd")});
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(readFile(target), "0123456789");
}

// `get` against a peer that passes the resume check and then lies: every
// answer that could put bytes in the wrong place is refused, and the partial
// file stays as it was.
TEST(HostileGetTest, AResumeNeverTrustsABadAnswer) {
    REQUIRE_ISOLATED();
    // A 200000-byte file whose byte i is the letter (i*7) mod 26 past a, so byte 0 is a and byte 1
    // is h; a slice taken from a wrong offset differs from the right one.
    std::string remote(200000, '\0');
    for (std::size_t i = 0; i < remote.size(); ++i) remote[i] = static_cast<char>('a' + i * 7 % 26);
    // The local partial holds the first 50000 bytes.
    const std::string partial = remote.substr(0, 50000);
    // The resume check asks for the last 4096 bytes of the partial file.
    const std::string probe = "HTTP/1.1 200 OK\r\nContent-Range: bytes 45904-199999/200000\r\n"
                              "Content-Length: 154096\r\n\r\n" + remote.substr(45904, 4096);
    // tail is bytes 50000 to 199999, the 150000 bytes a sound resume sends. The probe starts at
    // 45904, which is 50000 minus 4096; its Content-Length is 154096, or 200000 minus 45904, yet
    // its body holds only the 4096 compared bytes.
    const std::string tail = remote.substr(50000);
    // Each row is one lying second answer, named for SCOPED_TRACE. The overflowing start is 2^64
    // plus 50000, so a reader that wraps would land on the expected offset; the huge
    // Content-Length is the largest signed 64-bit value.
    struct Row {
        const char* name;
        std::string answer;
    } rows[] = {
        {"no Content-Range", "HTTP/1.1 200 OK\r\nContent-Length: 150000\r\n\r\n" + tail},
        {"bytes= instead of bytes and a space",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes=50000-199999/200000\r\n\r\n" + tail},
        {"an overflowing start",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 18446744073709601616-199999/200000\r\n\r\n" + tail},
        {"from 0", "HTTP/1.1 200 OK\r\nContent-Range: bytes 0-199999/200000\r\nContent-Length: 200000\r\n\r\n" + tail},
        {"a total that contradicts the resume check",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-99999/100000\r\n\r\n" + tail},
        {"416 naming the partial size as the whole",
         "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */50000\r\n\r\n"},
        {"a Content-Length past any size",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-199999/200000\r\n"
         "Content-Length: 9223372036854775807\r\n\r\n" + tail},
        {"a Content-Length that disagrees with the range",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-199999/200000\r\nContent-Length: 10\r\n\r\n" +
             tail},
        {"the body cut short", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-199999/200000\r\n\r\n" +
                                   tail.substr(0, 1000)},
    };
    // One work folder for all rows; each row rewrites song.mp3 with the partial first.
    TempDir work;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> calls{0};
        // calls counts requests: the first gets the probe, every later one the row's answer.
        FakePeer peer([&](const std::string&) { return FakeReply::answer(calls++ == 0 ? probe : row.answer); });
        std::string target = work.write("song.mp3", partial);
        std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/fetch?fn=Ab12cd.mp3";
        auto got = runNode({"get", url, "-o", target, "--node-dir", work.file("nd")});
        EXPECT_EQ(got.status, 1) << got.out;
        EXPECT_FALSE(contains(got.out, "Saved")) << got.out;
        EXPECT_FALSE(contains(got.out, "already complete")) << got.out;
        EXPECT_TRUE(readFile(target) == partial) << "the partial file changed";
        // No leftover .tmp either, so a refused answer leaves nothing beside the file.
        EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
        // Exactly two requests: the client neither retries the bad answer nor asks again.
        EXPECT_EQ(calls.load(), 2);
    }

    // The same resume with a sound answer completes the file.
    std::atomic<int> calls{0};
    // The sound answer carries the right start, total and length; its status is 200 rather than
    // 206, and the resume must still complete.
    FakePeer honest([&](const std::string&) {
        return FakeReply::answer(calls++ == 0 ? probe
                                              : "HTTP/1.1 200 OK\r\nContent-Range: bytes 50000-199999/200000\r\n"
                                                "Content-Length: 150000\r\n\r\n" + tail);
    });
    std::string target = work.write("song.mp3", partial);
    auto got = runNode({"get", "http://127.0.0.1:" + std::to_string(honest.port()) + "/fetch?fn=Ab12cd.mp3", "-o",
                        target, "--node-dir", work.file("nd")});
    EXPECT_EQ(got.status, 0) << got.out;
    // The partial plus the 150000-byte tail rebuild the 200000-byte remote exactly.
    EXPECT_TRUE(readFile(target) == remote);
}

TEST(HostileGetTest, NamesAndWordsFromThePeerAreMadeHarmless) {
    REQUIRE_ISOLATED();
    // The peer has no list: the name comes from the URL's token.
    FakePeer peer([](const std::string& line) {
        if (line.find("/fetch?fn=") == std::string::npos) return FakeReply::answer("HTTP/1.1 404 Not Found\r\n\r\n");
        if (line.find("evil") != std::string::npos)
            return FakeReply::answer("HTTP/1.1 500 \x1b]0;owned\x07\x1b[2J\r\n\r\n");
        return FakeReply::answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata");
    });
    TempDir work;
    std::string base = "http://127.0.0.1:" + std::to_string(peer.port()) + "/fetch?fn=";
    // Each token from the URL and the name it must be saved under: a leading dot and the escape
    // byte become _, and .. gives way to fetch.
    struct Row {
        std::string token;
        const char* savedAs;
    } rows[] = {
        {".bashrc", "_bashrc"},
        {"\x1b[31mred.mp3", "_[31mred.mp3"},
        {"..", "fetch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.savedAs);
        // Runs from inside work with standard error joined to standard output, so no escape byte
        // may reach either stream.
        auto got = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" get \"$2\" --node-dir \"$1/nd\" 2>&1",
                                     test::nodeBinary(), work.path(), base + row.token},
                                    20s);
        EXPECT_EQ(got.status, 0) << got.out;
        EXPECT_EQ(readFile(work.file(row.savedAs)), "data");
        EXPECT_EQ(got.out.find('\x1b'), std::string::npos) << got.out;
    }
    // The dotfile the peer named must never appear in the folder.
    EXPECT_FALSE(std::filesystem::exists(work.file(".bashrc")));

    auto refused = runNode({"get", base + "evil.mp3", "-o", work.file("evil.mp3"), "--node-dir", work.file("nd")});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(refused.out.find('\x1b'), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find('\x07'), std::string::npos) << refused.out;
    // The control bytes from the status line are printed in escaped form, as backslash, x, 1, b.
    EXPECT_TRUE(contains(refused.out, "\\x1b[2J")) << refused.out;
}

// Clients that ask for a file and never read, in numbers that would take
// every descriptor of a node limited to 256. Another client's fetch is never
// told 404 for it, and once the stalled answers have stalled long enough it
// is served whole; the node's own work (a rescan) goes on meanwhile.
TEST(DescriptorAttackTest, StalledFetchesNeverTurnIntoNotFound) {
    REQUIRE_ISOLATED();
    TempDir music, data;
    // 5 << 20 = 5242880 bytes, cycling through 23 letters.
    std::string body(5 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    music.write("Big/big.mp3", body);
    // sh lowers the descriptor limit to 256 and execs the node in its place, with $0 and "$@"
    // passing the binary and its arguments on unchanged.
    ChildProcess node({"/bin/sh", "-c", "ulimit -n 256 && exec \"$0\" \"$@\"", test::nodeBinary(), "--share",
                       music.path(), "--node-dir", data.path()});
    auto line = node.waitForLine("Listening on port ", 10s);
    ASSERT_TRUE(line) << "the node did not start";
    const int port = std::stoi(line->substr(18));
    std::string token;
    // Finds the big file's token in the node's allowedfiles; the last matching line wins.
    for (const std::string& entry : [&] {
             std::vector<std::string> lines;
             MemoryInStream in(readFile(data.file("allowedfiles")));
             while (!in.atEnd()) lines.push_back(in.line());
             return lines;
         }())
        if (entry.ends_with("big.mp3")) token = entry.substr(0, entry.find(':'));
    ASSERT_FALSE(token.empty());
    const std::string request = "GET /fetch?fn=" + token + " HTTP/1.0\r\n\r\n";

    // What one fetch gets: "whole", "503", "closed" (refused at accept),
    // or the start of whatever else came.
    auto fetch = [&] {
        std::string answer;
        try {
            // An exception from rawHttp counts as closed, like an empty answer.
            answer = test::rawHttp(port, request, 20s);
        } catch (const std::exception&) {
            return std::string("closed");
        }
        if (answer.empty()) return std::string("closed");
        // rfind at position 0 is a prefix test.
        if (answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0) return std::string("503");
        // whole needs both the 200 status line and the full body at the end.
        if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.ends_with(body)) return std::string("whole");
        // Anything else, a 404 included, comes back as its first 40 bytes so the failing EXPECT
        // shows it.
        return answer.substr(0, 40);
    };

    const auto attackStart = std::chrono::steady_clock::now();
    std::vector<int> stalled;
    // 300 connections, more than the 256 descriptors the node may hold.
    for (int i = 0; i < 300; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Each connected socket sends the fetch request and then never reads; MSG_NOSIGNAL keeps a
        // closed connection from raising SIGPIPE in the test.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            [[maybe_unused]] auto n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Kept even when connect failed, so every descriptor is closed at the end.
        stalled.push_back(fd);
    }
    std::this_thread::sleep_for(1500ms);  // every stalled answer has parked its file

    // Meanwhile: never a 404, and the node's own files still open.
    for (int i = 0; i < 5; ++i) {
        std::string got = fetch();
        EXPECT_TRUE(got == "whole" || got == "503" || got == "closed") << got;
    }
    // A new track plus SIGHUP must bring a rescan reporting 2 tracks despite the descriptor
    // pressure.
    music.write("Big/new.mp3", "new");
    node.signal(SIGHUP);
    EXPECT_TRUE(node.waitForLine("Rescanned: sharing 2 tracks", 10s)) << "the rescan failed during the attack";

    // Once the stalled answers have made no progress for 10 s, they give way
    // (a slow build may take a while to stall them all).
    std::this_thread::sleep_until(attackStart + 10s);
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Polls every 200 ms for up to 20 s until a fetch is served whole; each answer on the way must
    // still be 503 or closed.
    while (got != "whole" && std::chrono::steady_clock::now() < until) {
        got = fetch();
        EXPECT_TRUE(got == "whole" || got == "503" || got == "closed") << got;
        if (got != "whole") std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(got, "whole");
    // A second whole fetch right after shows serving goes on, not one freed slot.
    EXPECT_EQ(fetch(), "whole");

    // Each attacker got a 200 head, a 503 or nothing: never a 404.
    int notFound = 0;
    // A zero-timeout poll and MSG_DONTWAIT read the first 12 bytes without waiting; head has a
    // 13th zero byte so it ends as a C string.
    for (int fd : stalled) {
        char head[13] = {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && ::recv(fd, head, 12, MSG_DONTWAIT) == 12 &&
            std::string(head) == "HTTP/1.1 404")
            ++notFound;
        ::close(fd);
    }
    EXPECT_EQ(notFound, 0);
    // The node's log must not report descriptor exhaustion.
    std::string log = readFile(data.file("svxshare.log"));
    EXPECT_EQ(log.find("Too many open files"), std::string::npos) << log;
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(5s), 0);
}

TEST_F(NodeProgramTest, BrowseOfSomethingElseIsAnError) {
    struct Case {
        const char* what;
        const char* reply;
    } cases[] = {
        {"web server without the page", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<h1>404</h1>"},
        {"web server with a page", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>hello</html>"},
        {"empty answer", ""},
    };
    // A fresh fake server per case; browse must exit 1 and must not take the reply for a password
    // request.
    for (const auto& c : cases) {
        FakePeer web([&](const std::string&) { return FakeReply::answer(c.reply); });
        auto r = runNode({"browse", "127.0.0.1:" + std::to_string(web.port()), "--node-dir", work.path()});
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        EXPECT_FALSE(contains(r.out, "password")) << c.what << ": " << r.out;
    }
}

TEST_F(NodeProgramTest, PeersListsTheNodesAHostKnows) {
    // Two node entries: the fixture node, and port 1 on loopback, where nothing is expected to
    // answer.
    std::string nodes = "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:1:";
    FakePeer host([&](const std::string& line) {
        if (line.starts_with("GET /details")) return FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n0.943:Hub:7:1:%20:0:");
        if (line.starts_with("GET /nodes")) return FakeReply::answer("HTTP/1.0 200 OK\r\n\r\n" + nodes);
        return FakeReply::answer("HTTP/1.0 404 Not Found\r\n\r\n");
    });
    std::string target = "127.0.0.1:" + std::to_string(host.port());
    auto table = runNode({"peers", target, "--node-dir", work.path()});
    ASSERT_EQ(table.status, 0) << table.out;
    // The table names the host from its details, counts both entries, and shows the fixture node's
    // name and no answer for the other.
    EXPECT_TRUE(contains(table.out, "Hub (" + target + ") knows 2 nodes")) << table.out;
    EXPECT_TRUE(contains(table.out, "Den PC")) << table.out;
    EXPECT_TRUE(contains(table.out, "(no answer)")) << table.out;

    auto json = runNode({"peers", target, "--json", "--node-dir", work.path()});
    ASSERT_EQ(json.status, 0) << json.out;
    // In JSON an answering node carries name, track count and password flag; a silent one only
    // address, port and answered false.
    EXPECT_TRUE(contains(json.out, "{\"address\": \"127.0.0.1\", \"port\": " + std::to_string(port) +
                                       ", \"answered\": true, \"name\": \"Den PC\", \"trackCount\": 2, "
                                       "\"passwordRequired\": false}"))
        << json.out;
    EXPECT_TRUE(contains(json.out, "{\"address\": \"127.0.0.1\", \"port\": 1, \"answered\": false}")) << json.out;
}

// A share with a name that is not UTF-8 (Latin-1 "Café") and empty tags.
class OddNamesTest : public NodeProgramTest {
protected:
    // Set in the constructor so SetUp writes the Latin-1 byte 0xE9 into a file name before the
    // node starts.
    OddNamesTest() { extraMusic = {{"Caf\xe9.mp3", "x"}}; }
};

TEST_F(OddNamesTest, JsonStaysValidUtf8WithEmptyFieldsEmpty) {
    auto r = test::runProgram({test::nodeBinary(), "browse", "127.0.0.1:" + std::to_string(port), "--json",
                               "--node-dir", work.path()},
                              20s);
    ASSERT_EQ(r.status, 0) << r.out;
    // The title comes from that file name, written as U+00E9 in JSON.
    EXPECT_TRUE(contains(r.out, "\"title\": \"Caf\\u00e9\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"artist\": \"\"")) << r.out;
    // An empty tag must print as "" and never as a single space.
    EXPECT_FALSE(contains(r.out, "\" \"")) << r.out;
    // Walks the whole output sequence by sequence; a length of 0 from utf8SequenceLength fails at
    // that byte.
    for (std::size_t i = 0; i < r.out.size();) {
        std::size_t n = utf8SequenceLength(r.out, i);
        ASSERT_GT(n, 0u) << "not UTF-8 at byte " << i;
        i += n;
    }
}

class PasswordNodeTest : public NodeProgramTest {
protected:
    // Switches the password on with s3cret before SetUp writes the settings.
    PasswordNodeTest() { settings = "[SelvixShare]\r\nfriendlyname=Den PC\r\npasswordEnabled=1\r\npassword=s3cret\r\n"; }
    // The fixture node's address as host:port for the client commands.
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }
};

TEST_F(PasswordNodeTest, WrongOrMissingPasswordsAreErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"browse", target()}, "asks for a password"},
        {{"browse", target(), "--password", "nope"}, "refused the password"},
        {{"get", "http://" + target() + "/fetch?fn=" + tokenOf("First Song.mp3"), "-o", work.file("x.mp3")},
         "asks for a password"},
        {{"get", "http://" + target() + "/fetch?fn=" + tokenOf("First Song.mp3"), "-o", work.file("x.mp3"),
          "--password", "nope"},
         "refused the password"},
    };
    // Each case gets --node-dir nd so client state stays in work; a wrong or missing password must
    // exit 1 with a message saying which failure it was.
    for (auto& c : cases) {
        c.args.insert(c.args.end(), {"--node-dir", work.file("nd")});
        auto r = runNode(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.out;
        EXPECT_TRUE(contains(r.out, c.says)) << c.args[0] << ": " << r.out;
    }
    // A failed password is never stored, and a refused get creates no file.
    EXPECT_FALSE(std::filesystem::exists(work.file("nd/passwords")));
    EXPECT_FALSE(std::filesystem::exists(work.file("x.mp3")));
}

TEST_F(PasswordNodeTest, BrowseShowsNoCredentialsAndGetTakesThePassword) {
    auto r = runNode({"browse", target(), "--password", "s3cret", "--json", "--node-dir", work.file("nd")});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string url = "http://" + target() + "/fetch?fn=" + tokenOf("First Song.mp3");
    EXPECT_TRUE(contains(r.out, "\"url\": \"" + url + "\"")) << r.out;
    // Neither the listing nor its URLs carry the password.
    EXPECT_FALSE(contains(r.out, "s3cret")) << r.out;

    // get takes the password as an option too.
    auto got = runNode({"get", url, "-o", work.file("song.mp3"), "--password", "s3cret", "--node-dir",
                        work.file("nd")});
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(readFile(work.file("song.mp3")), std::string(1000, 'a'));
}

TEST_F(PasswordNodeTest, PromptDoesNotEchoAsksOnceAndStoresOnlyWhatWorked) {
    std::string nodeDir = work.file("nd");
    // A wrong answer: one prompt, exit 1, no echo of the typed word, nothing stored.
    auto wrong = runOnTerminal({"browse", target(), "--node-dir", nodeDir}, "Password for", "nope\n");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_EQ(occurrences(wrong.out, "Password for"), 1u) << wrong.out;
    EXPECT_FALSE(contains(wrong.out, "nope")) << wrong.out;
    EXPECT_FALSE(std::filesystem::exists(nodeDir + "/passwords"));

    // An empty answer fails the same way.
    auto empty = runOnTerminal({"browse", target(), "--node-dir", nodeDir}, "Password for", "\n");
    EXPECT_EQ(empty.status, 1) << empty.out;
    EXPECT_FALSE(std::filesystem::exists(nodeDir + "/passwords"));

    // The right answer lists the tracks and stores the password in nd/passwords, readable and
    // writable by the owner only.
    auto right = runOnTerminal({"browse", target(), "--node-dir", nodeDir}, "Password for", "s3cret\n");
    EXPECT_EQ(right.status, 0) << right.out;
    EXPECT_FALSE(contains(right.out, "s3cret")) << right.out;
    EXPECT_TRUE(contains(right.out, "First Song")) << right.out;
    struct stat st {};
    ASSERT_EQ(stat((nodeDir + "/passwords").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The stored password serves the next commands without a terminal.
    std::string url = "http://" + target() + "/fetch?fn=" + tokenOf("First Song.mp3");
    // No terminal and no --password: only the stored password can let this through.
    auto got = runNode({"get", url, "-o", work.file("song.mp3"), "--node-dir", nodeDir});
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(readFile(work.file("song.mp3")), std::string(1000, 'a'));
}

TEST_F(PasswordNodeTest, M3uOfAProtectedPeerPlaysThroughTheLocalNodeWithoutThePassword) {
    const std::string token = tokenOf("First Song.mp3");
    // No web address written by the local node: the default one, said.
    auto r = runNode({"m3u", target(), "--password", "s3cret", "--node-dir", work.file("nd")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "http://127.0.0.1:9080/stream/" + target() + "/" + token + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "assumes at http://127.0.0.1:9080/")) << r.out;
    EXPECT_FALSE(contains(r.out, "s3cret")) << r.out;
    // Entries stream through the local node, so neither the password nor a direct fetch URL
    // appears.
    EXPECT_FALSE(contains(r.out, "/fetch?")) << r.out;

    // The address the local node wrote in its status file.
    work.write("nd/status", "pid=1\nport=9005\nweb=http://127.0.0.1:9181/\n");
    // With a status file whose web line names port 9181, entries use that address; -o writes the
    // playlist to a file with an EXTINF line per track.
    r = runNode({"m3u", target(), "--password", "s3cret", "--node-dir", work.file("nd"), "-o", work.file("list.m3u")});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string list = readFile(work.file("list.m3u"));
    EXPECT_TRUE(contains(list, "#EXTINF:-1,First Song\nhttp://127.0.0.1:9181/stream/" + target() + "/" + token + "\n"))
        << list;
    EXPECT_FALSE(contains(list, "s3cret")) << list;
}

TEST(NodeHelpTest, EveryCommandHasHelpAndTheProgramAVersion) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--help"}, "selvix-node peers HOST"},
        {{"browse", "--help"}, "--search WORDS"},
        {{"get", "--help"}, "--force"},
        {{"peers", "--help"}, "--json"},
        {{"--share", "x", "--help"}, "--share DIR"},
        {{"--help"}, "selvix-node m3u HOST"},
        {{"get", "--help"}, "Artist/Album/NN Title.ext"},
        {{"m3u", "--help"}, "stream/"},
        {{"status", "--help"}, "servers [list | add HOST | remove HOST]"},
        {{"--help"}, "--port N"},
    };
    // Each help text exits 0, starts with "usage:" and mentions the listed option or command.
    for (const auto& c : cases) {
        auto r = runNode(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_TRUE(r.out.starts_with("usage:\n")) << r.out;
        EXPECT_TRUE(contains(r.out, c.mentions)) << r.out;
    }
    auto version = runNode({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "selvix-node 0.943\n");
    // An unknown option exits 2, apart from the 1 of failed runs.
    auto wrong = runNode({"get", "--bogus"});
    EXPECT_EQ(wrong.status, 2) << wrong.out;
    EXPECT_TRUE(contains(wrong.out, "unknown option --bogus")) << wrong.out;
}

// Settings files the node must refuse before it shares anything or
// rewrites them: the message names the file and what is wrong.
TEST(NodeSettingsFileTest, UnfitSettingsStopTheStart) {
    REQUIRE_ISOLATED();
    TempDir music, data;
    music.write("a.mp3", "x");
    // The binary junk content is built with an explicit length of 7 so its embedded NUL byte stays
    // in the string.
    struct Case {
        const char* what;
        std::string content;  // of the settings file; "" for none
        std::string settingsPath;  // "" for data/selvix.ini
        const char* says;
    } cases[] = {
        {"switch as a word", "[SelvixShare]\npasswordEnabled=yes\npassword=p\n", "", "passwordEnabled=yes"},
        {"switch as true", "[SelvixShare]\r\nselfInSuperList=true\r\n", "", "selfInSuperList=true"},
        {"switch as 2", "[SelvixShare]\nignoreUnAuthorisedServers=2\n", "", "ignoreUnAuthorisedServers=2"},
        {"no section", "friendlyname=Den\n", "", "no [SelvixShare] section"},
        {"other section only", "[Other]\nfriendlyname=Den\n", "", "no [SelvixShare] section"},
        {"byte-order mark", "\xEF\xBB\xBF[SelvixShare]\nfriendlyname=Den\n", "", "byte-order mark"},
        {"binary junk", std::string("\x7f" "ELF\0\x01\x02", 7), "", "NUL"},
        {"a stray line", "[SelvixShare]\nfriendlyname=Den\njunk\n", "", "line 3"},
        {"missing folder", "", data.file("missing/selvix.ini"), "does not exist"},
        {"a folder", "", data.path(), "is a folder"},
        {"an empty password switched on", "[SelvixShare]\npasswordEnabled=1\npassword=\n", "", "needs a password"},
        {"a password switched on and none", "[SelvixShare]\npasswordEnabled=1\n", "", "needs a password"},
    };
    // One node directory serves all cases; each writes selvix.ini afresh or points --settings at a
    // path that is missing or is a folder.
    for (const auto& c : cases) {
        std::string path = c.settingsPath.empty() ? data.file("selvix.ini") : c.settingsPath;
        if (c.settingsPath.empty()) data.write("selvix.ini", c.content);
        auto r = runNode({"--share", music.path(), "--node-dir", data.path(), "--settings", path}, 10s);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
        EXPECT_TRUE(contains(r.out, path)) << c.what << ": " << r.out;
        EXPECT_TRUE(contains(r.out, c.says)) << c.what << ": " << r.out;
        // No case may get as far as listening.
        EXPECT_FALSE(contains(r.out, "Listening")) << c.what << ": " << r.out;
        if (c.settingsPath.empty()) {
            // The refused file keeps its bytes exactly: the node does not rewrite it.
            EXPECT_EQ(readFile(path), c.content) << c.what << ": rewritten";
        }
    }
}

}  // namespace
}  // namespace svx
