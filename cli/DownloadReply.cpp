/*
 * Parses the head of a peer's download reply strictly: sizes, Content-Range values and the header
 * block as a whole. readDownloadReply reads line by line from the stream. It keeps the first
 * problem it meets in DownloadReply::problem but still reads on to the end of the head.
 * Content-Length is checked against Content-Range only at the empty line, once both are known.
 * Every other header, and any line without a colon, is skipped.
 */
#include "cli/DownloadReply.h"

#include <cctype>

#include "client/HttpRequest.h"
#include "platform/Error.h"
#include "platform/TcpStream.h"

namespace svx {

namespace {

// Limits on each line and on the whole head, so a peer cannot make the reader buffer without
// bound.
constexpr std::size_t HEAD_LINE_LIMIT = 4096;
constexpr int MAX_HEAD_LINES = 100;

// Header names are compared case-insensitively. The cast to unsigned char keeps tolower defined
// for bytes above 0x7F.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// At most 16 digits keeps the value below 10^16, which fits in int64 with no overflow before the
// MAX_DOWNLOAD_SIZE check. "0" parses as 0; "+1", " 1" and "" give nullopt.
std::optional<std::int64_t> parseDownloadSize(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');  // 16 digits fit
    }
    if (value > MAX_DOWNLOAD_SIZE) return std::nullopt;
    return value;
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
    constexpr std::string_view UNIT = "bytes ";
    if (value.substr(0, UNIT.size()) != UNIT) return std::nullopt;
    value.remove_prefix(UNIT.size());
    auto slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view span = value.substr(0, slash), total = value.substr(slash + 1);
    ContentRange r;
    if (total != "*") {
        auto t = parseDownloadSize(total);
        if (!t) return std::nullopt;
        r.total = *t;
    }
    if (span == "*") {
        if (r.total < 0) return std::nullopt;  // "*/*" says nothing
        r.unsatisfied = true;
        return r;
    }
    auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto start = parseDownloadSize(span.substr(0, dash));
    auto end = parseDownloadSize(span.substr(dash + 1));
    if (!start || !end || *start > *end) return std::nullopt;
    if (r.total >= 0 && *end >= r.total) return std::nullopt;
    r.start = *start;
    r.end = *end;
    return r;
}

DownloadReply readDownloadReply(TcpStream& stream) {
    DownloadReply r;
    r.statusLine = stream.line(HEAD_LINE_LIMIT);
    r.status = parseStatusCode(r.statusLine);
    // Only the first problem is kept, so the message names the earliest bad header. Later headers
    // are still parsed.
    auto complain = [&r](std::string problem) {
        if (r.problem.empty()) r.problem = std::move(problem);
    };
    for (int i = 0; i < MAX_HEAD_LINES; ++i) {
        std::string line = stream.line(HEAD_LINE_LIMIT);
        if (line.empty()) {
            // Example: a range of 100-199 needs a Content-Length of 100. An unsatisfied range has
            // no span, so it is not compared.
            if (r.contentLength && r.range && !r.range->unsatisfied &&
                *r.contentLength != r.range->end - r.range->start + 1)
                complain("a Content-Length that disagrees with its Content-Range");
            return r;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lowered(line.substr(0, colon));
        std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
        if (name == "content-length") {
            auto length = parseDownloadSize(value);
            if (!length)
                complain("a malformed Content-Length \"" + std::string(value) + "\"");
            else if (r.contentLength && *r.contentLength != *length)
                complain("two different Content-Lengths");
            else
                r.contentLength = length;
        } else if (name == "content-range") {
            auto range = parseContentRange(value);
            if (!range)
                complain("a malformed Content-Range \"" + std::string(value) + "\"");
            else if (r.range)
                complain("two Content-Ranges");
            else
                r.range = range;
        }
    }
    // Reached after MAX_HEAD_LINES header lines with no empty line.
    throw StreamError("too many header lines");
}

}  // namespace svx
