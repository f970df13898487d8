#pragma once
// An append-only text log shared by every thread; writers are serialised.
//
// The log cannot fill the disk. A line identical to one written less than
// `repeatPeriod` ago is not written again but counted; the count comes out
// as that line with " (N more)" appended once the period has passed, at the
// next write after it, or when the log is closed. Before a line would take
// the file past `maxBytes`, the file is renamed to PATH.1 (replacing the
// previous one) and a new file begun, so the log never holds much more
// than twice `maxBytes` on disk.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace svx {

struct LogLimits {
    std::uint64_t maxBytes = 10u * 1024 * 1024;
    std::chrono::milliseconds repeatPeriod{60000};
    // Distinct lines remembered for the repeat count; the oldest is
    // forgotten (its count written) when a new one needs the room.
    std::size_t recentLines = 32;
    // Tests replace the clock to age lines.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

class LogFile {
public:
    // Opens `path` for appending; throws StreamError when it cannot.
    explicit LogFile(const std::string& path, LogLimits limits = {});
    // Writes the counts still pending, then closes.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // Appends the bytes as they are (or counts them, see above) and hands
    // them to the system at once, so a crash loses no line already written;
    // a failing write is swallowed. Any thread.
    void write(std::string_view text);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Recent {
        TimePoint writtenAt;
        std::uint64_t skipped = 0;
    };
    // Callers hold mutex_.
    void writeCounted(const std::string& text, std::uint64_t count);
    void flushExpired(TimePoint now);
    void forgetOldest();
    void append(std::string_view text);
    void rotate();

    const std::string path_;
    const LogLimits limits_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;            // guarded by mutex_; null after a failed rotation
    std::uint64_t size_ = 0;               // guarded by mutex_: bytes in the current file
    std::map<std::string, Recent> recent_;  // guarded by mutex_
};

}  // namespace svx
