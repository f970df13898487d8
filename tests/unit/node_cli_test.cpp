// The headless host's pure logic: play URLs, search and JSON texts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "data/NodeSettings.h"
#include "cli/AlbumLayout.h"
#include "cli/BrowseCommand.h"
#include "cli/DownloadReply.h"
#include "cli/FolderNode.h"
#include "cli/M3uCommand.h"
#include "cli/TrackNumbers.h"
#include "cli/PlayUrl.h"
#include "cli/StatusFile.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "TestKit.h"

namespace svx {
namespace {

// Each case gives a URL, whether it parses, its parts, and the local name downloadNameFor derives.
// User and password split at the last '@', so "p@ss" survives whole. The port defaults to 80 and
// an empty path becomes "/". The save name comes from fn= or the last path segment. A traversing
// fn falls back to the segment "fetch", and a bare host gives "download". A leading dot and the
// ESC and DEL bytes turn into '_'. Ports 0, 70000 and "12ab" fail, and so does any scheme other
// than http.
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
        {"http://host/fetch?fn=.bashrc", true, "", "", "host", 80, "/fetch?fn=.bashrc", "_bashrc"},
        {"http://host/fetch?fn=a\x1b[2Jb\x7f.mp3", true, "", "", "host", 80, "/fetch?fn=a\x1b[2Jb\x7f.mp3",
         "a_[2Jb_.mp3"},
        {"http://host/music/.hidden", true, "", "", "host", 80, "/music/.hidden", "_hidden"},
        {"http://host:0/x", false, "", "", "", 0, "", ""},
        {"http://host:70000/x", false, "", "", "", 0, "", ""},
        {"http://host:12ab/x", false, "", "", "", 0, "", ""},
        {"ftp://host/x", false, "", "", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        auto u = parsePlayUrl(c.url);
        // ASSERT stops the test on a wrong success flag, so u is never dereferenced when empty.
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

TEST(DownloadReplyTest, ContentRangeIsReadStrictly) {
    struct Case {
        const char* value;
        bool ok;
        bool unsatisfied;
        std::int64_t start, end, total;
    } cases[] = {
        {"bytes 100-199/200", true, false, 100, 199, 200},
        {"bytes 0-0/1", true, false, 0, 0, 1},
        {"bytes 5-9/*", true, false, 5, 9, -1},
        {"bytes */50000", true, true, 0, 0, 50000},
        {"bytes=100-199/200", false, false, 0, 0, 0},  // '=' for the space
        {"bytes 100-/200", false, false, 0, 0, 0},  // no end
        {"bytes -5-9/20", false, false, 0, 0, 0},  // a sign
        {"bytes 10-9/20", false, false, 0, 0, 0},  // start after end
        {"bytes 10-20/20", false, false, 0, 0, 0},  // end at the total
        {"bytes */*", false, false, 0, 0, 0},
        {"bytes 1-2", false, false, 0, 0, 0},  // no total
        {"items 1-2/3", false, false, 0, 0, 0},
        {"bytes 1-9223372036854775807/9223372036854775807", false, false, 0, 0, 0},  // beyond any size
        {"bytes 18446744073709551617-2/3", false, false, 0, 0, 0},  // overflows 64 bits
    };
    for (const auto& c : cases) {
        auto r = parseContentRange(c.value);
        ASSERT_EQ(r.has_value(), c.ok) << c.value;
        if (!c.ok) continue;
        EXPECT_EQ(r->unsatisfied, c.unsatisfied) << c.value;
        EXPECT_EQ(r->start, c.start) << c.value;
        EXPECT_EQ(r->end, c.end) << c.value;
        EXPECT_EQ(r->total, c.total) << c.value;
    }
    // MAX_DOWNLOAD_SIZE itself is accepted and one more is not. A sign or empty text fails as
    // well.
    EXPECT_EQ(parseDownloadSize("4503599627370496"), MAX_DOWNLOAD_SIZE);
    EXPECT_FALSE(parseDownloadSize("4503599627370497"));
    EXPECT_FALSE(parseDownloadSize("9223372036854775807"));
    EXPECT_FALSE(parseDownloadSize("+5"));
    EXPECT_FALSE(parseDownloadSize(""));
}

// Matching ignores case. Every word must appear in the title, artist or album, though not all in
// the same one. An empty query matches everything.
TEST(BrowseTest, SearchNeedsEveryWordInSomeField) {
    MediaItem item{"u", "Concert A", "Selvix Ensemble", "Tuning Forks"};
    EXPECT_TRUE(matchesSearch(item, ""));
    EXPECT_TRUE(matchesSearch(item, "concert"));
    EXPECT_TRUE(matchesSearch(item, "ENSEMBLE forks"));
    EXPECT_FALSE(matchesSearch(item, "concert chords"));
    // Phrases as in the plug-in's search box; the URL is not searched.
    EXPECT_TRUE(matchesSearch(item, "\"selvix ensemble\""));
    EXPECT_FALSE(matchesSearch(item, "\"ensemble selvix\""));
    // The first field, the URL, is never searched, so "fetch" finds nothing even though the URL
    // contains it.
    EXPECT_FALSE(matchesSearch(MediaItem{"http://h:9005/fetch?fn=q.mp3", "t", "a", "b"}, "fetch"));
}

TEST(BrowseTest, JsonStringsAreValidUtf8) {
    struct Case {
        const char* text;
        const char* json;
    } cases[] = {
        {"a\"b\\c\n\x01", "\"a\\\"b\\\\c\\u000a\\u0001\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},  // UTF-8 kept
        {"caf\xe9", "\"caf\\u00e9\""},                   // Latin-1 byte
        {"\xc3", "\"\\u00c3\""},                         // cut sequence
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},              // overlong '/'
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
        {"\x7f", "\"\\u007f\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

// A name is "artist - title" when both are known, plus the extension taken from fn. '/' and
// newline become '_', and a title of ".." gains a leading '_'. An empty title falls back to the fn
// name even when an artist is set, and an fn without an extension gives no suffix.
TEST(BrowseTest, TrackFileNames) {
    struct Case {
        MediaItem item;
        const char* name;
    } cases[] = {
        {{"http://h:9005/fetch?fn=Ab12xy.mp3", "Song", "Band", "Album"}, "Band - Song.mp3"},
        {{"http://h:9005/fetch?fn=Ab12xy.flac", "Song", "", ""}, "Song.flac"},
        {{"http://h:9005/fetch?fn=Ab12xy.mp3", "AC/DC live", "", ""}, "AC_DC live.mp3"},
        {{"http://h:9005/fetch?fn=Ab12xy.mp3", "..", "", ""}, "_..mp3"},
        {{"http://h:9005/fetch?fn=Ab12xy.mp3", "a\nb", "", ""}, "a_b.mp3"},
        {{"http://h:9005/fetch?fn=Ab12xy.mp3", "", "Band", ""}, "Ab12xy.mp3"},
        {{"http://h:9005/fetch?fn=Ab12xy", "Song", "", ""}, "Song"},
    };
    for (const auto& c : cases) EXPECT_EQ(trackFileName(c.item), c.name) << c.item.title;
    // A long title is cut on a character boundary, and keeps its extension.
    std::string title;
    // 150 two-byte characters make 300 bytes. The name keeps the first 200 bytes, exactly 100
    // whole characters, and then appends ".ogg".
    for (int i = 0; i < 150; ++i) title += "\xc3\xa9";
    std::string name = trackFileName({"http://h/fetch?fn=x.ogg", title, "", ""});
    EXPECT_EQ(name, std::string(title, 0, 200) + ".ogg");
}

// Paths are artist/album/NN title.ext, numbered within each album by list order, so the two Кино
// tracks get 01 and 02 despite a track between them. A Latin-1 artist comes out as UTF-8. Missing
// or blank artist and album become "Unknown Artist" and "Unknown Album", and a missing title uses
// the fn stem. "../../etc/passwd" has its slashes turned to '_' and its leading dot to '_', giving
// "_._.._etc_passwd". Equal titles still get their own numbers.
TEST(AlbumLayoutTest, TracksGoUnderArtistAndAlbumNumberedInListOrder) {
    const ItemList items = {
        {"http://h:9005/fetch?fn=a1.mp3", "Звезда", "Кино", "Группа крови"},
        {"http://h:9005/fetch?fn=b1.flac", "Jóga", "Bj\xf6rk", "Homogenic"},  // Latin-1 artist
        {"http://h:9005/fetch?fn=a2.mp3", "Кукушка", "Кино", "Группа крови"},
        {"http://h:9005/fetch?fn=c1.ogg", "", "", ""},                       // nothing known
        {"http://h:9005/fetch?fn=d1.mp3", "../../etc/passwd", "AC/DC", ".hidden"},
        {"http://h:9005/fetch?fn=e1.mp3", "Same", "X", "Y"},
        {"http://h:9005/fetch?fn=e2.mp3", "Same", "X", "Y"},
        {"http://h:9005/fetch?fn=f1.mp3", "Odd", "   ", "Y"},
    };
    const std::vector<std::string> expected = {
        "Кино/Группа крови/01 Звезда.mp3",
        "Björk/Homogenic/01 Jóga.flac",
        "Кино/Группа крови/02 Кукушка.mp3",
        "Unknown Artist/Unknown Album/01 c1.ogg",
        "AC_DC/_hidden/01 _._.._etc_passwd.mp3",
        "X/Y/01 Same.mp3",
        "X/Y/02 Same.mp3",
        "Unknown Artist/Y/01 Odd.mp3",
    };
    EXPECT_EQ(albumLayoutPaths(items), expected);
    // Two names that differ only in what a file name cannot hold stay two files.
    const ItemList clash = {{"http://h/fetch?fn=1.mp3", "A/B", "X", "Y"}, {"http://h/fetch?fn=1.mp3", "A_B", "X", "Y"}};
    // "A/B" and "A_B" both clean to "A_B", yet they must not land on one path and overwrite each
    // other.
    const auto paths = albumLayoutPaths(clash);
    EXPECT_NE(paths[0], paths[1]);
}

// The status file as it reads once `done` holds of it (the writer gathers
// peers for a moment), or as it last read after five seconds.
NodeStatus statusOnceItShows(const std::string& path, const std::function<bool(const NodeStatus&)>& done) {
    // The file is polled up to 500 times at 10 ms intervals, about five seconds. If done never
    // holds, the last read is returned so the caller's checks report what was seen.
    NodeStatus read;
    for (int i = 0; i < 500; ++i) {
        read = parseNodeStatus(readFile(path));
        if (done(read)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read;
}

// Only track and disc are set; every other TrackInfo field keeps its default.
TrackInfo numbered(std::uint16_t track, std::uint16_t disc) {
    TrackInfo t;
    t.track = track;
    t.disc = disc;
    return t;
}

// Peer numbers replace list positions only when every track of an album has them, and paths stay
// in list order. Here the album spanning discs 1 and 2 gets "disc-track" prefixes, while the one
// with discs 1 and 0 gets plain numbers. "Partly" lacks info for c2, so it falls back to positions
// 01 and 02. The two tracks both numbered 4 become "04 Twin" and "04 Twin (2)".
TEST(AlbumLayoutTest, RealTrackNumbersWhereThePeerTellsThemForTheWholeAlbum) {
    const ItemList items = {
        {"http://h/fetch?fn=a1.mp3", "Late", "X", "Two discs"},  {"http://h/fetch?fn=a2.mp3", "Early", "X", "Two discs"},
        {"http://h/fetch?fn=a3.mp3", "Mid", "X", "Two discs"},   {"http://h/fetch?fn=b1.mp3", "Ten", "X", "One disc"},
        {"http://h/fetch?fn=b2.mp3", "Three", "X", "One disc"},  {"http://h/fetch?fn=c1.mp3", "Numbered", "X", "Partly"},
        {"http://h/fetch?fn=c2.mp3", "Not", "X", "Partly"},      {"http://h/fetch?fn=d1.mp3", "Twin", "X", "Same"},
        {"http://h/fetch?fn=d2.mp3", "Twin", "X", "Same"},
    };
    TrackInfoMap info;
    info["a1.mp3"] = numbered(12, 2);
    info["a2.mp3"] = numbered(1, 1);
    info["a3.mp3"] = numbered(7, 1);
    info["b1.mp3"] = numbered(10, 1);
    info["b2.mp3"] = numbered(3, 0);
    info["c1.mp3"] = numbered(5, 0);
    info["d1.mp3"] = numbered(4, 0);
    info["d2.mp3"] = numbered(4, 0);
    const std::vector<std::string> expected = {
        "X/Two discs/2-12 Late.mp3", "X/Two discs/1-01 Early.mp3", "X/Two discs/1-07 Mid.mp3",
        "X/One disc/10 Ten.mp3",     "X/One disc/03 Three.mp3",
        "X/Partly/01 Numbered.mp3",  "X/Partly/02 Not.mp3",  // one track unnumbered: places, as today
        "X/Same/04 Twin.mp3",        "X/Same/04 Twin (2).mp3",
    };
    EXPECT_EQ(albumLayoutPaths(items, info), expected);
}

// Lengths round to the nearest second: 499 ms gives 0:00 and 500 ms gives 0:01. Zero gives empty
// text. Hours appear from 3 600 000 ms and are not capped: 4 000 000 s is 1111 h, 6 min and 40 s.
TEST(TrackNumbersTest, LengthsAndOrder) {
    struct Case {
        std::uint32_t ms;
        const char* text;
    } cases[] = {{0, ""}, {499, "0:00"}, {500, "0:01"}, {61'000, "1:01"}, {3'599'499, "59:59"}, {3'600'000, "1:00:00"},
                 {4'000'000'000u, "1111:06:40"}};
    for (const Case& c : cases) EXPECT_EQ(lengthText(c.ms), c.text) << c.ms;

    ItemList items = {{"http://h/fetch?fn=u.mp3", "Unnumbered", "", ""}, {"http://h/fetch?fn=b.mp3", "D2T1", "", ""},
                      {"http://h/fetch?fn=a.mp3", "D1T2", "", ""},       {"http://h/fetch?fn=c.mp3", "NoDiscT1", "", ""}};
    TrackInfoMap info;
    info["b.mp3"] = numbered(1, 2);
    info["a.mp3"] = numbered(2, 1);
    info["c.mp3"] = numbered(1, 0);
    // Items sort by disc, then track, and items with no info go last. Disc 0 sorts ahead of disc 1
    // here.
    sortByTrackNumber(items, info);
    std::vector<std::string> titles;
    for (const auto& it : items) titles.push_back(it.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"NoDiscT1", "D1T2", "D2T1", "Unnumbered"}));
}

TEST(M3uTextTest, LengthsFromThePeerElseMinusOne) {
    const ItemList items = {{"http://h:9005/fetch?fn=a.mp3", "Known", "Art", ""},
                            {"http://h:9005/fetch?fn=b.mp3", "Unknown", "Art", ""}};
    TrackInfoMap info;
    info["a.mp3"].durationMs = 215'600;
    // 215 600 ms is 215.6 s, which rounds to 216. A track with no known length gets -1, and the
    // entry title is "artist - title".
    EXPECT_EQ(m3uText(items, "h:9005", "", info),
              "#EXTM3U\n#EXTINF:216,Art - Known\nhttp://h:9005/fetch?fn=a.mp3\n"
              "#EXTINF:-1,Art - Unknown\nhttp://h:9005/fetch?fn=b.mp3\n");
    // Without the info map no real length is written.
    EXPECT_EQ(m3uText(items, "h:9005", "").find("#EXTINF:216"), std::string::npos);
}

// The node's own facts (pid, port, shares, scan, extra keys) reach the file at once. Peers appear
// only after a delay, hence the polling. A peer name's tab and newline turn into spaces, so it
// cannot add fields or fake peer lines.
TEST(StatusFileTest, WhatTheNodeWritesReadsBackAndGoesWithIt) {
    test::TempDir dir;
    const std::string path = dir.file(STATUS_FILE_NAME);
    {
        StatusFile status(dir.path());
        status.setPort(9005);
        status.setShares({"/music", "/more music"});
        status.setScan(42, 1765640000);
        status.set("web", "http://127.0.0.1:9080/");
        // The node's own facts are there at once.
        NodeStatus own = parseNodeStatus(readFile(path));
        EXPECT_GT(own.pid, 0);
        EXPECT_EQ(own.port, 9005);
        EXPECT_EQ(own.shares, (std::vector<std::string>{"/music", "/more music"}));
        EXPECT_EQ(own.tracks, 42);
        EXPECT_EQ(own.lastScan, 1765640000);
        EXPECT_EQ(own.other.at("web"), "http://127.0.0.1:9080/");

        NodeRecord peer;
        peer.address = 0x0100007F;
        peer.port = 9006;
        peer.name = "Evil\tname\npeer=1.2.3.4:1\t9\tno\tFake";  // a peer's name is one field
        peer.trackCount = 7;
        peer.passwordRequired = true;
        status.peerJoined(peer);
        NodeStatus read = statusOnceItShows(path, [](const NodeStatus& s) { return !s.peers.empty(); });
        ASSERT_EQ(read.peers.size(), 1u);
        // The peer's address prints as dotted text joined to its port.
        EXPECT_EQ(read.peers[0].address, "127.0.0.1:9006");
        EXPECT_EQ(read.peers[0].tracks, 7);
        EXPECT_TRUE(read.peers[0].passwordRequired);
        EXPECT_EQ(read.peers[0].name, "Evil name peer=1.2.3.4:1 9 no Fake");
        EXPECT_EQ(read.port, 9005);
        status.peerLeft(peer);
        EXPECT_TRUE(statusOnceItShows(path, [](const NodeStatus& s) { return s.peers.empty(); }).peers.empty());
    }
    // Destroying the StatusFile removes both the file and its ".tmp" sibling.
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".tmp"));
    // Damaged text reads as what it can.
    NodeStatus junk = parseNodeStatus("port=x\npeer=only\tthree\tfields\n\n=\ntracks=5");
    EXPECT_EQ(junk.port, 0);
    EXPECT_TRUE(junk.peers.empty());
    EXPECT_EQ(junk.tracks, 5);
}

// A hundred peers meeting this node within a second cost one write or two,
// not one each, and every one of them is in the file.
TEST(StatusFileTest, ABurstOfPeersIsWrittenTogether) {
    test::TempDir dir;
    const std::string path = dir.file(STATUS_FILE_NAME);
    StatusFile status(dir.path());
    const std::uint64_t before = status.writes();
    // Every tenth peer leaves right after joining, so 90 of the 100 remain.
    for (int i = 1; i <= 100; ++i) {
        NodeRecord peer;
        peer.address = 0x0000000A | (static_cast<IpAddress>(i) << 24);  // 10.0.0.i
        peer.port = 9005;
        peer.name = "peer " + std::to_string(i);
        status.peerJoined(peer);
        if (i % 10 == 0) status.peerLeft(peer);
    }
    NodeStatus read = statusOnceItShows(path, [](const NodeStatus& s) { return s.peers.size() == 90; });
    EXPECT_EQ(read.peers.size(), 90u);
    // The whole burst costs at most two writes, because joins during the delay are gathered into
    // one.
    EXPECT_LE(status.writes() - before, 2u);
}

// A node stopping with peers not yet written neither waits for them nor
// leaves its file behind.
TEST(StatusFileTest, TheEndDoesNotWaitForUnwrittenPeers) {
    test::TempDir dir;
    const std::string path = dir.file(STATUS_FILE_NAME);
    auto start = std::chrono::steady_clock::now();
    {
        StatusFile status(dir.path());
        NodeRecord peer;
        peer.address = 0x0100007F;
        peer.port = 9006;
        status.peerJoined(peer);
    }
    // The destructor returns sooner than PEER_WRITE_DELAY, so the pending peer write is dropped
    // instead of awaited.
    EXPECT_LT(std::chrono::steady_clock::now() - start, StatusFile::PEER_WRITE_DELAY);
    EXPECT_FALSE(fileExists(path));
}

// Empty or blank text passes. The section name and keys match regardless of case, and a value
// splits at the first '=', so "a=b" is a valid name. '#' and ';' start comments, even indented
// ones. Other sections, even with free text, are ignored. Boolean keys take exactly 0 or 1, so "",
// "on" and "01" fail, and the error names the key in its canonical spelling. A missing section and
// an unclosed header are both reported.
TEST(SettingsTextTest, FitTextsPassAndUnfitOnesAreNamed) {
    struct Case {
        const char* text;
        const char* error;  // a part of it; nullptr: fine
    } cases[] = {
        {"", nullptr},
        {"\r\n\r\n", nullptr},
        {"[SelvixShare]\r\nfriendlyname=Den\r\npasswordEnabled=1\r\n", nullptr},
        {"; comment\n[selvixshare]\n  passwordEnabled = 0  \n", nullptr},
        {"[Other]\npasswordEnabled=yes\n[SelvixShare]\ntrackcount=3\n", nullptr},
        {"[SelvixShare]\nfriendlyname=a=b\n", nullptr},
        {"[Other]\nfree text of another program\n[SelvixShare]\nfriendlyname=Den\n", nullptr},
        {"[SelvixShare]\npasswordEnabled=\n", "passwordEnabled="},
        {"[SelvixShare]\nPASSWORDENABLED=on\n", "passwordEnabled=on"},
        {"[SelvixShare]\nignoreDuplicateRemoteItems=01\n", "ignoreDuplicateRemoteItems=01"},
        {"[Other]\nx=1\n", "no [SelvixShare] section"},
        {"[SelvixShare\n", "line 1"},
        {"# comment\n[SelvixShare]\n  # indented comment\nfriendlyname=Den\n", nullptr},
    };
    for (const auto& c : cases) {
        auto error = findSettingsError(c.text);
        if (!c.error) {
            // gtest evaluates the streamed message only when the check fails, and then error holds
            // a value, so *error is never read from an empty optional.
            EXPECT_FALSE(error) << c.text << ": " << *error;
        } else {
            ASSERT_TRUE(error) << c.text;
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

// The extension matches regardless of case, and it needs a stem before the dot: ".mp3" and "mp3"
// are rejected.
TEST(FolderScanTest, AudioExtensionsOnly) {
    EXPECT_TRUE(isAudioFileName("a.MP3"));
    EXPECT_TRUE(isAudioFileName("b.flac"));
    EXPECT_FALSE(isAudioFileName("cover.jpg"));
    EXPECT_FALSE(isAudioFileName(".mp3"));
    EXPECT_FALSE(isAudioFileName("mp3"));
}

}  // namespace
}  // namespace svx
