// When a request head is whole, seen as the request reader sees lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/HeadScanner.h"

namespace svx {
namespace {

using State = HeadScanner::State;

// The scanner is built with a 4096-byte line limit and a limit of 256 header lines. Any of CR LF,
// LF or CR ends a line. headSize counts the bytes up to and including the blank line, and body
// bytes after it are left out. If the final CR ends a piece, the head is already whole at that CR.
// The LF that follows is then not counted: the nine bytes fed one at a time give a size of 8. A
// leading blank line alone does not end the head.
TEST(HeadScannerTest, TellsWhenTheHeadIsWhole) {
    const std::string longLine(4097, 'a');
    std::string manyHeaders = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 257; ++i) manyHeaders += "X: y\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // as they arrive
        State state;
        std::size_t headSize;
    } cases[] = {
        {"CR LF lines", {"GET / HTTP/1.0\r\nHost: a\r\n\r\n"}, State::Complete, 27},
        {"LF lines", {"GET / HTTP/1.0\nA: b\n\n"}, State::Complete, 21},
        {"CR lines", {"GET / HTTP/1.0\rA: b\r\r"}, State::Complete, 21},
        {"no headers", {"GET / HTTP/1.0\r\n\r\n"}, State::Complete, 18},
        {"a byte at a time", {"G", "E", "T", " ", "/", "\r", "\n", "\r", "\n"}, State::Complete, 8},
        {"CR LF split between reads", {"GET /\r", "\n\r", "\n"}, State::Complete, 8},
        {"empty request line is not the end", {"\r\n", "GET /\r\n"}, State::More, 0},
        {"empty request line, then a head end", {"\r\n\r\n"}, State::Complete, 4},
        {"body bytes after the head", {"POST /nodes HTTP/1.0\r\n\r\n1.2.3.4:9005:"}, State::Complete, 24},
        {"still in the headers", {"GET / HTTP/1.0\r\nHost: a\r\n"}, State::More, 0},
        {"line at the limit", {"GET /" + std::string(4091, 'a') + "\r\n\r\n"}, State::Complete, 4100},
        {"line over the limit", {longLine}, State::Overrun, 0},
        {"too many header lines", {manyHeaders}, State::Overrun, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadScanner scanner(4096, 256);
        State state = State::More;
        for (const std::string& piece : c.pieces) state = scanner.feed(piece);
        EXPECT_EQ(state, c.state);
        // headSize is compared only for whole heads.
        if (c.state == State::Complete) {
            EXPECT_EQ(scanner.headSize(), c.headSize);
        }
    }
}

// The 256 header lines after the request line are accepted, while 257 overrun, so the request line
// does not count toward the limit.
TEST(HeadScannerTest, AllowsAsManyHeaderLinesAsTheReader) {
    std::string head = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 256; ++i) head += "X: y\r\n";
    HeadScanner scanner(4096, 256);
    EXPECT_EQ(scanner.feed(head + "\r\n"), State::Complete);
}

}  // namespace
}  // namespace svx
