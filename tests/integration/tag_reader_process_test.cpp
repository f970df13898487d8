// The tag reader process: texts come back, and a reader that dies, hangs or
// is stopped costs one file, never the caller; the next read starts a new
// reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "ChildProcess.h"
#include "HostileFiles.h"
#include "HostilePictures.h"
#include "TestKit.h"
#include "library/TagReader.h"
#include "library/TagReaderPool.h"
#include "library/TagReaderProcess.h"
#include "library/Thumbnails.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Outcome = TagReaderProcess::Outcome;

// The children of this process, from every thread's list.
std::vector<pid_t> children() {
    // Reads /proc, so it runs on Linux only. Each task's "children" file lists the children
    // started by that thread, so readers spawned from any thread are found. If opendir fails the
    // loop never runs and the list is empty.
    std::vector<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* e = tasks ? ::readdir(tasks) : nullptr) {
        // Skips the "." and ".." entries.
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
        for (pid_t p; in >> p;) out.push_back(p);
    }
    if (tasks) ::closedir(tasks);
    return out;
}

class TagReaderProcessTest : public ::testing::Test {
protected:
    TempDir dir;
    // Written when the fixture is built, before each test; its three tags are the texts every
    // successful read of it must return.
    std::string song = dir.write("song.mp3", test::taggedMp3("A title", "An artist", "An album"));

    // A stand-in reader that answers every file as "A title" but hangs for
    // good on a name with "hang" in it: the real reader has nothing left
    // that blocks.
    std::string hangingReader() {
        // Reads one path per line and prints one tab-separated answer line per path. On a path
        // containing "hang" it replaces itself with sleep, so no answer comes and the paths still
        // queued in its input are never read.
        std::string path = dir.write("hanging-reader.sh",
                                     "#!/bin/sh\n"
                                     "while IFS= read -r path; do\n"
                                     "  case \"$path\" in *hang*) exec sleep 600;; esac\n"
                                     "  printf 'A title\\t\\t\\t0\\t0\\t0\\t0\\t\\t-\\t\\n'\n"
                                     "done\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(TagReaderProcessTest, ReadsTextsInAChild) {
    // One reader serves all three reads; the child count afterwards shows no new process was
    // started between them.
    TagReaderProcess reader(test::nodeBinary());
    for (int i = 0; i < 3; ++i) {
        auto r = reader.read(song);
        ASSERT_EQ(r.outcome, Outcome::Read) << r.problem;
        EXPECT_EQ(r.texts.title, "A title");
        EXPECT_EQ(r.texts.artist, "An artist");
        EXPECT_EQ(r.texts.album, "An album");
    }
    EXPECT_EQ(children().size(), 1u) << "one reader serves every read";
}

TEST_F(TagReaderProcessTest, DeeplyNestedFilesCostAtMostTheirOwnTexts) {
    TagReaderProcess reader(test::nodeBinary());
    // Nesting 60000 atoms deep and 20000 frames deep, with and without the table-of-contents
    // variant. Each such read may fail, but must not report Stopped.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"moov.m4a", test::nestedMoovM4a(60000)},
                                      {"chap.mp3", test::nestedChaptersMp3(20000)},
                                      {"ctoc.mp3", test::nestedChaptersMp3(20000, true)}}) {
        auto r = reader.read(dir.write(name, bytes));
        EXPECT_NE(r.outcome, Outcome::Stopped) << name;
        // The next plain read must still give the title, so a reader that broke on the nested file
        // was replaced.
        EXPECT_EQ(reader.read(song).texts.title, "A title") << "after " << name;
    }
}

TEST_F(TagReaderProcessTest, AReaderThatDiesIsReplaced) {
    TagReaderProcess reader(test::nodeBinary());
    ASSERT_EQ(reader.read(song).outcome, Outcome::Read);
    auto pids = children();
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids[0], SIGSEGV);
    std::this_thread::sleep_for(50ms);
    auto r = reader.read(song);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    // Killed by the signal, or ended by a sanitizer's handler of it (which
    // aborts under abort_on_error).
    EXPECT_TRUE(r.problem.find("signal " + std::to_string(SIGSEGV)) != std::string::npos ||
                r.problem.find("signal " + std::to_string(SIGABRT)) != std::string::npos ||
                r.problem.find("ended with status") != std::string::npos)
        << r.problem;
    // The read after the failure starts a new reader and succeeds.
    EXPECT_EQ(reader.read(song).texts.title, "A title");
}

TEST_F(TagReaderProcessTest, AFifoNamedAsAudioIsNotWaitedFor) {
    // Opening a FIFO without a writer would block the reader for good.
    std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A 2 s time-out: if the reader blocked opening the FIFO, the first result would be a time-out
    // failure instead of a Read with an empty title.
    TagReaderProcess reader(test::nodeBinary(), 2s);
    auto r = reader.readAll({fifo, song});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].outcome, Outcome::Read) << r[0].problem;
    EXPECT_EQ(r[0].texts.title, "");
    EXPECT_EQ(r[1].texts.title, "A title");
}

TEST_F(TagReaderProcessTest, AReaderThatHangsIsKilledAtItsTimeOut) {
    std::string hang = dir.file("hang.mp3");
    // With a 300 ms time-out, the hang on the second path is cut short. The two later copies of
    // song were already written to the dead reader, so they must be sent again to the new one,
    // which answers them normally.
    TagReaderProcess reader(hangingReader(), 300ms);
    // The files sent ahead of the answers go to the next reader.
    auto r = reader.readAll({song, hang, song, song});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].texts.title, "A title");
    EXPECT_EQ(r[1].outcome, Outcome::Failed);
    EXPECT_NE(r[1].problem.find("took more than"), std::string::npos) << r[1].problem;
    for (int i : {2, 3}) {
        EXPECT_EQ(r[i].outcome, Outcome::Read) << i << ": " << r[i].problem;
        EXPECT_EQ(r[i].texts.title, "A title") << i;
    }
}

TEST_F(TagReaderProcessTest, AStopEndsAWaitingRead) {
    std::string fifo = dir.file("hang.mp3");
    // No time-out is given, so the read can end only through the stop flag, which the other thread
    // sets after 200 ms.
    TagReaderProcess reader(hangingReader());
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    auto r = reader.read(fifo, &stop);
    stopper.join();
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    // Once stopped, the read must return with the reader killed and reaped, leaving no child
    // process.
    EXPECT_TRUE(children().empty()) << "the stopped reader is gone";
}

TEST_F(TagReaderProcessTest, AMissingProgramIsAFailureNotACrash) {
    // A program that does not exist gives a Failed result with a reason, not an exception.
    TagReaderProcess reader(dir.file("no-such-program"));
    auto r = reader.read(song);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_FALSE(r.problem.empty());
}

}  // namespace
}  // namespace svx

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Outcome = TagReaderProcess::Outcome;

// Covers in the child: thumbnails made there, keyed by content, the folder's
// picture where a track has none, and a refusal said for what it is.
class TagReaderCoversTest : public ::testing::Test {
protected:
    // Counts regular files only, so subfolders are ignored; each picture yields two files, which
    // is why the expected counts are even.
    std::size_t thumbnails() const {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(art.path())) n += e.is_regular_file();
        return n;
    }
    TempDir music, art;
};

// Five tracks share one embedded cover, which must give one pair of thumbnails. Folder b holds two
// pictures and Cover.Png wins over FOLDER.JPG, while folder c has none. Two pictures make the
// expected total of 4 files.
TEST_F(TagReaderCoversTest, EmbeddedAndFolderCoversBecomeSharedThumbnails) {
    std::string cover = test::testJpeg(800, 800);
    test::Mp3Fields f;
    f.track = "4";
    f.picture = cover;
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(music.write("a/" + std::to_string(i) + ".mp3", test::mp3With(f)));
    // A folder without embedded covers: its picture, whatever the case of its
    // name; "cover" before "folder".
    music.write("b/FOLDER.JPG", test::testJpeg(300, 300, false, 9));
    music.write("b/Cover.Png", test::testPng(200, 200));
    paths.push_back(music.write("b/x.mp3", test::taggedMp3("X")));
    paths.push_back(music.write("c/none.mp3", test::taggedMp3("None")));

    TagReaderProcess reader(test::nodeBinary(), 10s, art.path());
    auto r = reader.readAll(paths);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(r[i].outcome, Outcome::Read) << r[i].problem;
        EXPECT_EQ(r[i].texts.info.track, 4);
        EXPECT_EQ(r[i].texts.info.artKey, pictureKey(cover));
        EXPECT_FALSE(r[i].pictureRefused);
    }
    EXPECT_EQ(r[5].texts.info.artKey, pictureKey(test::testPng(200, 200)));
    // A track with no embedded cover and no folder picture gets an empty art key.
    EXPECT_EQ(r[6].texts.info.artKey, "");
    EXPECT_EQ(thumbnails(), 4u) << "one pair per picture";
}

// For each case, the first read makes the pair. The folder is then emptied, and a second track
// with the same key must make the pair again, so the reader may not trust a record of files it
// made earlier.
TEST_F(TagReaderCoversTest, ThumbnailsRemovedBetweenBatchesAreMadeAgain) {
    test::Mp3Fields f;
    f.picture = test::testJpeg(100, 100);
    const std::string folderCover = test::testJpeg(90, 90, false, 4);
    music.write("b/cover.jpg", folderCover);
    struct Case {
        const char* what;
        std::string first, second, key;
    } cases[] = {
        {"embedded", music.write("a/1.mp3", test::mp3With(f)), music.write("a/2.mp3", test::mp3With(f)),
         pictureKey(f.picture)},
        {"the folder's", music.write("b/1.mp3", test::taggedMp3("1")), music.write("b/2.mp3", test::taggedMp3("2")),
         pictureKey(folderCover)},
    };
    TagReaderProcess reader(test::nodeBinary(), 10s, art.path());
    for (const Case& c : cases) {
        ASSERT_EQ(reader.read(c.first).texts.info.artKey, c.key) << c.what;
        ASSERT_EQ(thumbnails(), 2u) << c.what;
        // As the node's sweep does once no track names them.
        std::filesystem::remove_all(art.path());
        // Recreated at once because directory_iterator in thumbnails() throws on a missing folder.
        std::filesystem::create_directories(art.path());
        EXPECT_EQ(reader.read(c.second).texts.info.artKey, c.key) << c.what;
        EXPECT_EQ(thumbnails(), 2u) << c.what << ": the same reader must not take them for still there";
        std::filesystem::remove_all(art.path());
        std::filesystem::create_directories(art.path());
    }
}

TEST_F(TagReaderCoversTest, APoolReadsABatchInOrderWithEachCoverMadeOnce) {
    // Three albums of 200 tracks, each with its own cover: enough for two
    // processes, cut between albums.
    std::vector<std::string> paths, covers;
    // 600 tracks, with the title being the overall index, for example "T450" for album 2, track
    // 50.
    for (int album = 0; album < 3; ++album) {
        test::Mp3Fields f;
        f.picture = test::testJpeg(64, 64, false, album + 1);
        covers.push_back(f.picture);
        for (int i = 0; i < 200; ++i) {
            f.title = "T" + std::to_string(album * 200 + i);
            char name[32];
            // Gives names such as "1/007.mp3" for album 1, track 7.
            std::snprintf(name, sizeof name, "%d/%03d.mp3", album, i);
            paths.push_back(music.write(name, test::mp3With(f)));
        }
    }
    // A pool of two readers; the results must come back in input order, so r[i] pairs with title
    // "T" + i and cover i / 200.
    TagReaderPool pool(test::nodeBinary(), 10s, art.path(), 2);
    auto r = pool.readAll(paths);
    ASSERT_EQ(r.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(r[i].outcome, Outcome::Read) << paths[i] << ": " << r[i].problem;
        EXPECT_EQ(r[i].texts.title, "T" + std::to_string(i));
        EXPECT_EQ(r[i].texts.info.artKey, pictureKey(covers[i / 200])) << paths[i];
    }
    // Three covers times two files; any leftover temporary file would raise the count.
    EXPECT_EQ(thumbnails(), 6u) << "a pair per cover, no temporary file left";
    EXPECT_EQ(children().size(), 2u);
}

// Four hostile pictures, one small JPEG padded with 50 MiB of zero bytes (50u << 20), and a FIFO
// as a folder cover. The loop covers every path but the last: each must still read its texts,
// report a refused picture with a reason and get no art key.
TEST_F(TagReaderCoversTest, HostileCoversAreRefusedAndLeaveNoFile) {
    std::vector<std::string> pictures = {test::hugeHeaderJpeg(), test::pngBomb(), test::truncatedJpeg(),
                                         test::cmykProgressiveJpeg()};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        test::Mp3Fields f;
        f.picture = pictures[i];
        paths.push_back(music.write("h/" + std::to_string(i) + ".mp3", test::mp3With(f)));
    }
    test::Mp3Fields big;
    big.picture = test::testJpeg(16, 16) + std::string(50u << 20, '\0');
    paths.push_back(music.write("h/big.mp3", test::mp3With(big)));
    // A FIFO named as a folder cover must not hang the reader.
    std::filesystem::create_directories(music.file("f"));
    ASSERT_EQ(::mkfifo(music.file("f/cover.jpg").c_str(), 0644), 0);
    paths.push_back(music.write("f/song.mp3", test::taggedMp3("Song")));

    TagReaderProcess reader(test::nodeBinary(), 10s, art.path());
    auto r = reader.readAll(paths);
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
        ASSERT_EQ(r[i].outcome, Outcome::Read) << paths[i] << ": " << r[i].problem;
        EXPECT_EQ(r[i].texts.title, "A title") << paths[i];
        EXPECT_TRUE(r[i].pictureRefused) << paths[i];
        EXPECT_FALSE(r[i].pictureProblem.empty()) << paths[i];
        EXPECT_EQ(r[i].texts.info.artKey, "") << paths[i];
    }
    // The track beside the FIFO cover reads without a refusal, and no thumbnail at all is left
    // behind.
    EXPECT_EQ(r.back().outcome, Outcome::Read) << r.back().problem;
    EXPECT_FALSE(r.back().pictureRefused);
    EXPECT_EQ(thumbnails(), 0u);
}

// Files tagged by ffmpeg (tests/fixtures/tags): every field the reader takes
// crosses from the child whole; an MP4's JPEG or PNG cover wins over the
// folder's picture, which a track without one takes.
TEST_F(TagReaderCoversTest, AnEmbeddedCoverWinsOverTheFolderPicture) {
    // The fixture folder comes from the SELVIX_TEST_FIXTURES compile definition.
    auto fixture = [](const std::string& name) { return std::string(SELVIX_TEST_FIXTURES) + "/tags/" + name; };
    // The whole file as bytes; a file that cannot be opened gives an empty string.
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string folderPicture = test::testPng(64, 64);
    music.write("a/folder.png", folderPicture);
    struct Case {
        const char* file;
        std::string key;
    } cases[] = {
        {"aac-jpeg.m4a", pictureKey(bytesOf(fixture("front.jpg")))},
        {"aac-gnre.m4a", pictureKey(bytesOf(fixture("front.png")))},
        {"riff-info.wav", pictureKey(folderPicture)},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        paths.push_back(music.file(std::string("a/") + c.file));
        std::filesystem::copy_file(fixture(c.file), paths.back());
    }
    TagReaderProcess reader(test::nodeBinary(), 10s, art.path());
    auto r = reader.readAll(paths);
    ASSERT_EQ(r.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(r[i].outcome, Outcome::Read) << cases[i].file << ": " << r[i].problem;
        EXPECT_EQ(r[i].texts.info.artKey, cases[i].key) << cases[i].file;
        // readTags run in this process is the reference: the child's title, artist, album and info
        // fields must match it one for one.
        TrackTexts direct = readTags(paths[i]);
        const TrackInfo &got = r[i].texts.info, &want = direct.info;
        EXPECT_EQ(std::tie(r[i].texts.title, r[i].texts.artist, r[i].texts.album),
                  std::tie(direct.title, direct.artist, direct.album))
            << cases[i].file;
        EXPECT_EQ(std::tie(got.track, got.disc, got.year, got.genre, got.durationMs),
                  std::tie(want.track, want.disc, want.year, want.genre, want.durationMs))
            << cases[i].file;
        // A positive year shows the field really carried a value and was not 0 on both sides.
        EXPECT_GT(want.year, 0) << cases[i].file;
        EXPECT_FALSE(r[i].pictureRefused) << cases[i].file << ": " << r[i].pictureProblem;
    }
    // Two embedded covers and the folder picture, two files each.
    EXPECT_EQ(thumbnails(), 6u) << "a pair for each of the three pictures";
}

}  // namespace
}  // namespace svx
