// The tag reader's wrapper around the tag library, in this process: texts,
// the cap on their length, compressed frames, nested chapters, and what a
// read may cost (opened read-only, bytes read).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>

#include "HostileFiles.h"
#include "TestKit.h"
#include "library/TagReader.h"

namespace svx {
namespace {

using test::TempDir;

// One number of /proc/self/status or /proc/self/io, e.g. "VmHWM" or "rchar".
long long procNumber(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    return -1;
}

bool isUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(TagReaderTest, TextsOfPlainAndCompressedFrames) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string title;
        std::string artist;
    } cases[] = {
        {"plain frames", test::taggedMp3("A title", "An artist", "An album"), "A title", "An artist"},
        {"control bytes and blanks", test::taggedMp3("  Tab\there\n "), "Tab here", ""},
        {"compressed, version 2.3", test::compressedTitleMp3(40, 3), std::string(40, 'A'), "Bomb artist"},
        {"compressed, version 2.4", test::compressedTitleMp3(40, 4), std::string(40, 'A'), "Bomb artist"},
    };
    for (const Case& c : cases) {
        TrackTexts t = readTagsFromMemory(c.bytes, "x.mp3");
        EXPECT_EQ(t.title, c.title) << c.what;
        EXPECT_EQ(t.artist, c.artist) << c.what;
    }
    EXPECT_EQ(readTagsFromMemory(test::taggedMp3("T", "A", "An album"), "x.mp3").album, "An album");
}

TEST(TagReaderTest, EveryTextIsCutTo1023BytesOnACharacterBoundary) {
    // 3000 two-byte characters: the cut falls inside one at byte 1023.
    std::string latin;
    for (int i = 0; i < 3000; ++i) latin += "\xE9";  // é in Latin-1, two bytes in UTF-8
    TrackTexts t = readTagsFromMemory(test::taggedMp3(latin, std::string(5000, 'b')), "x.mp3");
    EXPECT_EQ(t.title.size(), 1022u);
    EXPECT_TRUE(isUtf8(t.title));
    EXPECT_EQ(t.artist, std::string(MAX_TAG_TEXT, 'b'));
}

TEST(TagReaderTest, ACompressedBombInflatesNoFurtherThanTheCap) {
    // 50 MiB of title from a 51 KB file, in both compressed frame forms.
    for (int version : {3, 4}) {
        std::string bomb = test::compressedTitleMp3(50u << 20, version);
        ASSERT_LT(bomb.size(), 60000u);
        readTagsFromMemory(test::taggedMp3("warm-up"), "x.mp3");
        long long before = procNumber("/proc/self/status", "VmHWM");
        TrackTexts t = readTagsFromMemory(bomb, "bomb.mp3");
        long long grown = procNumber("/proc/self/status", "VmHWM") - before;  // KiB
        EXPECT_EQ(t.title, std::string(MAX_TAG_TEXT, 'A')) << version;
        EXPECT_EQ(t.artist, "Bomb artist") << "frames after the bomb are still read, version " << version;
        EXPECT_LT(grown, 8 * 1024) << "peak memory grew by " << grown << " KiB, version " << version;
    }
}

TEST(TagReaderTest, CompressedPicturesInflateNoFurtherThanOnePictureLimit) {
    // Each frame 50 MiB of picture from some 50 KB; a shared cap of about one
    // picture limit, not one per frame.
    std::string bombs = test::compressedPicturesMp3(50u << 20, 6);
    ASSERT_LT(bombs.size(), 400000u);
    readTagsFromMemory(test::taggedMp3("warm-up"), "x.mp3");
    long long before = procNumber("/proc/self/status", "VmHWM");
    EmbeddedPicture picture;
    TrackTexts t = readTagsFromMemory(bombs, "bombs.mp3", &picture, 20u << 20);
    long long grown = procNumber("/proc/self/status", "VmHWM") - before;  // KiB
    EXPECT_EQ(t.title, "After the pictures");
    EXPECT_TRUE(picture.tooLarge);
    EXPECT_TRUE(picture.bytes.empty());
    // A few copies of one limit (61 MiB; 120 under AddressSanitizer's
    // quarantine), where a cap per frame cost 245 MiB.
    EXPECT_LT(grown, 160 * 1024) << "peak memory grew by " << grown << " KiB";
    std::printf("peak memory growth for six compressed picture bombs: %lld KiB\n", grown);
}

TEST(TagReaderTest, ChaptersNestedDeepDoNotReachTheLibrarysRecursion) {
    // 20,000 deep overflowed the stack inside the library.
    for (bool toc : {false, true}) {
        TrackTexts t = readTagsFromMemory(test::nestedChaptersMp3(20000, toc), "deep.mp3");
        EXPECT_EQ(t.title, "Outer title") << (toc ? "CTOC" : "CHAP");
    }
}

TEST(TagReaderTest, FilesAreOpenedReadOnly) {
    TempDir dir;
    std::string path = dir.write("song.mp3", test::taggedMp3("Read only"));
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
    EXPECT_EQ(readTags(path).title, "Read only");
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(watch, buffer, sizeof buffer);
    ::close(watch);
    ASSERT_GT(n, 0) << "the file was not opened at all";
    for (char* p = buffer; p < buffer + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        EXPECT_FALSE(e->mask & IN_CLOSE_WRITE) << "the reader opened the file for writing";
        p += sizeof(inotify_event) + e->len;
    }
}

TEST(TagReaderTest, AHugeFileOfZerosIsNotReadThrough) {
    // A sparse 3 GiB .mp3: the library looks for an audio frame block by
    // block to its end unless the read budget stops it.
    TempDir dir;
    std::string path = dir.file("zeros.mp3");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    long long before = procNumber("/proc/self/io", "rchar");
    TrackTexts t = readTags(path);
    long long read = procNumber("/proc/self/io", "rchar") - before;
    EXPECT_TRUE(t.title.empty());
    EXPECT_LT(read, 128LL << 20) << read << " bytes read";
}

TEST(TagReaderTest, MissingAndEmptyFilesHaveNoTexts) {
    TempDir dir;
    EXPECT_TRUE(readTags(dir.file("missing.mp3")).title.empty());
    EXPECT_TRUE(readTags(dir.write("empty.mp3", "")).title.empty());
    EXPECT_TRUE(readTagsFromMemory("", "x.m4a").title.empty());
}

}  // namespace
}  // namespace svx
