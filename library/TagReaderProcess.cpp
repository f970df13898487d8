#include "library/TagReaderProcess.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

#include "library/FolderPicture.h"
#include "platform/FileSystem.h"
#include "library/Thumbnails.h"
#include "platform/Stream.h"

extern char** environ;

namespace svx {

namespace {

// A reply: title, artist, album, track, disc, year, duration in ms, art
// key, the picture's fate and the genre, separated by tabs. The fate is "-"
// (no picture), "+" (thumbnails stored) or "!" and the reason it was
// refused. Texts hold no control bytes, so no field breaks the line.
constexpr int REPLY_FIELDS = 10;
constexpr std::size_t MAX_REPLY = 8 * (MAX_TAG_TEXT + 1);
// Far above what a tag read needs; bounds a memory blow-up in the library.
constexpr rlim_t CHILD_ADDRESS_SPACE = rlim_t{2} << 30;
constexpr std::chrono::milliseconds STOP_POLL{100};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

template <typename T>
bool toNumber(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool splitReply(std::string_view line, TagReaderProcess::Result& r) {
    std::string_view f[REPLY_FIELDS];
    for (int i = 0; i < REPLY_FIELDS - 1; ++i) {
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        f[i] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    f[REPLY_FIELDS - 1] = line;
    if (line.find('\t') != std::string_view::npos) return false;
    for (int i : {0, 1, 2})
        if (f[i].size() > MAX_TAG_TEXT) return false;
    TrackTexts& t = r.texts;
    t.title = f[0];
    t.artist = f[1];
    t.album = f[2];
    if (!toNumber(f[3], t.info.track) || !toNumber(f[4], t.info.disc) || !toNumber(f[5], t.info.year) ||
        !toNumber(f[6], t.info.durationMs))
        return false;
    if (!f[7].empty() && !isArtKey(f[7])) return false;
    t.info.artKey = f[7];
    if (f[8].empty() || (f[8][0] != '-' && f[8][0] != '+' && f[8][0] != '!')) return false;
    r.pictureRefused = f[8][0] == '!';
    r.pictureProblem = f[8].substr(1);
    if (f[9].size() > MAX_TAG_TEXT) return false;
    t.info.genre = f[9];
    return true;
}

// A text of ours or a library's on one reply field: no tab, no line break.
std::string oneField(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text.substr(0, 200);
}

// The cover of each track as the tag reader finds it: the embedded picture,
// else the folder's. Pictures seen before (an album's twenty copies, a
// folder's one file) cost a hash, not a decode.
class CoverKeeper {
public:
    explicit CoverKeeper(std::string artDir) : artDir_(std::move(artDir)) {
        if (!artDir_.empty()) makeDirectory(artDir_);
    }
    bool enabled() const { return !artDir_.empty(); }
    // Thumbnails may be removed once the node has its answers (the node
    // sweeps those no track names), and a folder's picture may change:
    // what was stored, and each folder's picture, is looked up on disk
    // again after that.
    void forgetBatch() {
        stored_.clear();
        folders_.clear();
    }

    // Sets t.info.artKey; returns the fate field of the reply.
    std::string cover(const std::string& path, const EmbeddedPicture& embedded, TrackTexts& t) {
        std::string fate = "-";
        if (embedded.tooLarge) {
            fate = "!embedded picture above " + std::to_string(limits_.maxBytes) + " bytes";
        } else if (!embedded.bytes.empty()) {
            fate = store(embedded.bytes, t.info.artKey);
            if (fate == "+") return fate;
        }
        // Failing that, the folder's picture, found once per folder.
        std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            if (folders_.size() >= 4096) folders_.clear();
            FolderCover found;
            std::string picturePath = folderPicturePath(path);
            if (!picturePath.empty()) {
                try {
                    std::string bytes = readFileLimited(picturePath);
                    found.fate = store(bytes, found.key);
                } catch (const StreamError& e) {
                    found.fate = std::string("!") + e.what();
                }
                if (found.fate != "+") found.key.clear();
            }
            it = folders_.emplace(folder, std::move(found)).first;
        }
        if (it->second.fate == "+") {
            t.info.artKey = it->second.key;
            return "+";
        }
        t.info.artKey.clear();
        return fate == "-" ? it->second.fate : fate;
    }

private:
    struct FolderCover {
        std::string key;
        std::string fate = "-";
    };

    std::string readFileLimited(const std::string& path) {
        FileInStream in(path);
        std::string bytes;
        char block[65536];
        for (std::size_t n; (n = in.read(block, sizeof block)) > 0;) {
            if (bytes.size() + n > limits_.maxBytes)
                throw StreamError("folder picture above " + std::to_string(limits_.maxBytes) + " bytes");
            bytes.append(block, n);
        }
        return bytes;
    }

    std::string store(std::string_view bytes, std::string& key) {
        key = pictureKey(bytes);
        // An album's other tracks: neither decoded nor looked up on disk again.
        if (stored_.count(key)) return "+";
        if (refused_.count(key)) return "!" + refused_[key];
        std::string problem;
        if (storeThumbnails(bytes, key, artDir_, problem, limits_) == StoredPicture::Stored) {
            if (stored_.size() >= 4096) stored_.clear();
            stored_.insert(key);
            return "+";
        }
        if (refused_.size() >= 4096) refused_.clear();
        problem = oneField(problem);
        refused_[key] = problem;
        key.clear();
        return "!" + problem;
    }

    const std::string artDir_;
    PictureLimits limits_;
    std::unordered_map<std::string, FolderCover> folders_;
    std::unordered_map<std::string, std::string> refused_;  // key -> why
    std::unordered_set<std::string> stored_;                 // keys whose thumbnails this child stored or found
};

}  // namespace

int runTagReader(const std::string& artDir) {
    // Nothing of the node's (sockets, the lock) stays open in here.
    ::close_range(3, ~0u, 0);
    if (!kSanitized) {
        struct rlimit limit{CHILD_ADDRESS_SPACE, CHILD_ADDRESS_SPACE};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // A cover's decoded pictures (a megabyte or so each) are taken from the
    // heap and left there for the next, not mapped and given back each time:
    // the page faults of fresh memory cost a scan more than the decoding.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::ios::sync_with_stdio(false);
    CoverKeeper covers(artDir);
    std::string path;
    while (std::getline(std::cin, path)) {
        TrackTexts t;
        std::string fate = "-";
        try {
            EmbeddedPicture embedded;
            t = readTags(path, covers.enabled() ? &embedded : nullptr, PictureLimits{}.maxBytes);
            if (covers.enabled()) fate = covers.cover(path, embedded, t);
        } catch (const std::exception&) {
            t = TrackTexts{};  // out of memory within the limit: no tags
            fate = "!out of memory";
        }
        // Nothing more asked for: this answer may be the node's last of a
        // batch, after which it may sweep thumbnails. Forgotten before the
        // answer leaves, so no request sent after it finds them remembered.
        if (std::cin.rdbuf()->in_avail() <= 0) covers.forgetBatch();
        const TrackInfo& i = t.info;
        std::cout << t.title << '\t' << t.artist << '\t' << t.album << '\t' << i.track << '\t' << i.disc << '\t'
                  << i.year << '\t' << i.durationMs << '\t' << i.artKey << '\t' << fate << '\t' << i.genre << '\n'
                  << std::flush;
        if (!std::cout) return 1;
    }
    return 0;
}

TagReaderProcess::TagReaderProcess(std::string program, std::chrono::milliseconds timeout, std::string artDir)
    : program_(std::move(program)), timeout_(timeout), artDir_(std::move(artDir)) {}

TagReaderProcess::~TagReaderProcess() {
    if (pid_ > 0) endChild();
}

bool TagReaderProcess::startChild(std::string& problem) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        problem = std::string("cannot start the tag reader: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    // The node blocks its stop signals for its own signal thread; the
    // reader takes the defaults, so it ends with the terminal's Ctrl-C too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR2}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(TAG_READER_ARGUMENT),
                    artDir_.empty() ? nullptr : const_cast<char*>(artDir_.c_str()), nullptr};
    int error = ::posix_spawn(&pid_, program_.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (error != 0) {
        ::close(pair[0]);
        pid_ = -1;
        problem = "cannot start the tag reader " + program_ + ": " + std::strerror(error);
        return false;
    }
    socket_ = pair[0];
    return true;
}

std::string TagReaderProcess::endChild() {
    ::close(socket_);
    socket_ = -1;
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    if (done > 0 && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        return "the tag reader died of signal " + std::to_string(WTERMSIG(status));
    if (done > 0 && WIFEXITED(status)) return "the tag reader ended with status " + std::to_string(WEXITSTATUS(status));
    return "";
}

bool TagReaderProcess::sendLine(const std::string& line) {
    for (std::size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

TagReaderProcess::Result TagReaderProcess::read(const std::string& path, const std::atomic<bool>* stop) {
    return readAll({path}, stop).front();
}

std::vector<TagReaderProcess::Result> TagReaderProcess::readAll(const std::vector<std::string>& paths,
                                                                const std::atomic<bool>* stop) {
    using Clock = std::chrono::steady_clock;
    std::vector<Result> results(paths.size());
    std::size_t answered = 0;  // results before this are final
    std::size_t sent = 0;      // requests before this went to the current child
    std::size_t bytesInFlight = 0;
    std::string reply;
    Clock::time_point headSince = Clock::now();  // when the child began on paths[answered]
    char buffer[8192];

    // The file the child was on when it failed; the rest go to a new one.
    auto failHead = [&](std::string problem) {
        if (pid_ > 0) {
            std::string how = endChild();
            if (!how.empty() && problem.empty()) problem = how;
        }
        results[answered].outcome = Outcome::Failed;
        results[answered].problem = problem.empty() ? "the tag reader ended" : problem;
        ++answered;
        sent = answered;
        bytesInFlight = 0;
        reply.clear();
        headSince = Clock::now();
    };

    while (answered < paths.size()) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            if (pid_ > 0) endChild();
            for (std::size_t i = answered; i < paths.size(); ++i) results[i].outcome = Outcome::Stopped;
            return results;
        }
        if (pid_ < 0) {
            std::string problem;
            if (!startChild(problem)) {
                for (std::size_t i = answered; i < paths.size(); ++i) results[i].problem = problem;
                return results;
            }
            sent = answered;
            bytesInFlight = 0;
            reply.clear();
            headSince = Clock::now();
        }
        // Requests ahead of the answers, few enough that a send never blocks.
        bool sendFailed = false;
        while (sent < paths.size() && sent - answered < MAX_IN_FLIGHT && bytesInFlight < 32 * 1024) {
            // A name with a line break cannot travel; it is asked as "".
            const std::string& p = paths[sent];
            std::string line = (p.find('\n') == std::string::npos ? p : std::string()) + "\n";
            if (!sendLine(line)) {
                sendFailed = true;
                break;
            }
            bytesInFlight += line.size();
            ++sent;
        }
        if (sendFailed) {
            failHead("");
            continue;
        }

        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(headSince + timeout_ - Clock::now());
        if (left.count() <= 0) {
            failHead("the tag reader took more than " + std::to_string(timeout_.count()) + " ms");
            continue;
        }
        pollfd pfd{socket_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(std::min(left, STOP_POLL).count()));
        if (ready < 0 && errno != EINTR) {
            failHead(std::string("waiting for the tag reader: ") + std::strerror(errno));
            continue;
        }
        if (ready <= 0) continue;
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failHead("");
            continue;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        bool malformed = false;
        for (std::size_t newline; (newline = reply.find('\n', start)) != std::string::npos; start = newline + 1) {
            if (answered >= sent) {
                malformed = true;  // an answer nobody asked for
                break;
            }
            Result& r = results[answered];
            if (!splitReply(std::string_view(reply).substr(start, newline - start), r)) {
                malformed = true;
                break;
            }
            r.outcome = paths[answered].find('\n') == std::string::npos ? Outcome::Read : Outcome::Failed;
            if (r.outcome == Outcome::Failed) r.problem = "a name with a line break";
            bytesInFlight -= std::min(bytesInFlight, paths[answered].size() + 1);
            ++answered;
            headSince = Clock::now();
        }
        if (malformed) {
            failHead("the tag reader answered out of form");
            continue;
        }
        reply.erase(0, start);
        if (reply.size() > MAX_REPLY) failHead("the tag reader answered out of form");
    }
    return results;
}

}  // namespace svx
