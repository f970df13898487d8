#include "node/GetCommand.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "client/HttpRequest.h"
#include "client/RemoteFetch.h"
#include "node/CommandError.h"
#include "node/CommandLine.h"
#include "node/DownloadReply.h"
#include "node/PeerClient.h"
#include "node/PlayUrl.h"
#include "node/Utf8.h"
#include "platform/Stream.h"
#include "platform/TcpStream.h"

namespace svx {

namespace {

// How much of the end of a partial file is compared with the remote file
// before resuming it.
constexpr std::int64_t RESUME_CHECK_BYTES = 4096;
constexpr std::size_t COPY_BLOCK = 64 * 1024;

// A head that cannot be trusted ends the command before any file is touched.
void requireSound(const DownloadReply& reply) {
    if (!reply.problem.empty()) throw CommandError("the node sent " + reply.problem + "; nothing was written");
}

class Progress {
public:
    Progress(std::int64_t done, std::int64_t total) : done_(done), total_(total), show_(isatty(2)) {}
    void add(std::int64_t n) {
        done_ += n;
        auto now = std::chrono::steady_clock::now();
        if (show_ && now - last_ > std::chrono::milliseconds(100)) {
            last_ = now;
            draw();
        }
    }
    void finish() {
        if (show_) {
            draw();
            std::fputc('\n', stderr);
        }
    }

private:
    void draw() {
        const int width = 30;
        double mib = done_ / 1048576.0;
        if (total_ > 0) {
            int filled = static_cast<int>(width * done_ / total_);
            std::fprintf(stderr, "\r[%.*s%*s] %3d%% %.1f/%.1f MiB", filled, "##############################",
                         width - filled, "", static_cast<int>(100 * done_ / total_), mib, total_ / 1048576.0);
        } else {
            std::fprintf(stderr, "\r%.1f MiB", mib);
        }
        std::fflush(stderr);
    }
    std::int64_t done_, total_;
    bool show_;
    std::chrono::steady_clock::time_point last_{};
};

struct GetOptions {
    std::string url;
    std::string output;  // "-": standard output
    std::optional<std::string> password;
    bool force = false;
    std::string nodeDir;
};

GetOptions parseGetOptions(const std::vector<std::string>& args) {
    GetOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o")
            o.output = optionValue(args, i);
        else if (a == "--password")
            o.password = optionValue(args, i);
        else if (a == "--force")
            o.force = true;
        else if (a == "--node-dir")
            o.nodeDir = optionValue(args, i);
        else if (!a.empty() && a[0] == '-' && a != "-")
            throw std::invalid_argument("unknown option " + a);
        else if (o.url.empty())
            o.url = a;
        else
            throw std::invalid_argument("one URL only");
    }
    if (o.url.empty()) throw std::invalid_argument("get needs a URL");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    return o;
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

// Finds the track's name in the peer's list: "" when the URL is no fetch
// URL of a node, or the track is not listed.
std::string nameFromPeerList(PeerClient& client, NodeRecord& peer, const PlayUrl& url,
                             const std::optional<std::string>& password) {
    std::string token = fetchTokenOf(url);
    if (token.empty() || url.target.rfind("/fetch?", 0) != 0) return "";
    if (!client.tryReadDetails(peer)) return "";
    for (const MediaItem& item : client.fetchList(peer, "", password)) {
        auto listed = parsePlayUrl(item.location);
        if (listed && fetchTokenOf(*listed) == token) return trackFileName(item);
    }
    return "";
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
    if (r.status != 200 && r.status != 206) throw CommandError("the node answered \"" + r.statusLine + "\"");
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

int getTrack(const std::vector<std::string>& args) {
    GetOptions o = parseGetOptions(args);
    auto parsed = parsePlayUrl(o.url);
    if (!parsed) throw std::invalid_argument("not an http URL: " + o.url);
    // Credentials in the URL (as older versions printed them) count as given.
    std::optional<std::string> password = o.password;
    if (!password && parsed->hasCredentials) password = parsed->password;

    PeerClient client(o.nodeDir);
    NodeRecord peer = PeerClient::peerAt(parsed->host, parsed->port);
    const bool toStdout = o.output == "-";
    std::FILE* messages = toStdout ? stderr : stdout;
    if (o.output.empty()) {
        o.output = nameFromPeerList(client, peer, *parsed, password);
        if (o.output.empty()) o.output = downloadNameFor(*parsed);
    }
    const std::string shownName = printableText(o.output);

    std::error_code ec;
    std::int64_t have = 0;
    if (!toStdout && std::filesystem::is_regular_file(o.output, ec))
        have = static_cast<std::int64_t>(std::filesystem::file_size(o.output, ec));
    // A file with content is replaced only by a whole, checked download.
    const bool replacing = have > 0;

    try {
        // A partial file is resumed only when it is the start of the remote
        // file: its last bytes must be the remote bytes at the same place.
        std::int64_t remoteTotal = -1;
        if (have > 0) {
            const std::int64_t probe = std::min<std::int64_t>(have, RESUME_CHECK_BYTES);
            std::optional<Fetch> check;
            int status = client.withPassword(peer, password, [&](const std::optional<std::string>& pw) {
                check.emplace(peer, *parsed, have - probe, pw);
                return check->reply.status;
            });
            bool same = false, ranged = true;
            if (status == 200 || status == 206) {
                requireSound(check->reply);
                const auto& range = check->reply.range;
                ranged = range && !range->unsatisfied;
                same = ranged && range->start == have - probe &&
                       readBytes(check->stream, probe) == lastBytesOf(o.output, probe, have);
                if (same) remoteTotal = range->total;
            } else if (status != 416) {
                throw CommandError("the node answered \"" + check->reply.statusLine + "\"");
            }
            if (!same) {
                if (!o.force && !ranged)
                    throw CommandError("the server cannot resume " + o.output +
                                       " (it ignores ranges); use --force to download it again from the start");
                if (!o.force)
                    throw CommandError(o.output + " is not the start of the remote file; use --force to " +
                                       "download it again from the start");
                std::fprintf(messages, "%s differs from the remote file: downloading it again\n", shownName.c_str());
                have = 0;
            } else if (remoteTotal == have) {
                std::fprintf(messages, "%s is already complete (%" PRId64 " bytes)\n", shownName.c_str(), have);
                return 0;
            }
        }

        std::optional<Fetch> fetch;
        int status = client.withPassword(peer, password, [&](const std::optional<std::string>& pw) {
            fetch.emplace(peer, *parsed, have, pw);
            return fetch->reply.status;
        });
        const DownloadReply& r = fetch->reply;
        if (status == 416 && have > 0) {
            requireSound(r);
            // Complete only when the total agrees with the resume check's.
            if (r.range && r.range->unsatisfied && r.range->total == have && (remoteTotal < 0 || remoteTotal == have)) {
                std::fprintf(messages, "%s is already complete (%" PRId64 " bytes)\n", shownName.c_str(), have);
                return 0;
            }
            throw CommandError("the node refused the rest of " + o.output + " (\"" + r.statusLine + "\")" +
                               (remoteTotal >= 0 ? " although the file has " + std::to_string(remoteTotal) + " bytes"
                                                 : std::string()) +
                               "; " + o.output + " is unchanged");
        }
        const Body body = checkedBody(r, have, remoteTotal, o.output);

        // A partial or forced file goes to a temporary file beside it, which
        // replaces it only once whole; a new file is written in place, so
        // that a cut transfer can be resumed.
        std::unique_ptr<AtomicFileWriter> replacement;
        std::unique_ptr<FileOutStream> fresh;
        OutStream* file = nullptr;
        if (!toStdout && replacing) {
            replacement = std::make_unique<AtomicFileWriter>(o.output);
            if (have > 0) copyStart(o.output, have, *replacement);
            file = replacement.get();
        } else if (!toStdout) {
            fresh = std::make_unique<FileOutStream>(o.output, FileOutStream::Mode::Truncate);
            file = fresh.get();
        }
        const std::int64_t expected = body.length;
        Progress progress(have, body.total > 0 ? body.total : (expected >= 0 ? have + expected : -1));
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
            progress.add(static_cast<std::int64_t>(n));
        }
        progress.finish();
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
        std::fprintf(messages, "Saved %s (%" PRId64 " bytes)\n", toStdout ? "to standard output" : shownName.c_str(),
                     have + got);
        return 0;
    } catch (const Error& e) {
        throw CommandError(e.what());
    }
}

}  // namespace

int runGet(const std::vector<std::string>& args) {
    try {
        return getTrack(args);
    } catch (const CommandError& e) {
        // Messages quote the peer's words and names: never its control bytes.
        throw CommandError(printableText(e.what()));
    }
}

}  // namespace svx
