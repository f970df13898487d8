#include "cli/TrackDownload.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/HttpRequest.h"
#include "client/RemoteFetch.h"
#include "cli/CommandError.h"
#include "cli/DownloadReply.h"
#include "platform/Stream.h"
#include "platform/TcpStream.h"

namespace svx {

namespace {

// How much of the end of a partial file is compared with the remote file
// before resuming it.
constexpr std::int64_t RESUME_CHECK_BYTES = 4096;
constexpr std::size_t COPY_BLOCK = 64 * 1024;

// A head that cannot be trusted ends the download before any file is touched.
void requireSound(const DownloadReply& reply) {
    if (!reply.problem.empty()) throw CommandError("the node sent " + reply.problem + "; nothing was written");
}

// A status other than the ones a download expects, in words.
[[noreturn]] void refusedWith(const DownloadReply& reply) {
    if (reply.status == 404)
        throw CommandError("the peer no longer shares this track (it answered \"" + reply.statusLine + "\")");
    throw CommandError("the node answered \"" + reply.statusLine + "\"");
}

// One GET of the URL's target, with a range from `from` and credentials
// when a password is given; the reply's head is read.
struct Fetch {
    Fetch(const NodeRecord& peer, const PlayUrl& url, std::int64_t from, const std::optional<std::string>& password)
        : stream(peer.address, peer.port) {
        stream.setConnectTimeout(CLIENT_CONNECT_TIMEOUT_MS);
        stream.setReadTimeout(CLIENT_IDLE_TIMEOUT_MS);
        stream.open();
        stream.writeLine("GET " + url.target + " HTTP/1.0");
        stream.writeLine("User-Agent: SelvixShare (Mozilla)");
        stream.writeLine("Accept: */*");
        if (from > 0) stream.writeLine("Range: bytes=" + std::to_string(from) + "-");
        if (password) stream.writeLine(basicAuthorizationHeader(*password));
        stream.writeLine("");
        stream.flush();
        reply = readDownloadReply(stream);
    }
    TcpStream stream;
    DownloadReply reply;
};

// Up to `count` bytes of the body; fewer when it ends sooner.
std::string readBytes(TcpStream& s, std::int64_t count) {
    std::string out;
    char buf[8192];
    while (static_cast<std::int64_t>(out.size()) < count) {
        std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(sizeof buf, count - static_cast<std::int64_t>(out.size())));
        std::size_t n = s.read(buf, want);
        if (n == 0) break;
        out.append(buf, n);
    }
    return out;
}

std::string lastBytesOf(const std::string& path, std::int64_t count, std::int64_t size) {
    FileInStream in(path);
    in.seek(static_cast<std::uint64_t>(size - count));
    return in.readAll(static_cast<std::size_t>(count));
}

// Copies the first `count` bytes of the file at `path` to `out`.
void copyStart(const std::string& path, std::int64_t count, OutStream& out) {
    FileInStream in(path);
    std::vector<char> buf(COPY_BLOCK);
    while (count > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(count, COPY_BLOCK));
        std::size_t n = in.read(buf.data(), want);
        if (n == 0) throw StreamError("File " + path + " ended early");
        out.write(buf.data(), n);
        count -= static_cast<std::int64_t>(n);
    }
}

// What the second request must bring: the bytes from `have` to the end.
struct Body {
    std::int64_t start = 0;
    std::int64_t length = -1;  // -1: up to the end of the connection
    std::int64_t total = -1;   // -1: not told
};

// Checks the answer to the request from `have` against itself and against
// what the resume check saw (`remoteTotal`, -1 when not known); throws
// CommandError when its bytes could not be put in their place.
Body checkedBody(const DownloadReply& r, std::int64_t have, std::int64_t remoteTotal, const std::string& output) {
    requireSound(r);
    if (r.status != 200 && r.status != 206) refusedWith(r);
    Body body;
    if (r.range) {
        if (r.range->unsatisfied) throw CommandError("the node sent a Content-Range without a range");
        body.start = r.range->start;
        body.length = r.range->end - r.range->start + 1;
        body.total = r.range->total;
        if (body.total >= 0 && r.range->end != body.total - 1)
            throw CommandError("the node sent bytes " + std::to_string(body.start) + " to " +
                               std::to_string(r.range->end) + " of " + std::to_string(body.total) +
                               ", not up to the end");
    } else if (r.contentLength) {
        body.length = *r.contentLength;
    }
    if (have > 0 && !r.range)
        throw CommandError("the node answered without a Content-Range; " + output + " is unchanged");
    // A server that ignored the range sends the file from its start; that
    // is refused for a partial file, which the resume check found ranged.
    if (body.start != have)
        throw CommandError("the node resumed at " + std::to_string(body.start) + ", not " + std::to_string(have) +
                           (have > 0 ? "; " + output + " is unchanged" : std::string()));
    if (remoteTotal >= 0 && body.total >= 0 && body.total != remoteTotal)
        throw CommandError("the remote file changed size (" + std::to_string(remoteTotal) + " bytes, now " +
                           std::to_string(body.total) + "); " + output + " is unchanged");
    return body;
}

}  // namespace

bool isFetchUrl(const PlayUrl& url) { return url.target.rfind("/fetch?", 0) == 0 && !fetchTokenOf(url).empty(); }

DownloadResult downloadTrack(const DownloadJob& job, const PasswordRunner& withPassword,
                             const std::function<void(std::int64_t, std::int64_t)>& received) {
    const bool toStdout = job.output == "-";
    DownloadResult result;
    std::error_code ec;
    std::int64_t have = 0;
    if (!toStdout && std::filesystem::is_regular_file(job.output, ec))
        have = static_cast<std::int64_t>(std::filesystem::file_size(job.output, ec));
    // A file with content is replaced only by a whole, checked download.
    const bool replacing = have > 0;

    try {
        // A partial file is resumed only when it is the start of the remote
        // file: its last bytes must be the remote bytes at the same place.
        std::int64_t remoteTotal = -1;
        if (have > 0) {
            const std::int64_t probe = std::min<std::int64_t>(have, RESUME_CHECK_BYTES);
            std::optional<Fetch> check;
            int status = withPassword([&](const std::optional<std::string>& pw) {
                check.emplace(job.peer, job.url, have - probe, pw);
                return check->reply.status;
            });
            bool same = false, ranged = true;
            if (status == 200 || status == 206) {
                requireSound(check->reply);
                const auto& range = check->reply.range;
                ranged = range && !range->unsatisfied;
                same = ranged && range->start == have - probe &&
                       readBytes(check->stream, probe) == lastBytesOf(job.output, probe, have);
                if (same) remoteTotal = range->total;
            } else if (status != 416) {
                refusedWith(check->reply);
            }
            if (!same) {
                if (!job.force && !ranged)
                    throw CommandError("the server cannot resume " + job.output +
                                       " (it ignores ranges); use --force to download it again from the start");
                if (!job.force)
                    throw CommandError(job.output + " is not the start of the remote file; use --force to " +
                                       "download it again from the start");
                result.restarted = true;
                have = 0;
            } else if (remoteTotal == have) {
                result.alreadyComplete = true;
                result.bytes = have;
                return result;
            }
        }

        std::optional<Fetch> fetch;
        int status = withPassword([&](const std::optional<std::string>& pw) {
            fetch.emplace(job.peer, job.url, have, pw);
            return fetch->reply.status;
        });
        const DownloadReply& r = fetch->reply;
        if (status == 416 && have > 0) {
            requireSound(r);
            // Complete only when the total agrees with the resume check's.
            if (r.range && r.range->unsatisfied && r.range->total == have && (remoteTotal < 0 || remoteTotal == have)) {
                result.alreadyComplete = true;
                result.bytes = have;
                return result;
            }
            throw CommandError("the node refused the rest of " + job.output + " (\"" + r.statusLine + "\")" +
                               (remoteTotal >= 0 ? " although the file has " + std::to_string(remoteTotal) + " bytes"
                                                 : std::string()) +
                               "; " + job.output + " is unchanged");
        }
        const Body body = checkedBody(r, have, remoteTotal, job.output);

        // A partial or forced file goes to a temporary file beside it, which
        // replaces it only once whole; a new file is written in place, so
        // that a cut transfer can be resumed.
        std::unique_ptr<AtomicFileWriter> replacement;
        std::unique_ptr<FileOutStream> fresh;
        OutStream* file = nullptr;
        if (!toStdout && replacing) {
            replacement = std::make_unique<AtomicFileWriter>(job.output);
            if (have > 0) copyStart(job.output, have, *replacement);
            file = replacement.get();
        } else if (!toStdout) {
            fresh = std::make_unique<FileOutStream>(job.output, FileOutStream::Mode::Truncate);
            file = fresh.get();
        }
        const std::int64_t expected = body.length;
        const std::int64_t total = body.total > 0 ? body.total : (expected >= 0 ? have + expected : -1);
        if (received) received(have, total);  // the bytes already in place
        std::vector<char> buf(COPY_BLOCK);
        std::int64_t got = 0;
        while (expected < 0 || got < expected) {
            std::size_t want = buf.size();
            if (expected >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(want, expected - got));
            std::size_t n = fetch->stream.read(buf.data(), want);
            if (n == 0) break;
            if (file)
                file->write(buf.data(), n);
            else if (std::fwrite(buf.data(), 1, n, stdout) != n)
                throw CommandError("cannot write to standard output");
            got += static_cast<std::int64_t>(n);
            if (received) received(static_cast<std::int64_t>(n), total);
        }
        if (expected >= 0 && got < expected) {
            if (fresh) fresh->close();
            // The temporary file goes with its writer; the partial file stays as it was.
            throw CommandError("transfer cut short at " + std::to_string(have + got) + " of " +
                               std::to_string(have + expected) + " bytes" +
                               (toStdout ? std::string() : "; run again to resume"));
        }
        if (replacement) replacement->commit();
        if (fresh) fresh->close();
        if (!file && std::fflush(stdout) != 0) throw CommandError("cannot write to standard output");
        result.bytes = have + got;
        return result;
    } catch (const Error& e) {
        throw CommandError(e.what());
    }
}

}  // namespace svx
