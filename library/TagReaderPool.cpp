/*
 * Spreads one batch of paths over several TagReaderProcess readers. runStarts cuts the sorted
 * paths into contiguous runs at folder changes, and readAll hands run k to readers_[k] on its own
 * thread, with run 0 on the caller's thread. The results are then joined back in path order.
 * processesFor sizes the pool, and the constructor always makes at least one reader, which small
 * batches use alone.
 */
#include "library/TagReaderPool.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace svx {

namespace {

// Everything before the last slash; empty when there is none, so all slashless paths count as one
// folder.
std::string_view folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
}

}  // namespace

unsigned TagReaderPool::processesFor(unsigned cores, unsigned long long memoryBytes) {
    const unsigned long long byMemory = memoryBytes / MEMORY_PER_PROCESS;
    // Example: 8 cores and 1 GiB give byMemory 2, so 2 processes; cores 0 makes the minimum 0,
    // which is raised to 1.
    return std::max(1u, std::min({cores, MAX_PROCESSES, static_cast<unsigned>(std::min<unsigned long long>(byMemory, MAX_PROCESSES))}));
}

unsigned TagReaderPool::defaultProcesses() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // Memory not known: as much as the cores ask for.
    const unsigned long long memory = pages > 0 && pageSize > 0
        ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
        : MAX_PROCESSES * MEMORY_PER_PROCESS;
    return processesFor(std::thread::hardware_concurrency(), memory);
}

TagReaderPool::TagReaderPool(std::string program, std::chrono::milliseconds timeout, std::string artDir,
                             unsigned processes) {
    for (unsigned i = 0; i < std::max(1u, processes); ++i)
        readers_.push_back(std::make_unique<TagReaderProcess>(program, timeout, artDir));
}

std::vector<std::size_t> TagReaderPool::runStarts(const std::vector<std::string>& paths, std::size_t parts) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t even = paths.size() * k / parts, end = paths.size() * (k + 1) / parts;
        // Keeps the starts strictly increasing even where the previous run was moved past this
        // even cut.
        std::size_t at = std::max(even, starts.back() + 1);
        // The files are sorted by path: a folder's files lie together.
        while (at < end && at > 0 && folderOf(paths[at]) == folderOf(paths[at - 1])) ++at;
        if (at >= end) at = std::max(even, starts.back() + 1);  // one long folder: cut it
        // A cut at the very end is dropped, so fewer runs than parts can come back.
        if (at < paths.size()) starts.push_back(at);
    }
    return starts;
}

std::vector<TagReaderProcess::Result> TagReaderPool::readAll(const std::vector<std::string>& paths,
                                                             const std::atomic<bool>* stop) {
    // Example: 600 paths give 600 / 256 = 2 parts; fewer than 512 paths stay with the first
    // process.
    const std::size_t parts = std::min<std::size_t>(readers_.size(), std::max<std::size_t>(1, paths.size() / MIN_SHARE));
    if (parts <= 1) return readers_.front()->readAll(paths, stop);

    std::vector<std::size_t> starts = runStarts(paths, parts);
    starts.push_back(paths.size());
    // The end pushed above makes starts one longer than the runs.
    const std::size_t runs = starts.size() - 1;
    std::vector<std::vector<TagReaderProcess::Result>> results(runs);
    std::vector<std::exception_ptr> failures(runs);
    auto readRun = [&](std::size_t k) {
        try {
            std::vector<std::string> run(paths.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                                         paths.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
            results[k] = readers_[k]->readAll(run, stop);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < runs; ++k) threads.emplace_back(readRun, k);
    readRun(0);
    // All threads are joined before any failure is rethrown, because they write into results and
    // failures on this stack.
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);

    std::vector<TagReaderProcess::Result> all;
    all.reserve(paths.size());
    // Runs are contiguous and in order, so appending them one after another keeps the order of
    // paths.
    for (auto& run : results) std::move(run.begin(), run.end(), std::back_inserter(all));
    return all;
}

}  // namespace svx
