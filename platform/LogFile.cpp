#include "platform/LogFile.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace svx {

LogFile::LogFile(const std::string& path) {
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_) throw StreamError("Couldn't open file " + path + ": " + std::strerror(errno));
}

LogFile::~LogFile() { std::fclose(file_); }

void LogFile::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    // A full disk must not stop the node: a line that cannot be written is
    // lost, and the next one is tried again.
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    std::clearerr(file_);
}

}  // namespace svx
