// The extended M3U reader of playlist import.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestKit.h"
#include "ui/M3uReader.h"

namespace svx {
namespace {

using test::TempDir;

// Answers from a table of "file/key" values and records every question.
class FakeMetadata : public TrackMetadataSource {
public:
    // values maps "file/key" to an answer; asked records every question in order. On a miss the
    // buffer is left as the reader passed it.
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;

    void fetchMetadata(const std::string& fileName, const char* key, char* buffer,
                       int bufferSize) override {
        asked.push_back(fileName + "/" + key);
        // Every buffer the reader passes must hold at least 255 bytes.
        EXPECT_GE(bufferSize, 255);
        auto it = values.find(fileName + "/" + key);
        // strncpy copies at most bufferSize bytes, enough for the short answers used here.
        if (it != values.end()) std::strncpy(buffer, it->second.c_str(), bufferSize);
    }
};

// The results of one import: the entries read, the log lines, and the fake that answered the
// metadata questions.
struct Read {
    ItemList entries;
    std::vector<std::string> log;
    FakeMetadata metadata;
};

// Runs the reader on path and collects each line it logs into r.log.
void readInto(Read& r, const std::string& path) {
    readM3u(path, r.entries, r.metadata, [&](const std::string& line) { r.log.push_back(line); });
}

std::vector<std::string> locations(const ItemList& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.location);
    return out;
}

// The #EXTM3U header must match exactly, or nothing is read, which also rules out plain M3U. CR,
// LF and CR LF all end a line. The line after an #EXTINF tag, ending at ':' or ',', is taken
// verbatim as a track name. None of these shapes logs anything.
TEST(M3uReader, TracksOfEachFileShape) {
    using L = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string content;
        L tracks;
    } cases[] = {
        {"LF lines", "#EXTM3U\n#EXTINF:10,A\nC:\\a.mp3\n#EXTINF:20,B\nb.mp3\n",
         L{"C:\\a.mp3", "b.mp3"}},
        {"CR LF lines", "#EXTM3U\r\n#EXTINF:10,A\r\na.mp3\r\n#EXTINF:20,B\r\nb.mp3\r\n",
         L{"a.mp3", "b.mp3"}},
        {"CR lines", "#EXTM3U\r#EXTINF:10,A\ra.mp3\r#EXTINF:20,B\rb.mp3\r", L{"a.mp3", "b.mp3"}},
        {"no line end at the end", "#EXTM3U\n#EXTINF:1,A\na.mp3", L{"a.mp3"}},
        {"trailing blank line adds an empty name", "#EXTM3U\n#EXTINF:1,A\na.mp3\n\n",
         L{"a.mp3", ""}},
        {"no #EXTINF gives one empty name", "#EXTM3U\na.mp3\nb.mp3\n", L{""}},
        {"header only", "#EXTM3U\n", L{}},
        {"lines between tracks are skipped",
         "#EXTM3U\n#EXTINF:1,A\na.mp3\nstray.mp3\n#EXTVLCOPT:x\n#EXTINF:2,B\nb.mp3\n",
         L{"a.mp3", "b.mp3"}},
        {"tag ends at a comma", "#EXTM3U\n#EXTINF,A\na.mp3\n", L{"a.mp3"}},
        {"another tag with the same start", "#EXTM3U\n#EXTINFO:1,A\na.mp3\n", L{""}},
        {"name taken as it stands", "#EXTM3U\n#EXTINF:1,A\n  ..\\x y.mp3 \n", L{"  ..\\x y.mp3 "}},
        {"header with a trailing space", "#EXTM3U \n#EXTINF:1,A\na.mp3\n", L{}},
        {"header in lower case", "#extm3u\n#EXTINF:1,A\na.mp3\n", L{}},
        {"plain M3U", "a.mp3\nb.mp3\n", L{}},
        {"empty file", "", L{}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Read r;
        // dir.write returns the path of the file it writes.
        readInto(r, dir.write("list.m3u", c.content));
        EXPECT_EQ(locations(r.entries), c.tracks) << c.what;
        EXPECT_TRUE(r.log.empty()) << c.what;
    }
}

// For each track in file order the reader asks artist, then album, then title, and stores each
// answer in the matching field.
TEST(M3uReader, AsksArtistAlbumTitleOfEachTrackInOrder) {
    TempDir dir;
    Read r;
    r.metadata.values = {{"a.mp3/artist", "Ar"}, {"a.mp3/album", "Al"}, {"a.mp3/title", "Ti"},
                         {"b.mp3/artist", "Only artist"}};
    readInto(r, dir.write("list.m3u", "#EXTM3U\n#EXTINF:1,x\na.mp3\n#EXTINF:1,y\nb.mp3\n"));

    EXPECT_EQ(r.metadata.asked,
              (std::vector<std::string>{"a.mp3/artist", "a.mp3/album", "a.mp3/title",
                                        "b.mp3/artist", "b.mp3/album", "b.mp3/title"}));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].artist, "Ar");
    EXPECT_EQ(r.entries[0].album, "Al");
    EXPECT_EQ(r.entries[0].title, "Ti");
    // Keys the player leaves unanswered stay empty, not the artist again.
    EXPECT_EQ(r.entries[1].artist, "Only artist");
    EXPECT_EQ(r.entries[1].album, "");
    EXPECT_EQ(r.entries[1].title, "");
}

TEST(M3uReader, AMissingFileIsLoggedAndKeepsTheList) {
    TempDir dir;
    Read r;
    r.entries.push_back(MediaItem{"earlier.mp3", "", "", ""});
    // The path names a file that does not exist in the fresh directory.
    readInto(r, dir.file("missing.m3u"));

    // Entries already in the list survive the failed read.
    EXPECT_EQ(locations(r.entries), std::vector<std::string>{"earlier.mp3"});
    ASSERT_EQ(r.log.size(), 1u);
    // rfind with position 0 is a starts-with check: the single log line begins with the fixed
    // prefix and also names the file.
    EXPECT_EQ(r.log[0].rfind("Error processing m3u file : ", 0), 0u) << r.log[0];
    EXPECT_NE(r.log[0].find("missing.m3u"), std::string::npos) << r.log[0];
}

}  // namespace
}  // namespace svx
