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
#include "node/PeerClient.h"
#include "node/PlayUrl.h"
#include "platform/Stream.h"
#include "platform/TcpStream.h"

namespace svx {

namespace {

constexpr std::size_t HEAD_LINE_LIMIT = 4096;
// How much of the end of a partial file is compared with the remote file
// before resuming it.
constexpr std::int64_t RESUME_CHECK_BYTES = 4096;

struct Reply {
    int status = 0;
    std::string statusLine;
    std::int64_t contentLength = -1;
    std::int64_t rangeStart = -1;  // from Content-Range
    std::int64_t totalSize = -1;   // from Content-Range
};

std::int64_t toInt64(const std::string& s) {
    try {
        return s.empty() ? -1 : std::stoll(s);
    } catch (...) {
        return -1;
    }
}

// Reads the status line and the headers this command needs.
Reply readReplyHead(TcpStream& s) {
    Reply r;
    r.statusLine = s.line(HEAD_LINE_LIMIT);
    r.status = parseStatusCode(r.statusLine);
    for (int i = 0; i < 100; ++i) {
        std::string line = s.line(HEAD_LINE_LIMIT);
        if (line.empty()) return r;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (name == "content-length") {
            r.contentLength = toInt64(value);
        } else if (name == "content-range") {
            // "bytes S-E/T" or "bytes */T"
            auto space = value.find(' ');
            auto dash = value.find('-');
            auto slash = value.find('/');
            if (slash != std::string::npos) r.totalSize = toInt64(value.substr(slash + 1));
            if (space != std::string::npos && dash != std::string::npos && dash > space)
                r.rangeStart = toInt64(value.substr(space + 1, dash - space - 1));
        }
    }
    throw StreamError("too many header lines");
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
        reply = readReplyHead(stream);
    }
    TcpStream stream;
    Reply reply;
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

}  // namespace

int runGet(const std::vector<std::string>& args) {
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

    std::error_code ec;
    std::int64_t have = 0;
    if (!toStdout && std::filesystem::is_regular_file(o.output, ec))
        have = static_cast<std::int64_t>(std::filesystem::file_size(o.output, ec));

    try {
        // A partial file is resumed only when it is the start of the remote
        // file: its last bytes must be the remote bytes at the same place.
        if (have > 0) {
            const std::int64_t probe = std::min<std::int64_t>(have, RESUME_CHECK_BYTES);
            std::optional<Fetch> check;
            int status = client.withPassword(peer, password, [&](const std::optional<std::string>& pw) {
                check.emplace(peer, *parsed, have - probe, pw);
                return check->reply.status;
            });
            bool same = false, ranged = true;
            if (status == 200 || status == 206) {
                ranged = check->reply.rangeStart >= 0;
                same = check->reply.rangeStart == have - probe &&
                       readBytes(check->stream, probe) == lastBytesOf(o.output, probe, have);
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
                std::fprintf(messages, "%s differs from the remote file: downloading it again\n",
                             o.output.c_str());
                have = 0;
            }
        }

        std::optional<Fetch> fetch;
        int status = client.withPassword(peer, password, [&](const std::optional<std::string>& pw) {
            fetch.emplace(peer, *parsed, have, pw);
            return fetch->reply.status;
        });
        Reply& r = fetch->reply;
        if (status == 416 && have > 0 && r.totalSize == have) {
            std::fprintf(messages, "%s is already complete (%" PRId64 " bytes)\n", o.output.c_str(), have);
            return 0;
        }
        if (status != 200 && status != 206) throw CommandError("the node answered \"" + r.statusLine + "\"");
        // A server that ignored the range sends the file from its start.
        std::int64_t start = r.rangeStart >= 0 ? r.rangeStart : 0;
        if (start != have && start != 0)
            throw CommandError("the node resumed at " + std::to_string(start) + ", not " + std::to_string(have));

        std::unique_ptr<FileOutStream> file;
        if (!toStdout)
            file = std::make_unique<FileOutStream>(
                o.output, start == 0 ? FileOutStream::Mode::Truncate : FileOutStream::Mode::Append);
        std::int64_t expected = r.contentLength;
        Progress progress(start, r.totalSize > 0 ? r.totalSize : (expected >= 0 ? start + expected : -1));
        std::vector<char> buf(64 * 1024);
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
        if (file) file->close();
        if (!file && std::fflush(stdout) != 0) throw CommandError("cannot write to standard output");
        progress.finish();
        if (expected >= 0 && got < expected) {
            throw CommandError("transfer cut short at " + std::to_string(start + got) + " of " +
                               std::to_string(start + expected) + " bytes" +
                               (toStdout ? std::string() : "; run again to resume"));
        }
        std::fprintf(messages, "Saved %s (%" PRId64 " bytes)\n", toStdout ? "to standard output" : o.output.c_str(),
                     start + got);
        return 0;
    } catch (const Error& e) {
        throw CommandError(e.what());
    }
}

}  // namespace svx
