#pragma once
// The head of a peer's answer to a download, read strictly: `get` decides
// from these numbers which bytes it writes where, so a number that does not
// parse, overflows, or disagrees with another is a refusal, never a guess.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svx {

class TcpStream;

// The largest size or offset taken from a peer (4 PiB): far above any
// track, and small enough that sums of two never overflow.
inline constexpr std::int64_t MAX_DOWNLOAD_SIZE = std::int64_t{1} << 52;

// "bytes S-E/T", "bytes S-E/*" or "bytes */T".
struct ContentRange {
    bool unsatisfied = false;  // "bytes */T": no range, only the total
    std::int64_t start = 0;
    std::int64_t end = 0;     // the last byte, inclusive
    std::int64_t total = -1;  // -1: "*" (not told)
};

// A decimal number of 1 to 16 digits, at most MAX_DOWNLOAD_SIZE; nullopt
// otherwise (a sign, spaces, anything else).
std::optional<std::int64_t> parseDownloadSize(std::string_view text);
// One Content-Range value; nullopt when malformed or inconsistent (start
// after end, end at or past the total).
std::optional<ContentRange> parseContentRange(std::string_view value);

struct DownloadReply {
    int status = 0;
    std::string statusLine;
    std::optional<std::int64_t> contentLength;
    std::optional<ContentRange> range;
    // Why the head cannot be trusted ("" when it can): the first malformed,
    // repeated or contradictory header.
    std::string problem;
};

// Reads the status line and the headers up to the empty line (4096 bytes a
// line, 100 lines). Throws StreamError when the head is cut or too long.
DownloadReply readDownloadReply(TcpStream& stream);

}  // namespace svx
