#pragma once
// Several tag reader processes sharing one batch of files: a first scan is
// almost all tag reading, which one process does on one core. The batch is
// cut into runs of whole folders, one run a process, so an album's cover is
// still decoded by one of them only. Small batches (a file or a few the
// watch saw change) go to the first process alone.
//
// Control thread only: one call at a time. Within a call, each process is
// driven by its own thread and shares nothing with the others.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "library/TagReaderProcess.h"

namespace svx {

class TagReaderPool {
public:
    // As TagReaderProcess's; up to `processes` of them (at least one).
    TagReaderPool(std::string program, std::chrono::milliseconds timeout, std::string artDir,
                  unsigned processes = defaultProcesses());

    // The results of TagReaderProcess::readAll, in the order of `paths`.
    std::vector<TagReaderProcess::Result> readAll(const std::vector<std::string>& paths,
                                                  const std::atomic<bool>* stop = nullptr);

    // processesFor this machine's cores and memory.
    static unsigned defaultProcesses();
    static constexpr unsigned MAX_PROCESSES = 4;
    // One a core, at most MAX_PROCESSES, and one per MEMORY_PER_PROCESS of
    // memory (at least one): a reader may hold a picture's decode of up to
    // 192 MiB with its thumbnails, so four at once on a 1 GiB board could
    // push the node out of memory. `cores` 0 means not known.
    static unsigned processesFor(unsigned cores, unsigned long long memoryBytes);
    static constexpr unsigned long long MEMORY_PER_PROCESS = 512ull << 20;
    // Fewer files than this a process: not worth another process.
    static constexpr std::size_t MIN_SHARE = 256;

    // Where a batch of `count` paths is cut for `parts` processes: the
    // starts of the runs, each moved forward to the first file of a folder
    // where one lies within the run. Exposed for the tests.
    static std::vector<std::size_t> runStarts(const std::vector<std::string>& paths, std::size_t parts);

private:
    std::vector<std::unique_ptr<TagReaderProcess>> readers_;
};

}  // namespace svx
