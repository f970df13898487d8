// The count of served files open in the process, shared by both targets.
#include <atomic>

#include "platform/ServedFile.h"
#include "platform/ServedFileLimit.h"

namespace svx {

namespace {
std::atomic<std::size_t> openLimit{0};
std::atomic<std::size_t> openFiles{0};
}  // namespace

namespace served_file_limit {

bool take() {
    std::size_t limit = openLimit.load();
    std::size_t n = openFiles.fetch_add(1) + 1;
    if (limit != 0 && n > limit) {
        openFiles.fetch_sub(1);
        return false;
    }
    return true;
}

void give() { openFiles.fetch_sub(1); }

}  // namespace served_file_limit

void ServedFile::setOpenLimit(std::size_t limit) { openLimit.store(limit); }

std::size_t ServedFile::openCount() { return openFiles.load(); }

}  // namespace svx
