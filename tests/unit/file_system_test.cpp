// File operations of the platform layer and the atomic replace built on
// them. Paths are made with the operations under test only, so the suite
// means the same on both targets.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Stream.h"
#include "support/TestKit.h"

namespace svx {
namespace {

using test::TempDir;

TEST(FileSystem, ExistsAndMakeDirectory) {
    TempDir dir;
    const std::string file = dir.file("file.txt");
    const std::string folder = dir.file("folder");
    replaceFile(file, "x");

    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(folder));
    EXPECT_TRUE(makeDirectory(folder));
    EXPECT_TRUE(fileExists(folder));

    struct Case {
        std::string path;
        bool made;
    };
    const Case cases[] = {
        {folder, true},                      // already there
        {file, false},                       // a file is in the way
        {dir.file("none/inner"), false},     // no parent
        {folder + "/inner", true},           // under the folder just made
    };
    for (const auto& c : cases) EXPECT_EQ(makeDirectory(c.path), c.made) << c.path;
    EXPECT_FALSE(fileExists(dir.file("none")));
}

TEST(FileSystem, RemoveFileSaysWhyItCouldNot) {
    TempDir dir;
    const std::string file = dir.file("gone.txt");
    replaceFile(file, "x");
    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(fileExists(file));

    ASSERT_TRUE(makeDirectory(dir.file("folder")));
    for (const std::string& path : {file, dir.file("folder")}) {
        std::string reason;
        EXPECT_FALSE(removeFile(path, &reason)) << path;
        EXPECT_FALSE(reason.empty()) << path;
    }
    EXPECT_TRUE(fileExists(dir.file("folder")));
}

// Readers of the node's files (a list being served, a token map being
// loaded) must not stop a rebuild from replacing or removing them, and keep
// the bytes they opened.
TEST(FileSystem, ReplaceAndRemoveWhileAReaderHasTheFileOpen) {
    TempDir dir;
    const std::string target = dir.file("musiccache");
    const std::string oldBytes(100000, 'o');
    replaceFile(target, oldBytes);

    FileInStream reader(target);
    char first[10];
    ASSERT_EQ(reader.read(first, sizeof first), sizeof first);

    replaceFile(target, "new");  // through AtomicFileWriter::commit
    EXPECT_EQ(readFile(target), "new");
    replaceFile(target, "newer");  // and again, while the first file is still held
    EXPECT_EQ(readFile(target), "newer");
    EXPECT_EQ(std::string(first, sizeof first) + reader.readAll(), oldBytes);

    {
        FileInStream second(target);
        std::string reason;
        EXPECT_TRUE(removeFile(target, &reason)) << reason;
        EXPECT_EQ(second.readAll(), "newer");
    }
    EXPECT_FALSE(fileExists(target));
}

// Another program reading a node file without sharing its deletion (a
// plain C stream does that on Windows) holds off a replace only while it
// reads; the save goes through once it lets go.
TEST(FileSystem, ReplaceWaitsForAMomentaryReaderThatSharesNoDeletion) {
    TempDir dir;
    const std::string target = dir.file("playlists.dat");
    replaceFile(target, "older");
    auto reader = std::make_unique<std::ifstream>(target, std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.reset();
    });
    EXPECT_NO_THROW(replaceFile(target, "newer"));
    closer.join();
    EXPECT_EQ(readFile(target), "newer");
}

TEST(FileSystem, FailedReplaceMovesNothingAndNamesTheTarget) {
    TempDir dir;
    const std::string from = dir.file("from.txt");
    const std::string folder = dir.file("folder");
    replaceFile(from, "content");
    ASSERT_TRUE(makeDirectory(folder));
    replaceFile(folder + "/inside.txt", "kept");

    try {
        replaceFileWith(from, folder);
        FAIL() << "a folder was replaced by a file";
    } catch (const StreamError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Couldn't replace " + folder + ": ", 0), 0u) << e.what();
    }
    EXPECT_EQ(readFile(from), "content");
    EXPECT_EQ(readFile(folder + "/inside.txt"), "kept");
}

// The clean-up after a failed rename must not replace the reason in the
// message with its own result.
TEST(AtomicFileWriterCommit, FailureReportsTheReasonOfTheReplace) {
    TempDir dir;
    const std::string target = dir.file("playlists.dat");
    ASSERT_TRUE(makeDirectory(target));

    AtomicFileWriter out(target);
    out.writeLine("entry");
    try {
        out.commit();
        FAIL() << "committed over a folder";
    } catch (const StreamError& e) {
        const std::string message = e.what();
        const std::string prefix = "Couldn't replace " + target + ": ";
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        const std::string reason = message.substr(prefix.size());
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason, std::system_category().message(0));  // the words for "no error", in any language
#ifndef _WIN32
        EXPECT_EQ(reason, "Is a directory");
#endif
    }
    EXPECT_FALSE(fileExists(target + ".tmp"));
    EXPECT_TRUE(fileExists(target));
}

}  // namespace
}  // namespace svx
