// What reading tags in a separate process costs against reading them in the
// node's own: FILES tagged MP3 files (default 100,000) are read in this
// process, through the tag reader process (one by one, and all in one go as
// a scan does), and as bare reads of their first 4 KiB; two rounds, the best
// of each. The files are fresh, so all come from the page cache.
//   build/bench/tag_read_cost [FILES] [SELVIX_NODE]   (default build/cli/selvix-node)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/HostileFiles.h"
#include "library/TagReader.h"
#include "library/TagReaderProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void report(const char* what, double s, std::size_t files) {
    std::printf("%-28s %8.3f s  %7.1f us a file\n", what, s, s * 1e6 / static_cast<double>(files));
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = argc > 1 ? std::stoul(argv[1]) : 100000;
    std::string program = argc > 2 ? argv[2] : "build/cli/selvix-node";
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("selvix-tag-cost-" + std::to_string(::getpid()));
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fs::path folder = root / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        std::string path = (folder / ("Track " + std::to_string(i) + ".mp3")).string();
        std::ofstream(path, std::ios::binary) << svx::test::taggedMp3("Title " + std::to_string(i), "Artist", "Album");
        paths.push_back(std::move(path));
    }

    // Two rounds, the best of each kept: the first warms the file caches.
    std::size_t titled = 0, oneByOne = 0, viaChild = 0;
    double inProcess = 1e9, single = 1e9, child = 1e9, bare = 1e9;
    svx::TagReaderProcess reader(program);
    char buffer[4096];
    for (int round = 0; round < 2; ++round) {
        titled = oneByOne = viaChild = 0;
        auto t0 = Clock::now();
        for (const std::string& p : paths) titled += !svx::readTags(p).title.empty();
        inProcess = std::min(inProcess, seconds(t0));

        // One at a time, as a lone changed file is read, then all in one
        // go, as a scan reads them.
        t0 = Clock::now();
        for (const std::string& p : paths) {
            auto r = reader.read(p);
            oneByOne += r.outcome == svx::TagReaderProcess::Outcome::Read && !r.texts.title.empty();
        }
        single = std::min(single, seconds(t0));
        t0 = Clock::now();
        for (const auto& r : reader.readAll(paths))
            viaChild += r.outcome == svx::TagReaderProcess::Outcome::Read && !r.texts.title.empty();
        child = std::min(child, seconds(t0));

        t0 = Clock::now();
        for (const std::string& p : paths) {
            int fd = ::open(p.c_str(), O_RDONLY);
            if (fd >= 0) {
                [[maybe_unused]] ssize_t n = ::read(fd, buffer, sizeof buffer);
                ::close(fd);
            }
        }
        bare = std::min(bare, seconds(t0));
    }
    fs::remove_all(root);

    std::printf("%zu files (%zu titled in process, %zu and %zu through the reader process)\n", count, titled,
                oneByOne, viaChild);
    report("tags in the node's process", inProcess, count);
    report("reader process, one by one", single, count);
    report("reader process, a scan", child, count);
    report("open + read 4 KiB", bare, count);
    std::printf("the reader process costs %.1f us a file more (%+.0f%%)\n",
                (child - inProcess) * 1e6 / static_cast<double>(count), (child / inProcess - 1) * 100);
    return titled == count && viaChild == count && oneByOne == count ? 0 : 1;
}
