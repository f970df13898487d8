#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

// Hands out its bytes at most `chunk` at a time through a buffer of
// `bufferSize`, so tests can put a line end exactly on a buffer boundary.
class ChunkedInStream : public InStream {
public:
    ChunkedInStream(std::string data, std::size_t bufferSize, std::size_t chunk)
        : InStream(bufferSize), data_(std::move(data)), chunk_(chunk) {}

protected:
    std::size_t rawRead(char* buf, std::size_t n) override {
        std::size_t k = std::min({n, chunk_, data_.size() - next_});
        std::memcpy(buf, data_.data() + next_, k);
        next_ += k;
        return k;
    }

private:
    std::string data_;
    std::size_t chunk_;
    std::size_t next_ = 0;
};

std::vector<std::string> allLines(InStream& in) {
    std::vector<std::string> lines;
    while (!in.atEnd()) lines.push_back(in.line());
    return lines;
}

TEST(InStreamLine, SplitsAtEveryKindOfLineEnd) {
    struct Case {
        const char* input;
        std::size_t bufferSize;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\nb\n", 64, {"a", "b"}},
        {"a\r\nb\r\n", 64, {"a", "b"}},
        {"a\rb\r", 64, {"a", "b"}},
        {"a\r\n\r\nb", 64, {"a", "", "b"}},
        {"a\n\rb", 64, {"a", "", "b"}},  // LF then CR: two line ends
        {"last line without end", 64, {"last line without end"}},
        {"abc\r\nd", 4, {"abc", "d"}},              // CR ends the first buffer, LF starts the next
        {"abc\rd", 4, {"abc", "d"}},                // lone CR at the boundary
        {"abcdefghij\nk", 4, {"abcdefghij", "k"}},  // a line spanning buffers
        {"", 64, {}},
    };
    for (const auto& c : cases) {
        ChunkedInStream in(c.input, c.bufferSize, c.bufferSize);
        EXPECT_EQ(allLines(in), c.lines) << "input: " << c.input;
    }
}

TEST(InStreamLine, LimitCountsBytesBeforeTheLineEnd) {
    ChunkedInStream exact("abcd\r\nrest", 4, 4);
    EXPECT_EQ(exact.line(4), "abcd");
    EXPECT_EQ(exact.line(4), "rest");

    ChunkedInStream over("abcde\nrest", 4, 4);  // the fifth byte sits in the second buffer
    try {
        over.line(4);
        FAIL() << "no error";
    } catch (const StreamError& e) {
        EXPECT_STREQ(e.what(), "Token too long");
    }
}

TEST(InStreamToken, ReadsRunsOfASet) {
    ChunkedInStream in("key:value\n", 3, 3);
    EXPECT_EQ(in.token(CharSet::allBut(":\r\n")), "key");
    EXPECT_EQ(in.get(), ':');
    EXPECT_EQ(in.token(CharSet::allBut(":\r\n")), "value");
    EXPECT_EQ(in.token(CharSet::of("xyz")), "");  // nothing of the set: empty, nothing consumed
    EXPECT_EQ(in.get(), '\n');
    EXPECT_EQ(in.get(), -1);
}

TEST(InStreamToken, SkipThenTokenAndLimit) {
    ChunkedInStream in("   123456789 x", 4, 2);
    in.skip(CharSet::of(" "));
    EXPECT_THROW(in.token(CharSet::of("0123456789"), 8), StreamError);

    ChunkedInStream fits("123456789 x", 4, 2);
    EXPECT_EQ(fits.token(CharSet::of("0123456789"), 9), "123456789");
    EXPECT_EQ(fits.peek(), ' ');
}

TEST(InStreamReadAll, StopsAtTheLimitAndLeavesTheRest) {
    ChunkedInStream in(std::string(10000, 'a') + "tail", 512, 700);
    EXPECT_EQ(in.readAll(10000), std::string(10000, 'a'));
    EXPECT_EQ(in.readAll(), "tail");
    EXPECT_TRUE(in.atEnd());
}

TEST(AtomicFileWriter, OldFileStaysWholeUntilCommit) {
    test::TempDir dir;
    std::string path = dir.write("list.txt", "old content\r\n");
    {
        AtomicFileWriter out(path);
        out.write(std::string(100000, 'n'));  // more than one buffer reaches the temporary file
        EXPECT_EQ(readFile(path), "old content\r\n");
    }  // abandoned
    EXPECT_EQ(readFile(path), "old content\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    {
        AtomicFileWriter out(path);
        out.writeLine("new content");
        out.commit();
    }
    EXPECT_EQ(readFile(path), "new content\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(FileInStream, SeeksAndSizesPastFourGigabytes) {
    test::TempDir dir;
    std::string path = dir.file("big.bin");
    const std::uint64_t offset = (std::uint64_t{5} << 30) + 3;  // 5 GiB + 3: above every 32-bit offset
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(offset));
        out << "tail";  // the file stays sparse: nothing below is written
        ASSERT_TRUE(out.good());
    }
    FileInStream in(path);
    EXPECT_EQ(in.size(), offset + 4);
    in.seek(offset);
    EXPECT_EQ(in.readAll(), "tail");
    in.seek(offset + 2);  // a second seek drops what the first read buffered
    EXPECT_EQ(in.readAll(), "il");
}

TEST(FileInStream, MissingFileNamesThePath) {
    test::TempDir dir;
    try {
        FileInStream in(dir.file("none.txt"));
        FAIL() << "no error";
    } catch (const StreamError& e) {
        EXPECT_NE(std::string(e.what()).find("none.txt"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace svx
