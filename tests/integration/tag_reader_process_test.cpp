// The tag reader process: texts come back, and a reader that dies, hangs or
// is stopped costs one file, never the caller; the next read starts a new
// reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "HostileFiles.h"
#include "TestKit.h"
#include "library/TagReaderProcess.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Outcome = TagReaderProcess::Outcome;

// The children of this process, from every thread's list.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* e = tasks ? ::readdir(tasks) : nullptr) {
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
    std::string song = dir.write("song.mp3", test::taggedMp3("A title", "An artist", "An album"));
};

TEST_F(TagReaderProcessTest, ReadsTextsInAChild) {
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
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"moov.m4a", test::nestedMoovM4a(60000)},
                                      {"chap.mp3", test::nestedChaptersMp3(20000)},
                                      {"ctoc.mp3", test::nestedChaptersMp3(20000, true)}}) {
        auto r = reader.read(dir.write(name, bytes));
        EXPECT_NE(r.outcome, Outcome::Stopped) << name;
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
    EXPECT_EQ(reader.read(song).texts.title, "A title");
}

TEST_F(TagReaderProcessTest, AReaderThatHangsIsKilledAtItsTimeOut) {
    // Opening a FIFO without a writer blocks the reader for good.
    std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TagReaderProcess reader(test::nodeBinary(), 300ms);
    // The files sent ahead of the answers go to the next reader.
    auto r = reader.readAll({song, fifo, song, song});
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
    std::string fifo = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TagReaderProcess reader(test::nodeBinary());
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    auto r = reader.read(fifo, &stop);
    stopper.join();
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_TRUE(children().empty()) << "the stopped reader is gone";
}

TEST_F(TagReaderProcessTest, AMissingProgramIsAFailureNotACrash) {
    TagReaderProcess reader(dir.file("no-such-program"));
    auto r = reader.read(song);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_FALSE(r.problem.empty());
}

}  // namespace
}  // namespace svx
