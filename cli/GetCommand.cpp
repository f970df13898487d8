/*
 * Implements the get command in two modes chosen by the options: one track from a play URL, or
 * many tracks from a HOST picked by --search, --album or --playlist. One track is saved under -o
 * as given, or, when -o is empty or names a folder, under the name the peer's list gives it,
 * falling back to a name taken from the URL. For many tracks, the peer's list is fetched and
 * filtered, and the tracks are laid out by album. Up to four threads take indexes from a shared
 * atomic counter and record each outcome in that track's own slot; covers and the summary come
 * only after every thread has joined. Progress goes to standard error and is drawn only on a
 * terminal.
 */
#include "cli/GetCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/AlbumLayout.h"
#include "cli/TrackNumbers.h"
#include "cli/CommandError.h"
#include "cli/CommandLine.h"
#include "cli/PeerClient.h"
#include "cli/PlayUrl.h"
#include "cli/TrackDownload.h"
#include "cli/Utf8.h"
#include "platform/Stream.h"
#include "search/FoldedText.h"
#include "search/TrackSearch.h"

namespace svx {

namespace {

// Downloads of one `get HOST --search ...` at once: enough to hide each
// transfer's start, few enough not to crowd the peer, whose every fetch
// takes one of its connections.
constexpr std::size_t MAX_PARALLEL_DOWNLOADS = 4;

// Progress line for a single download on standard error. add adds each chunk to done_ but replaces
// total_ with the latest total, and redraws at most every 100 ms; last_ starts at the clock's
// epoch, so the first chunk always draws.
class Progress {
public:
    // Decided once: when standard error is not a terminal nothing is drawn, so redirected logs get
    // no carriage returns.
    Progress() : show_(isatty(2)) {}
    void add(std::int64_t n, std::int64_t total) {
        done_ += n;
        total_ = total;
        auto now = std::chrono::steady_clock::now();
        if (show_ && now - last_ > std::chrono::milliseconds(100)) {
            last_ = now;
            draw();
        }
    }
    void finish() {
        // Draws the final state, which the 100 ms throttle may have skipped, and ends the line;
        // prints nothing when no byte arrived, as for a file already complete.
        if (show_ && done_ > 0) {
            draw();
            std::fputc('\n', stderr);
        }
    }

private:
    void draw() {
        const int width = 30;
        double mib = done_ / 1048576.0;
        if (total_ > 0) {
            // Integer arithmetic: 5 MiB done of 20 MiB gives 30*5/20 = 7 marks (7.5 truncated) and
            // 25%; the %.*s takes that many '#' from the 30-character string and pads the rest
            // with spaces.
            int filled = static_cast<int>(width * done_ / total_);
            std::fprintf(stderr, "\r[%.*s%*s] %3d%% %.1f/%.1f MiB", filled, "##############################",
                         width - filled, "", static_cast<int>(100 * done_ / total_), mib, total_ / 1048576.0);
        } else {
            std::fprintf(stderr, "\r%.1f MiB", mib);
        }
        std::fflush(stderr);
    }
    // total_ stays -1 until add reports one, and any total of 0 or less draws only the MiB
    // received.
    std::int64_t done_ = 0, total_ = -1;
    bool show_;
    std::chrono::steady_clock::time_point last_{};
};

// many() picks getManyTracks over getOneTrack.
struct GetOptions {
    std::string source;  // a play URL, or HOST[:PORT] with a selection
    std::string output;  // "-": standard output; ends with '/' or names a folder: a folder
    std::optional<std::string> password;
    bool force = false;
    std::string nodeDir;
    std::optional<std::string> search, album, playlist;
    bool many() const { return search || album || playlist; }
};

// A lone "-" is not an option, so it can be the source; exactly one positional argument is taken
// and a second throws.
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
        else if (a == "--search")
            o.search = optionValue(args, i);
        else if (a == "--album")
            o.album = optionValue(args, i);
        else if (a == "--playlist")
            o.playlist = optionValue(args, i);
        else if (!a.empty() && a[0] == '-' && a != "-")
            throw std::invalid_argument("unknown option " + a);
        else if (o.source.empty())
            o.source = a;
        else
            throw std::invalid_argument("one URL or HOST only");
    }
    if (o.source.empty()) throw std::invalid_argument("get needs a URL, or a HOST with --search, --album or --playlist");
    if (o.nodeDir.empty()) o.nodeDir = defaultNodeDir();
    // Many tracks written to standard output would run together into one stream, so this is
    // refused.
    if (o.many() && o.output == "-") throw std::invalid_argument("many tracks cannot go to standard output");
    return o;
}

// The folder -o names, or "" when it names a file: a trailing '/' or an
// existing folder.
std::string outputFolder(const std::string& output) {
    // The error_code overload makes a path that cannot be examined count as not a folder instead
    // of throwing.
    std::error_code ec;
    if (output.empty() || output == "-") return "";
    // "music/" is a folder even before it exists (getOneTrack creates it); "music" is one only if
    // it already exists, and otherwise names a file.
    if (output.back() == '/' || std::filesystem::is_directory(output, ec)) return output;
    return "";
}

// Finds the track's name in the peer's list: "" when the track is not listed.
std::string nameFromPeerList(PeerClient& client, NodeRecord& peer, const PlayUrl& url,
                             const std::optional<std::string>& password) {
    // Compares fetch tokens, so the listed location need only agree with the URL on its token, not
    // on its whole text.
    std::string token = fetchTokenOf(url);
    // Unreadable details give "", and the caller then falls back to downloadNameFor.
    if (!client.tryReadDetails(peer)) return "";
    for (const MediaItem& item : client.fetchList(peer, "", password)) {
        auto listed = parsePlayUrl(item.location);
        if (listed && fetchTokenOf(*listed) == token) return trackFileName(item);
    }
    return "";
}

int getOneTrack(GetOptions& o) {
    auto parsed = parsePlayUrl(o.source);
    if (!parsed) throw std::invalid_argument("not an http URL: " + o.source);
    // Only a node's play URLs: anything else (its list, its details) is not
    // a track, and saving it under a track's name misleads.
    if (!isFetchUrl(*parsed))
        throw std::invalid_argument("not a play URL (http://HOST:PORT/fetch?fn=...): " + o.source +
                                    "; to fetch many tracks give HOST with --search, --album or --playlist");
    // Credentials in the URL (as older versions printed them) count as given.
    std::optional<std::string> password = o.password;
    // An explicit --password wins over credentials in the URL.
    if (!password && parsed->hasCredentials) password = parsed->password;

    PeerClient client(o.nodeDir);
    NodeRecord peer = PeerClient::peerAt(parsed->host, parsed->port);
    const bool toStdout = o.output == "-";
    // When the audio goes to standard output, messages go to standard error so they do not mix
    // with its bytes.
    std::FILE* messages = toStdout ? stderr : stdout;
    const std::string folder = outputFolder(o.output);
    // A name is chosen only when -o is empty or a folder; with -o music/ and a listed name
    // Song.mp3 the file becomes music/Song.mp3.
    if (o.output.empty() || !folder.empty()) {
        std::string name = nameFromPeerList(client, peer, *parsed, password);
        if (name.empty()) name = downloadNameFor(*parsed);
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) throw CommandError("cannot create the folder " + folder + ": " + ec.message());
            name = (std::filesystem::path(folder) / name).string();
        }
        o.output = name;
    }
    // The name may come from the peer's list, so only a printable form of it is shown.
    const std::string shownName = printableText(o.output);

    Progress progress;
    // Each attempt goes through client.withPassword with the given password; the progress callback
    // receives each chunk's size and the total.
    const DownloadResult result = downloadTrack(
        DownloadJob{peer, *parsed, o.output, o.force},
        [&](const auto& attempt) { return client.withPassword(peer, password, attempt); },
        [&](std::int64_t n, std::int64_t total) { progress.add(n, total); });
    progress.finish();
    // Nothing was fetched, and it still counts as success.
    if (result.alreadyComplete) {
        std::fprintf(messages, "%s is already complete (%" PRId64 " bytes)\n", shownName.c_str(), result.bytes);
        return 0;
    }
    if (result.restarted) std::fprintf(messages, "%s differed from the remote file: downloaded it again\n", shownName.c_str());
    std::fprintf(messages, "Saved %s (%" PRId64 " bytes)\n", toStdout ? "to standard output" : shownName.c_str(),
                 result.bytes);
    return 0;
}

// One line for many downloads, redrawn on a terminal: tracks done of all,
// bytes, failures.
class OverallProgress {
public:
    // Shared by all download threads; mutex_ guards every counter, and drawing is throttled to
    // once per 100 ms.
    explicit OverallProgress(std::size_t tracks) : tracks_(tracks), show_(isatty(2)) {}
    void bytes(std::int64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += n;
        drawNowAndThen();
    }
    void trackDone(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        failed_ += failed ? 1 : 0;
        // Resetting last_ makes a finished track show at once instead of waiting for the throttle.
        last_ = {};
        drawNowAndThen();
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (show_) std::fputc('\n', stderr);
    }

private:
    void drawNowAndThen() {
        auto now = std::chrono::steady_clock::now();
        if (!show_ || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\r%zu of %zu tracks, %.1f MiB%s", done_, tracks_, bytes_ / 1048576.0,
                     failed_ ? (", " + std::to_string(failed_) + " failed").c_str() : "");
        std::fflush(stderr);
    }
    std::mutex mutex_;
    const std::size_t tracks_;
    const bool show_;
    std::size_t done_ = 0, failed_ = 0;  // guarded by mutex_
    std::int64_t bytes_ = 0;             // guarded by mutex_
    std::chrono::steady_clock::time_point last_{};  // guarded by mutex_
};

// Writes cover.jpg, the peer's large thumbnail, in each album folder of
// `paths` whose tracks name a cover; an existing one is kept unless `force`.
// Returns how many were written. A cover that cannot be had is no failure.
std::size_t saveCovers(PeerClient& client, NodeRecord& peer, const std::optional<std::string>& password,
                       const ItemList& items, const std::vector<std::string>& paths, const TrackInfoMap& info,
                       const std::string& folder, bool force) {
    // std::map keeps the folders sorted, and emplace does not replace, so the first track of a
    // folder that names a cover decides its key.
    std::map<std::string, std::string> keyOfFolder;  // album folder -> art key of its first track with one
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TrackInfo* t = trackInfoFor(info, items[i]);
        if (!t || t->artKey.empty()) continue;
        // paths are relative to `folder`; a track at its top level gives "" here, so its cover.jpg
        // goes into `folder` itself.
        std::string albumFolder = std::filesystem::path(paths[i]).parent_path().string();
        keyOfFolder.emplace(albumFolder, t->artKey);
    }
    std::size_t written = 0;
    for (const auto& [albumFolder, key] : keyOfFolder) {
        const std::filesystem::path target = std::filesystem::path(folder) / albumFolder / "cover.jpg";
        std::error_code ec;
        // If existence cannot be checked, the cover is fetched and written anyway.
        if (!force && std::filesystem::exists(target, ec)) continue;
        std::optional<std::string> jpeg = client.fetchArt(peer, key, ART_LARGE, password);
        // A peer that has no such cover leaves the folder without one, uncounted and unreported.
        if (!jpeg) continue;
        try {
            replaceFile(target.string(), *jpeg);
            ++written;
        } catch (const StreamError& e) {
            std::printf("Cover not saved in %s: %s\n", printableText(target.string()).c_str(),
                        printableText(e.what()).c_str());
        }
    }
    return written;
}

int getManyTracks(const GetOptions& o) {
    std::string hostName;
    int port = 0;
    // A '/' in the source means a URL was given, which these options do not take.
    if (!splitHostPort(o.source, DEFAULT_SERVER_PORT, hostName, port) || o.source.find('/') != std::string::npos)
        throw std::invalid_argument("--search, --album and --playlist take a HOST[:PORT], not " + o.source);
    PeerClient client(o.nodeDir);
    NodeRecord peer = PeerClient::peerAt(hostName, port);
    client.readDetails(peer);
    ItemList items = client.fetchList(peer, o.playlist.value_or(""), o.password);
    // The password the peer took for the list serves every download.
    const std::optional<std::string> password = client.acceptedPassword(peer);
    // Track numbers and covers, from a peer that tells them.
    const TrackInfoMap info = client.fetchTrackInfo(peer, password).value_or(TrackInfoMap{});

    const TrackSearch search(o.search.value_or(""));
    // Both the option and each item's album are folded the same way before comparing, and the
    // album filter applies before the search.
    const std::string album = o.album ? foldForSearch(*o.album) : "";
    ItemList chosen;
    for (MediaItem& item : items) {
        if (o.album && foldForSearch(item.album) != album) continue;
        // items is not used after this loop, so its entries are moved rather than copied.
        if (search.matches(item)) chosen.push_back(std::move(item));
    }
    if (chosen.empty()) {
        std::printf("No track of %s matches\n", peer.describeNode().c_str());
        return 1;
    }
    const std::string folder = o.output.empty() ? "." : o.output;
    // One relative path per chosen track, index-aligned with chosen and outcomes.
    const std::vector<std::string> paths = albumLayoutPaths(chosen, info);

    struct Outcome {
        bool ok = false, complete = false;
        std::string error;
    };
    std::vector<Outcome> outcomes(chosen.size());
    OverallProgress progress(chosen.size());
    // Each post-increment hands out a distinct index, so every outcomes[i] is written by one
    // thread only and needs no lock; the main thread reads them after join.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < chosen.size(); i = next++) {
            Outcome& out = outcomes[i];
            try {
                auto url = parsePlayUrl(chosen[i].location);
                if (!url) throw CommandError("the peer listed no play URL");
                const std::filesystem::path target = std::filesystem::path(folder) / paths[i];
                std::error_code ec;
                std::filesystem::create_directories(target.parent_path(), ec);
                if (ec) throw CommandError("cannot create " + target.parent_path().string() + ": " + ec.message());
                const DownloadResult r = downloadTrack(
                    DownloadJob{peer, *url, target.string(), o.force},
                    [&](const auto& attempt) { return attempt(password); },
                    [&](std::int64_t n, std::int64_t) { progress.bytes(n); });
                out.ok = true;
                out.complete = r.alreadyComplete;
            } catch (const std::exception& e) {
                out.error = e.what();
            }
            progress.trackDone(!out.ok);
        }
    };
    std::vector<std::thread> workers;
    // At most four threads, and no more than there are tracks: two tracks start two threads.
    for (std::size_t w = 0; w < std::min(MAX_PARALLEL_DOWNLOADS, chosen.size()); ++w) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    progress.finish();

    // Covers come after every download, once the album folders have been created.
    const std::size_t covers = saveCovers(client, peer, password, chosen, paths, info, folder, o.force);

    std::size_t saved = 0, complete = 0, failed = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Outcome& out = outcomes[i];
        if (!out.ok) {
            ++failed;
            std::printf("Failed %s: %s\n", printableText(paths[i]).c_str(), printableText(out.error).c_str());
        } else if (out.complete) {
            ++complete;
        } else {
            ++saved;
        }
    }
    std::printf("Saved %zu track%s, %zu already complete, %zu failed, in %s\n", saved, saved == 1 ? "" : "s",
                complete, failed, printableText(folder).c_str());
    if (covers > 0) std::printf("Saved %zu cover%s as cover.jpg\n", covers, covers == 1 ? "" : "s");
    // Exit status 1 if any track failed, even when others were saved.
    return failed ? 1 : 0;
}

}  // namespace

// Only CommandError messages are made printable before being passed on; invalid_argument and other
// exceptions pass through unchanged.
int runGet(const std::vector<std::string>& args) {
    try {
        GetOptions o = parseGetOptions(args);
        return o.many() ? getManyTracks(o) : getOneTrack(o);
    } catch (const CommandError& e) {
        // Messages quote the peer's words and names: never its control bytes.
        throw CommandError(printableText(e.what()));
    }
}

}  // namespace svx
