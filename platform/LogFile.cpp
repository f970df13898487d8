#include "platform/LogFile.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace svx {

namespace {

std::FILE* openForAppend(const std::string& path, std::uint64_t& size, std::uint64_t unknownSize) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return nullptr;
    // A size that cannot be told (past 2 GiB on 32-bit Windows) rotates at once.
    long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    size = end < 0 ? unknownSize : static_cast<std::uint64_t>(end);
    return file;
}

}  // namespace

LogFile::LogFile(const std::string& path, LogLimits limits) : path_(path), limits_(std::move(limits)) {
    file_ = openForAppend(path_, size_, limits_.maxBytes);
    if (!file_) throw StreamError("Couldn't open file " + path + ": " + std::strerror(errno));
}

LogFile::~LogFile() {
    std::lock_guard lock(mutex_);
    for (const auto& [text, recent] : recent_)
        if (recent.skipped) writeCounted(text, recent.skipped);
    if (file_) std::fclose(file_);
}

void LogFile::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    TimePoint now = limits_.clock();
    flushExpired(now);
    std::string line(text);
    auto it = recent_.find(line);
    if (it != recent_.end()) {
        ++it->second.skipped;
        return;
    }
    if (limits_.recentLines == 0) return append(line);
    if (recent_.size() >= limits_.recentLines) forgetOldest();
    append(line);
    recent_.emplace(std::move(line), Recent{now, 0});
}

void LogFile::writeCounted(const std::string& text, std::uint64_t count) {
    // " (N more)" goes before the line end, so the summary stays one line.
    std::size_t body = text.find_last_not_of("\r\n") + 1;
    append(text.substr(0, body) + " (" + std::to_string(count) + " more)" + text.substr(body));
}

void LogFile::flushExpired(TimePoint now) {
    for (auto it = recent_.begin(); it != recent_.end();) {
        if (now - it->second.writtenAt < limits_.repeatPeriod) {
            ++it;
            continue;
        }
        if (it->second.skipped) writeCounted(it->first, it->second.skipped);
        it = recent_.erase(it);
    }
}

void LogFile::forgetOldest() {
    auto oldest = recent_.begin();
    for (auto it = recent_.begin(); it != recent_.end(); ++it)
        if (it->second.writtenAt < oldest->second.writtenAt) oldest = it;
    if (oldest->second.skipped) writeCounted(oldest->first, oldest->second.skipped);
    recent_.erase(oldest);
}

void LogFile::append(std::string_view text) {
    if (!file_) file_ = openForAppend(path_, size_, limits_.maxBytes);
    if (file_ && size_ > 0 && size_ + text.size() > limits_.maxBytes) rotate();
    if (!file_) return;
    // A full disk must not stop the node: a line that cannot be written is
    // lost, and the next one is tried again.
    std::size_t written = std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    std::clearerr(file_);
    size_ += written;
}

void LogFile::rotate() {
    std::fclose(file_);
    file_ = nullptr;
    try {
        replaceFileWith(path_, path_ + ".1");
        file_ = openForAppend(path_, size_, limits_.maxBytes);
    } catch (const StreamError&) {
        // The old log cannot be moved aside: begin it again rather than let
        // it grow without bound.
        file_ = std::fopen(path_.c_str(), "wb");
        size_ = 0;
    }
}

}  // namespace svx
