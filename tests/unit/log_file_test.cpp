/*
 * These tests check two things LogFile does as lines are written, using an injected clock and a
 * small size limit. First, a line repeated within a period is held back and counted; its count is
 * written as a "(N more)" line when the period passes, when the line is pushed out of the
 * recent-lines table, or when the log closes. Second, the file is moved to PATH.1 before a line
 * would take it past maxBytes. Each case opens a fresh log in its own temporary directory and
 * compares the file contents exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/LogFile.h"
#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using std::chrono::milliseconds;

// One write: when it happens, in milliseconds after the start, and the text written.
struct Write {
    int atMs;
    const char* text;
};

TEST(LogFile, RepeatedLinesAreCountedNotWritten) {
    struct Case {
        const char* what;
        std::size_t recentLines;
        std::vector<Write> writes;
        const char* expected;  // the file after the log is closed
    };
    const Case cases[] = {
        {"a run is written once, its count at close", 32,
         {{0, "A\n"}, {1, "A\n"}, {2, "A\n"}, {3, "A\n"}, {4, "A\n"}},
         "A\nA (4 more)\n"},
        {"the count comes out at the first write after the period", 32,
         {{0, "A\n"}, {10, "A\n"}, {20, "A\n"}, {60000, "B\n"}},
         "A\nA (2 more)\nB\n"},
        {"a repeat after the period is written again", 32,
         {{0, "A\n"}, {60000, "A\n"}},
         "A\nA\n"},
        {"lines taking turns are each counted", 32,
         {{0, "A\n"}, {1, "B\n"}, {2, "A\n"}, {3, "B\n"}, {4, "A\n"}},
         "A\nB\nA (2 more)\nB (1 more)\n"},
        {"the oldest line makes room, with its count", 2,
         {{0, "A\n"}, {1, "A\n"}, {2, "B\n"}, {3, "C\n"}, {4, "A\n"}},
         "A\nB\nA (1 more)\nC\nA\n"},
        {"the count goes before a CR LF line end", 32,
         {{0, "x - y\r\n"}, {1, "x - y\r\n"}, {2, "x - y\r\n"}},
         "x - y\r\nx - y (2 more)\r\n"},
        {"lines that differ only in their end are distinct", 32,
         {{0, "A\n"}, {1, "A\r\n"}},
         "A\nA\r\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string path = dir.file("node.log");
        auto start = std::chrono::steady_clock::now();
        auto now = start;
        {
            LogLimits limits;
            limits.recentLines = c.recentLines;
            // The clock reads `now` by reference, so each write sees the time set just before it.
            limits.clock = [&now] { return now; };
            LogFile log(path, limits);
            for (const Write& w : c.writes) {
                now = start + milliseconds(w.atMs);
                log.write(w.text);
            }
        }
        // Leaving the block above destroys the log, which writes any pending counts before the
        // file is read.
        EXPECT_EQ(readFile(path), c.expected) << c.what;
    }
}

TEST(LogFile, RotatesBeforeALineWouldPassTheSizeLimit) {
    struct Case {
        const char* what;
        const char* before;  // the log when it is opened
        std::vector<const char*> lines;
        const char* current;
        const char* old;  // PATH.1, or null when there is none
    };
    // With maxBytes 20: 6 + 6 + 8 = 20 bytes stays. Adding "x\n" would make 22, so the file is
    // moved aside first. A 23-byte file already on disk moves at the first write. 11 + 11 = 22
    // moves the a line out, and the c line later moves the b line over it. A 26-byte line goes
    // whole into an empty file.
    const Case cases[] = {
        {"below the limit nothing moves", "", {"one\n", "two\n"}, "one\ntwo\n", nullptr},
        {"exactly at the limit nothing moves", "", {"12345\n", "67890\n", "abcdefg\n"},
         "12345\n67890\nabcdefg\n", nullptr},
        {"the line that does not fit begins a new file", "", {"12345\n", "67890\n", "abcdefg\n", "x\n"},
         "x\n", "12345\n67890\nabcdefg\n"},
        {"a log already too large moves aside at the first line", "0123456789012345678901\n", {"new\n"},
         "new\n", "0123456789012345678901\n"},
        {"a second rotation replaces the old file", "", {"aaaaaaaaaa\n", "bbbbbbbbbb\n", "cccccccccc\n"},
         "cccccccccc\n", "bbbbbbbbbb\n"},
        {"a line longer than the limit is still written whole", "", {"short\n", "0123456789012345678901234\n"},
         "0123456789012345678901234\n", "short\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string path = dir.file("node.log");
        // An empty before means no file exists when the log opens.
        if (*c.before) dir.write("node.log", c.before);
        {
            LogLimits limits;
            limits.maxBytes = 20;
            LogFile log(path, limits);
            for (const char* line : c.lines) log.write(line);
            // Rotation happens as lines are written, not at close.
            EXPECT_EQ(readFile(path), c.current) << c.what;
        }
        if (c.old) {
            EXPECT_EQ(readFile(path + ".1"), c.old) << c.what;
        } else {
            EXPECT_FALSE(fileExists(path + ".1")) << c.what;
        }
    }
}

}  // namespace
}  // namespace svx
