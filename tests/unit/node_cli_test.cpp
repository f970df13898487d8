// The headless host's pure logic: play URLs, search and JSON texts.
#include <gtest/gtest.h>

#include "node/BrowseCommand.h"
#include "node/FolderNode.h"
#include "node/PlayUrl.h"

namespace svx {
namespace {

TEST(PlayUrlTest, Parses) {
    struct Case {
        const char* url;
        bool ok;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* target;
        const char* saveAs;
    } cases[] = {
        {"http://10.0.0.2:9006/fetch?fn=abc12de.mp3", true, "", "", "10.0.0.2", 9006, "/fetch?fn=abc12de.mp3",
         "abc12de.mp3"},
        {"http://SV:p@ss@10.0.0.2:9005/fetch?fn=x.ogg", true, "SV", "p@ss", "10.0.0.2", 9005,
         "/fetch?fn=x.ogg", "x.ogg"},
        {"http://host/music/a.mp3", true, "", "", "host", 80, "/music/a.mp3", "a.mp3"},
        {"http://host", true, "", "", "host", 80, "/", "download"},
        {"http://host/fetch?fn=../../etc", true, "", "", "host", 80, "/fetch?fn=../../etc", "fetch"},
        {"http://host:0/x", false, "", "", "", 0, "", ""},
        {"http://host:70000/x", false, "", "", "", 0, "", ""},
        {"http://host:12ab/x", false, "", "", "", 0, "", ""},
        {"ftp://host/x", false, "", "", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        auto u = parsePlayUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(u->user, c.user) << c.url;
        EXPECT_EQ(u->password, c.password) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
        EXPECT_EQ(downloadNameFor(*u), c.saveAs) << c.url;
    }
}

TEST(BrowseTest, SearchNeedsEveryWordInSomeField) {
    MediaItem item{"u", "Concert A", "Selvix Ensemble", "Tuning Forks"};
    EXPECT_TRUE(matchesSearch(item, ""));
    EXPECT_TRUE(matchesSearch(item, "concert"));
    EXPECT_TRUE(matchesSearch(item, "ENSEMBLE forks"));
    EXPECT_FALSE(matchesSearch(item, "concert chords"));
    // Phrases as in the plug-in's search box; the URL is not searched.
    EXPECT_TRUE(matchesSearch(item, "\"selvix ensemble\""));
    EXPECT_FALSE(matchesSearch(item, "\"ensemble selvix\""));
    EXPECT_FALSE(matchesSearch(MediaItem{"http://h:9005/fetch?fn=q.mp3", "t", "a", "b"}, "fetch"));
}

TEST(BrowseTest, JsonStringsEscapeQuotesAndControls) {
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(jsonString("caf\xe9"), "\"caf\xe9\"");
}

TEST(FolderScanTest, AudioExtensionsOnly) {
    EXPECT_TRUE(isAudioFileName("a.MP3"));
    EXPECT_TRUE(isAudioFileName("b.flac"));
    EXPECT_FALSE(isAudioFileName("cover.jpg"));
    EXPECT_FALSE(isAudioFileName(".mp3"));
    EXPECT_FALSE(isAudioFileName("mp3"));
}

}  // namespace
}  // namespace svx
