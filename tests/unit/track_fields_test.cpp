// Track, disc, year, genre, length and cover as the tag reader takes them
// from real files: MP3s made here, FLAC, Ogg Vorbis and WAV files made by
// sox and tagged with TagLib, as a user's tagger would, and files encoded
// and tagged by ffmpeg (tests/fixtures/tags, from make-tag-fixtures).
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "HostilePictures.h"
#include "TestKit.h"
#include "library/FolderPicture.h"
#include "library/TagReader.h"

namespace svx {
namespace {

using test::TempDir;

// The picture limit passed to every read here, 20 MiB; the 50 MiB pictures below exceed it.
constexpr std::size_t MAX_PICTURE = 20u << 20;

// A tone of `seconds` made by sox; "" when sox is missing.
std::string tone(const TempDir& dir, const std::string& name, double seconds) {
    // sox synthesises a stereo 440 Hz sine at 44.1 kHz in the format named by the file's
    // extension. Its errors are discarded, and a nonzero exit status gives "" so the caller can
    // skip the test.
    std::string path = dir.file(name);
    std::string command = "sox -q -n -r 44100 -c 2 '" + path + "' synth " + std::to_string(seconds) +
                          " sine 440 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : "";
}

// Returns a new picture with a JPEG MIME type. The caller hands it to TagLib's addPicture, which
// takes ownership, so it is not deleted here.
TagLib::FLAC::Picture* flacPicture(const std::string& data, TagLib::FLAC::Picture::Type type) {
    auto* p = new TagLib::FLAC::Picture;
    p->setType(type);
    p->setMimeType("image/jpeg");
    p->setData(TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size())));
    return p;
}

// Going through TagLib's PropertyMap writes the same five fields into each format's own tag.
// `replace` overwrites any earlier value, and nothing reaches disk until the caller's save().
void setCommonFields(TagLib::File& file) {
    TagLib::PropertyMap p = file.properties();
    p.replace("TITLE", TagLib::StringList("Real title"));
    p.replace("TRACKNUMBER", TagLib::StringList("7/12"));
    p.replace("DISCNUMBER", TagLib::StringList("2/3"));
    p.replace("DATE", TagLib::StringList("1987"));
    p.replace("GENRE", TagLib::StringList("Jazz"));
    file.setProperties(p);
}

// Numbers that are out of range or not numeric ("70000", "x/2") read as 0. Control bytes in a
// genre become single spaces and trailing ones are trimmed, so "Post\tRock\n" gives "Post Rock".
TEST(TrackFields, NumbersYearGenreAndPictureOfAnMp3Tag) {
    std::string front = test::testJpeg(40, 40, false, 1), back = test::testJpeg(40, 40, false, 2);
    struct Case {
        const char* what;
        test::Mp3Fields fields;
        TrackInfo info;
        std::string picture;
    } cases[] = {
        {"all fields, front cover after another picture",
         {"T", "3/12", "2/2", "1999", "Rock", front, 3, back}, {3, 2, 1999, 0, "Rock", ""}, front},
        {"only another picture: it is taken", {"T", "", "", "", "", back, 0, ""}, {}, back},
        {"no numbers", {"T", "", "", "", "", "", 3, ""}, {}, ""},
        {"numbers out of range", {"T", "70000", "x/2", "", "", "", 3, ""}, {}, ""},
        {"genre of control bytes", {"T", "1", "", "", "Post\tRock\n", "", 3, ""}, {1, 0, 0, 0, "Post Rock", ""}, ""},
    };
    for (const Case& c : cases) {
        EmbeddedPicture picture;
        TrackTexts t = readTagsFromMemory(test::mp3With(c.fields), "x.mp3", &picture, MAX_PICTURE);
        EXPECT_EQ(t.title, "T") << c.what;
        EXPECT_EQ(t.info.track, c.info.track) << c.what;
        EXPECT_EQ(t.info.disc, c.info.disc) << c.what;
        EXPECT_EQ(t.info.year, c.info.year) << c.what;
        EXPECT_EQ(t.info.genre, c.info.genre) << c.what;
        EXPECT_EQ(picture.bytes, c.picture) << c.what;
        // Every file here has audio frames, so each must report some length.
        EXPECT_GT(t.info.durationMs, 0u) << c.what;
    }
}

// An MP3's length from its first frame: a Xing or VBRI count, else the
// stream's bytes over the bit rate, whatever tag follows the frames.
TEST(TrackFields, Mp3LengthsFromTheFirstFrame) {
    const std::string tagged = test::mp3With({});  // ten 417-byte frames at 128 kbit/s, 44.1 kHz
    // The ten frames end the file, so this is the offset of the first frame's header, just past
    // the tag.
    const std::size_t firstFrame = tagged.size() - 10 * 417;
    // Overwrites bytes at `at` within the first frame and leaves the file's length unchanged.
    auto withAt = [&](std::size_t at, const std::string& bytes) {
        std::string out = tagged;
        return out.replace(firstFrame + at, bytes.size(), bytes);
    };
    // Xing and VBRI fields are big-endian; the APE fields below use le32.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // An ID3v1 tag is a fixed 128 bytes: "TAG" and 125 more.
    std::string id3v1 = "TAG" + std::string(125, '\0');
    // An APEv2 item is its value size, its flags, a NUL-ended key and the value. The footer
    // follows: "APETAGEX", version 2000, the tag size counting its 32-byte footer, the item count,
    // flags and 8 reserved bytes.
    std::string apeItem = le32(1) + le32(0) + std::string("Title\0x", 7);
    std::string ape = apeItem + "APETAGEX" + le32(2000) + le32(static_cast<std::uint32_t>(apeItem.size() + 32)) +
                      le32(1) + le32(0) + std::string(8, '\0');
    // The side information of a stereo MPEG-1 frame is 32 bytes: the
    // headers of an encoder follow it.
    std::string xing = "Xing" + be32(3) + be32(1000) + be32(400000);
    // Both encoder headers go at offset 36 of the first frame: its 4-byte header plus the 32 bytes
    // of side information. The VBRI header carries 200000 bytes and 500 frames as be32 values.
    std::string vbri = "VBRI" + std::string("\0\1\0\0\0\x50", 6) + be32(200000) + be32(500) + std::string(14, '\0');
    struct Case {
        const char* what;
        std::string file;
        std::uint32_t ms;
    } cases[] = {
        {"constant bit rate: ten frames", tagged, 261},
        {"an ID3v1 tag after the frames", tagged + id3v1, 261},
        {"an APE tag after the frames", tagged + ape, 261},
        {"both", tagged + ape + id3v1, 261},
        {"a Xing header of 1000 frames", withAt(36, xing), 26122},
        {"a VBRI header of 500 frames", withAt(36, vbri), 13061},
        {"no frame at all", tagged.substr(0, firstFrame), 0},
        {"a thousand bytes of zeros", tagged.substr(0, firstFrame) + std::string(1000, '\0'), 0},
    };
    // The length is frames times 1152 samples over 44100 Hz: 1000 frames give 26122 ms and 500
    // give 13061 ms. Without such a header, 4170 bytes x 8 / 128 kbit/s gives 260.6 ms, expected
    // as 261. With no frame at all the length is 0, but the title is still read.
    for (const Case& c : cases) {
        TrackTexts t = readTagsFromMemory(c.file, "x.mp3", nullptr, MAX_PICTURE);
        EXPECT_EQ(t.title, "A title") << c.what;
        EXPECT_EQ(t.info.durationMs, c.ms) << c.what;
    }
}

// A 50 MiB picture is over the 20 MiB limit. It is flagged tooLarge with no bytes kept, and the
// tag's texts are still read.
TEST(TrackFields, APictureAboveTheLimitIsRefusedNotCopied) {
    test::Mp3Fields f;
    f.picture = test::testJpeg(16, 16) + std::string(50u << 20, '\0');
    EmbeddedPicture picture;
    TrackTexts t = readTagsFromMemory(test::mp3With(f), "x.mp3", &picture, MAX_PICTURE);
    EXPECT_EQ(t.title, "A title");
    EXPECT_TRUE(picture.tooLarge);
    EXPECT_TRUE(picture.bytes.empty());
}

TEST(TrackFields, RealFilesTaggedByATagger) {
    TempDir dir;
    std::string cover = test::testJpeg(60, 60, false, 5), other = test::testJpeg(60, 60, false, 6);
    // The tones last 2.5, 4.0 and 61.0 s, expected back as 2500, 4000 and 61000 ms.
    std::string flac = tone(dir, "a.flac", 2.5), ogg = tone(dir, "b.ogg", 4.0), mp3 = tone(dir, "c.mp3", 61.0);
    if (flac.empty() || ogg.empty() || mp3.empty()) GTEST_SKIP() << "sox with FLAC, Vorbis and MP3 is needed";
    {
        // Each TagLib file lives in its own block, so it is closed after saving and before
        // readTags opens the path.
        TagLib::FLAC::File f(flac.c_str());
        setCommonFields(f);
        // The artist picture is added before the front cover, so the reader must choose the front
        // cover rather than the first picture.
        f.addPicture(flacPicture(other, TagLib::FLAC::Picture::Artist));
        f.addPicture(flacPicture(cover, TagLib::FLAC::Picture::FrontCover));
        ASSERT_TRUE(f.save());
    }
    {
        TagLib::Ogg::Vorbis::File f(ogg.c_str());
        setCommonFields(f);
        f.tag()->addPicture(flacPicture(cover, TagLib::FLAC::Picture::FrontCover));
        ASSERT_TRUE(f.save());
    }
    {
        TagLib::MPEG::File f(mp3.c_str());
        setCommonFields(f);
        // ID3v2Tag(true) creates the tag if the file has none. The frame is handed to the tag with
        // addFrame.
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        apic->setPicture(TagLib::ByteVector(cover.data(), static_cast<unsigned>(cover.size())));
        f.ID3v2Tag(true)->addFrame(apic);
        ASSERT_TRUE(f.save());
    }
    struct Case {
        std::string path;
        std::uint32_t ms;
    } cases[] = {{flac, 2500}, {ogg, 4000}, {mp3, 61000}};
    for (const Case& c : cases) {
        EmbeddedPicture picture;
        TrackTexts t = readTags(c.path, &picture, MAX_PICTURE);
        EXPECT_EQ(t.title, "Real title") << c.path;
        EXPECT_EQ(t.info.track, 7) << c.path;
        EXPECT_EQ(t.info.disc, 2) << c.path;
        EXPECT_EQ(t.info.year, 1987) << c.path;
        EXPECT_EQ(t.info.genre, "Jazz") << c.path;
        // The fast reading of the audio properties: within a few frames.
        EXPECT_NEAR(static_cast<double>(t.info.durationMs), c.ms, 150.0) << c.path;
        EXPECT_EQ(picture.bytes, cover) << c.path;
    }
}

// SELVIX_TEST_FIXTURES is a macro given at build time; the tag fixtures sit in its "tags" folder.
std::string fixture(const std::string& name) { return std::string(SELVIX_TEST_FIXTURES) + "/tags/" + name; }

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each fixture's length as ffprobe measured it when it was made.
std::map<std::string, double> probedLengths() {
    std::map<std::string, double> lengths;
    std::ifstream in(fixture("lengths.tsv"));
    std::string name;
    double ms;
    // Lines starting with '#' are skipped. An empty line yields '\0' at index 0, fails to parse
    // and is skipped too. A repeated name keeps its last length.
    for (std::string line; std::getline(in, line);)
        if (line[0] != '#' && std::istringstream(line) >> name >> ms) lengths[name] = ms;
    return lengths;
}

TEST(TrackFields, FilesTaggedByAnotherTool) {
    struct Case {
        const char* file;
        const char* title;
        const char* album;
        TrackInfo info;       // track, disc, year, genre; durationMs unused
        const char* picture;  // the fixture it must be, or "" for none
    } cases[] = {
        // MP4: covr, trkn n/N, disk n/N, \xA9day, \xA9gen and the numeric gnre.
        {"aac-jpeg.m4a", "Covered in AAC", "Atoms", {3, 2, 1999, 0, "Rock", ""}, "front.jpg"},
        {"alac-png.m4a", "Lossless", "Atoms", {11, 1, 2003, 0, "Ambient", ""}, "front.png"},
        {"aac-gnre.m4a", "Numbered genre", "Atoms", {1, 3, 2010, 0, "Jazz", ""}, "front.png"},
        // ID3v2.3, v2.4 and v2.2: the front cover after another picture, "07/12", "2/3", "(8)".
        {"id3v23.mp3", "Version three", "Frames", {7, 2, 1987, 0, "Jazz", ""}, "front.jpg"},
        {"id3v24.mp3", "Version four", "Frames", {7, 1, 2001, 0, "Electronic", ""}, "front.png"},
        {"id3v22.mp3", "Version two", "Frames", {3, 2, 1994, 0, "Rock", ""}, "front.jpg"},
        {"id3v23-unsync.mp3", "Unsynchronised", "Frames", {9, 3, 1979, 0, "Funk", ""}, "large.jpg"},
        // Every frame zlib-compressed, the cover above 4 KiB.
        {"id3v23-zlib.mp3", "Compressed 3", "Frames", {5, 1, 2012, 0, "Classical", ""}, "large.jpg"},
        {"id3v24-zlib.mp3", "Compressed 4", "Frames", {5, 1, 2012, 0, "Classical", ""}, "large.jpg"},
        // Opus with a METADATA_BLOCK_PICTURE comment; WAV with RIFF INFO only.
        {"opus-picture.opus", "In Opus", "Pages", {5, 2, 2015, 0, "Folk", ""}, "front.jpg"},
        {"riff-info.wav", "In a RIFF", "Chunks", {4, 0, 2005, 0, "Ambient", ""}, ""},
        // Lengths: VBR with a Xing header, CBR without one.
        {"vbr-xing.mp3", "Variable", "", {}, ""},
        {"cbr-no-xing.mp3", "Constant", "", {}, ""},
    };
    std::map<std::string, double> lengths = probedLengths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Every fixture must have a probed length, or its length check would compare against 0.
        ASSERT_EQ(lengths.count(c.file), 1u) << "no probed length";
        EmbeddedPicture picture;
        TrackTexts t = readTags(fixture(c.file), &picture, MAX_PICTURE);
        EXPECT_EQ(t.title, c.title);
        // Fixtures with an album carry the artist "Tone Makers"; the two length-only fixtures have
        // no artist.
        EXPECT_EQ(t.artist, *c.album ? "Tone Makers" : "");
        EXPECT_EQ(t.album, c.album);
        EXPECT_EQ(t.info.track, c.info.track);
        EXPECT_EQ(t.info.disc, c.info.disc);
        EXPECT_EQ(t.info.year, c.info.year);
        EXPECT_EQ(t.info.genre, c.info.genre);
        EXPECT_NEAR(static_cast<double>(t.info.durationMs), lengths[c.file], 50.0);
        // The embedded picture must match the fixture file byte for byte.
        EXPECT_EQ(picture.bytes, *c.picture ? fileBytes(fixture(c.picture)) : "");
        EXPECT_FALSE(picture.tooLarge);
    }
}

// The folder's picture: "cover", then "folder", then "front"; ".jpg", then
// ".jpeg", then ".png"; in any case; a regular file only.
TEST(TrackFields, TheFolderPictureByNameAndRank) {
    struct Case {
        std::vector<std::string> files;  // beside the track; a trailing '/' makes a folder
        const char* found;               // "" for none
    } cases[] = {
        {{"Cover.JPG"}, "Cover.JPG"},
        {{"folder.png"}, "folder.png"},
        {{"front.jpeg"}, "front.jpeg"},
        {{"front.jpeg", "folder.png", "Cover.JPG"}, "Cover.JPG"},
        {{"front.jpg", "FOLDER.jpeg"}, "FOLDER.jpeg"},
        {{"cover.png", "COVER.jpeg", "cover.jpg"}, "cover.jpg"},
        {{"cover.gif", "covers.jpg", "back.jpg", "cover.jpg.part", "albumart.jpg", "cover"}, ""},
        {{"cover.jpg/", "folder.jpg"}, "folder.jpg"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The track's contents are never read; only its folder matters.
        std::string track = dir.write("album/01 Song.mp3", "x");
        for (const std::string& f : c.files) {
            // A trailing '/' makes a folder with a picture's name, which must be passed over; in
            // the last case the search falls to "folder.jpg".
            if (f.back() == '/')
                std::filesystem::create_directories(dir.file("album/" + f));
            else
                dir.write("album/" + f, "picture");
        }
        // The name ranks before the extension. So "FOLDER.jpeg" beats "front.jpg", and "cover.jpg"
        // beats "COVER.jpeg" and "cover.png".
        std::string expected = *c.found ? dir.file(std::string("album/") + c.found) : "";
        EXPECT_EQ(folderPicturePath(track), expected) << testing::PrintToString(c.files);
    }
}

}  // namespace
}  // namespace svx
