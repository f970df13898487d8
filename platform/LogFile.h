#pragma once
// An append-only text log shared by every thread; writers are serialised.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace svx {

class LogFile {
public:
    // Opens `path` for appending; throws StreamError when it cannot.
    explicit LogFile(const std::string& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // Appends the bytes as they are and hands them to the system at once,
    // so a crash loses no line already written; a failing write is
    // swallowed. Any thread.
    void write(std::string_view text);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;  // guarded by mutex_
};

}  // namespace svx
