#include "node/GetCommand.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "client/HttpRequest.h"
#include "node/PlayUrl.h"
#include "platform/TcpStream.h"
#include "server/Base64.h"

namespace svx {

namespace {

constexpr std::size_t HEAD_LINE_LIMIT = 4096;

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

}  // namespace

int runGet(const std::vector<std::string>& args) {
    std::string url, output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (url.empty() && !args[i].empty() && args[i][0] != '-')
            url = args[i];
        else
            throw std::invalid_argument("usage: get URL [-o FILE]");
    }
    if (url.empty()) throw std::invalid_argument("get needs a URL");
    auto parsed = parsePlayUrl(url);
    if (!parsed) {
        std::fprintf(stderr, "selvix-node: not an http URL: %s\n", url.c_str());
        return 2;
    }
    IpAddress address = resolveHost(parsed->host);
    if (address == IP_NONE) {
        std::fprintf(stderr, "selvix-node: cannot resolve %s\n", parsed->host.c_str());
        return 1;
    }
    if (output.empty()) output = downloadNameFor(*parsed);

    std::error_code ec;
    std::int64_t have = 0;
    if (std::filesystem::is_regular_file(output, ec))
        have = static_cast<std::int64_t>(std::filesystem::file_size(output, ec));

    try {
        TcpStream s(address, parsed->port);
        s.setConnectTimeout(CLIENT_CONNECT_TIMEOUT_MS);
        s.setReadTimeout(CLIENT_IDLE_TIMEOUT_MS);
        s.open();
        s.writeLine("GET " + parsed->target + " HTTP/1.0");
        s.writeLine("User-Agent: SelvixShare (Mozilla)");
        s.writeLine("Accept: */*");
        if (have > 0) s.writeLine("Range: bytes=" + std::to_string(have) + "-");
        if (parsed->hasCredentials)
            s.writeLine("Authorization: Basic " + base64Encode(parsed->user + ":" + parsed->password, false));
        s.writeLine("");
        s.flush();

        Reply r = readReplyHead(s);
        if (r.status == 416 && have > 0 && r.totalSize == have) {
            std::printf("%s is already complete (%" PRId64 " bytes)\n", output.c_str(), have);
            return 0;
        }
        if (r.status != 200) {
            std::fprintf(stderr, "selvix-node: the node answered \"%s\"\n", r.statusLine.c_str());
            return 1;
        }
        // A server that ignored the range sends the file from its start.
        std::int64_t start = r.rangeStart >= 0 ? r.rangeStart : 0;
        if (start != have && start != 0) {
            std::fprintf(stderr, "selvix-node: the node resumed at %" PRId64 ", not %" PRId64 "\n", start,
                         have);
            return 1;
        }
        FileOutStream out(output, start == 0 ? FileOutStream::Mode::Truncate : FileOutStream::Mode::Append);
        std::int64_t expected = r.contentLength;
        Progress progress(start, r.totalSize > 0 ? r.totalSize : (expected >= 0 ? start + expected : -1));
        std::vector<char> buf(64 * 1024);
        std::int64_t got = 0;
        while (expected < 0 || got < expected) {
            std::size_t want = buf.size();
            if (expected >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(want, expected - got));
            std::size_t n = s.read(buf.data(), want);
            if (n == 0) break;
            out.write(buf.data(), n);
            got += static_cast<std::int64_t>(n);
            progress.add(static_cast<std::int64_t>(n));
        }
        out.close();
        progress.finish();
        if (expected >= 0 && got < expected) {
            std::fprintf(stderr,
                         "selvix-node: transfer cut short at %" PRId64 " of %" PRId64
                         " bytes; run again to resume\n",
                         start + got, start + expected);
            return 1;
        }
        std::printf("Saved %s (%" PRId64 " bytes)\n", output.c_str(), start + got);
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "selvix-node: %s\n", e.what());
        return 1;
    }
}

}  // namespace svx
