#pragma once
// Tags are read in a child process: whatever a file does to the tag library
// (a stack overflow on deep nesting, a hang, a memory blow-up) ends that
// process, never the node. The child is this program run with
// TAG_READER_ARGUMENT; it reads one path a line on its standard input and
// answers one line of texts for each. It lives across reads and is started
// again after it dies.
//
// Control thread only (the node's scan); nothing here is shared.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "library/TagReader.h"

namespace svx {

// The hidden argument that makes selvix-node a tag reader; the folder for
// thumbnails follows it (none: covers are not looked for).
inline constexpr const char* TAG_READER_ARGUMENT = "--tag-reader";

// The child's loop on standard input and output; returns its exit status.
// Covers found are stored as thumbnails in `artDir` (library/Thumbnails.h),
// unless it is empty.
int runTagReader(const std::string& artDir = "");

class TagReaderProcess {
public:
    // `program`: the executable that understands TAG_READER_ARGUMENT (the
    // node's own, "/proc/self/exe"). A child that does not answer within
    // `timeout` is killed.
    // Covers become thumbnails in `artDir` ("": covers are not read).
    explicit TagReaderProcess(std::string program,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10),
                              std::string artDir = "");
    ~TagReaderProcess();
    TagReaderProcess(const TagReaderProcess&) = delete;
    TagReaderProcess& operator=(const TagReaderProcess&) = delete;

    enum class Outcome { Read, Failed, Stopped };
    struct Result {
        Outcome outcome = Outcome::Failed;
        TrackTexts texts;     // when Read; texts.info.artKey names its thumbnails
        std::string problem;  // when Failed: what went wrong, for the log
        // When Read: the file's cover was refused (too large, damaged, a
        // bomb), and why; it has no thumbnail.
        bool pictureRefused = false;
        std::string pictureProblem;
    };
    // The tags of each path (names without control bytes), in order. Up to
    // MAX_IN_FLIGHT requests travel ahead of the answers, so the child never
    // waits for the next name. A child that dies or passes `timeout` on one
    // file costs that file (Failed); the others go to a new child. Once
    // `stop` (when given) is set, returns within 100 ms with every file not
    // yet answered Stopped.
    std::vector<Result> readAll(const std::vector<std::string>& paths, const std::atomic<bool>* stop = nullptr);
    Result read(const std::string& path, const std::atomic<bool>* stop = nullptr);

    static constexpr std::size_t MAX_IN_FLIGHT = 64;

private:
    bool startChild(std::string& problem);
    bool sendLine(const std::string& line);
    // Kills the child and says how it ended.
    std::string endChild();

    const std::string program_;
    const std::chrono::milliseconds timeout_;
    const std::string artDir_;
    pid_t pid_ = -1;
    int socket_ = -1;  // the child's standard input and output
};

}  // namespace svx
