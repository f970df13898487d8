#include "cli/ServeCommand.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "data/NodeSettings.h"
#include "cli/BrowseCommand.h"
#include "cli/CommandError.h"
#include "cli/FolderNode.h"
#include "library/FolderWatch.h"
#include "cli/LocalRequests.h"
#include "cli/NodeRequests.h"
#include "cli/StatusFile.h"
#include "cli/NodeDirLock.h"
#include "cli/NodeWebPage.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "cli/ServeSignals.h"
#include "cli/SharedFolders.h"

namespace svx {

namespace {

constexpr std::chrono::minutes RESCAN_INTERVAL{5};

// Seconds written in the file, 0 when it is missing or unreadable.
std::int64_t readSkew(const std::string& path) {
    std::ifstream in(path);
    long long v = 0;
    if (in >> v) return v;
    return 0;
}

// Refuses a settings file the node could not read faithfully, or could not
// write: the node rewrites it (the track count), and must not do so over a
// file it misread, nor run on settings it cannot keep.
void checkSettingsFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec))
        throw CommandError("settings file " + path + ": the folder " + parent.string() + " does not exist");
    if (::access(parent.c_str(), W_OK) != 0)
        throw CommandError("settings file " + path + ": the folder " + parent.string() + " is not writable");
    if (!fs::exists(path, ec)) return;
    if (fs::is_directory(path, ec)) throw CommandError("settings file " + path + " is a folder");
    std::string text;
    try {
        text = readFile(path);
    } catch (const StreamError& e) {
        throw CommandError(std::string("cannot read the settings file: ") + e.what());
    }
    if (auto error = findSettingsError(text)) throw CommandError("settings file " + path + ": " + *error);
    if (::access(path.c_str(), W_OK) != 0) throw CommandError("settings file " + path + " is not writable");
    // A password switched on but empty would let anyone in while the user
    // believes the share is closed.
    const NodeSettings settings = readSettingsFile(path);
    if (settings.passwordEnabled && settings.password.empty())
        throw CommandError("settings file " + path + ": passwordEnabled=1 needs a password (password=...)");
}

// A folder the node cannot list would be shared as empty: refuse to start.
void checkShareFolder(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw CommandError(dir + " is not a folder");
    fs::directory_iterator it(dir, ec);
    if (ec || ::access(dir.c_str(), R_OK | X_OK) != 0)
        throw CommandError("cannot read the shared folder " + dir + ": " +
                           (ec ? ec.message() : std::string("permission denied")));
}

}  // namespace

int runServe(const ServeOptions& o) {
    // Before any other thread exists, so that every thread inherits the mask.
    ServeSignals signals;

    std::error_code ec;
    std::filesystem::create_directories(o.nodeDir, ec);
    if (ec) {
        std::fprintf(stderr, "selvix-node: cannot create node directory %s: %s\n", o.nodeDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    for (const std::string& dir : o.shareDirs) checkShareFolder(dir);
    NodeDirLock lock(o.nodeDir);
    checkSettingsFile(o.settingsFile);
    const WebOptions webOptions = o.noWeb ? WebOptions{} : webOptionsFor(o);

    // For `selvix-node status` and the other local commands; outlives the node.
    StatusFile status(o.nodeDir);
    status.setShares(o.shareDirs);
    FolderNode node(o.nodeDir, o.shareDirs, o.settingsFile);
    node.setStatusFile(&status);
    node.setFirstServerPort(o.port);
    if (!o.clockSkewFile.empty()) {
        std::string path = o.clockSkewFile;
        node.setClock([path] { return static_cast<std::int64_t>(std::time(nullptr)) + readSkew(path); });
    }
    for (const auto& s : o.servers) {
        auto known = node.manualServers();
        if (std::find(known.begin(), known.end(), s) == known.end()) node.addManualServer(s, true);
    }
    node.setStopFlag(&signals.stopFlag());
    // Tags are read by this program run as a separate process: no file can
    // take the node down (node/TagReaderProcess.h).
    node.setTagReader("/proc/self/exe");
    node.setTrackInfoServed(!o.noTrackInfo);
    // New music appears without a restart: a rescan soon after a change in
    // the folders, on SIGHUP, and every RESCAN_INTERVAL for what the watch
    // cannot see (a network file system, the watch limit reached). An
    // unchanged folder costs a walk and no write. Watched from before the
    // first scan, so that no change falls between the scan and the watch.
    FolderWatch watch(
        o.shareDirs, true, [&signals] { signals.requestRescan(); },
        [](const std::string& why) {
            std::printf("Not watching the folders: %s\n", why.c_str());
            std::fflush(stdout);
        });
    // The local commands' requests: seen at once through the same watch.
    std::error_code requestsError;
    std::filesystem::create_directories(requestsFolder(o.nodeDir), requestsError);
    FolderWatch requests({requestsFolder(o.nodeDir)}, false, [&signals] { signals.requestWork(); },
                         [](const std::string& why) {
                             std::printf("Not watching for requests of the local commands: %s\n", why.c_str());
                             std::fflush(stdout);
                         });
    signals.requestWork();  // those that came before the watch
    // A node that has published before serves that list at once and scans
    // behind it; a first start scans before it listens, to have a list.
    const bool hasList = fileExists(node.listFilePath()) && fileExists(node.allowedFilesPath());
    if (!hasList) {
        node.refreshLocalMedia();
        if (node.lastScan().stopped) {
            std::printf("Stopping\n");
            return 0;
        }
        status.setScan(static_cast<std::int64_t>(node.lastScan().tracks), std::time(nullptr));
    }
    node.start();
    if (node.serverPort() > 0) {
        lock.recordPort(node.serverPort());
        status.setPort(node.serverPort());
        std::printf("Listening on port %d\n", node.serverPort());
    } else {
        std::printf("No free port: running without a server\n");
    }
    std::printf("Sharing %s from %s\n", trackCountText(node.settings()->trackcount).c_str(),
                folderListText(o.shareDirs).c_str());
    std::unique_ptr<NodeWebPage> web;
    if (!o.noWeb) {
        web = std::make_unique<NodeWebPage>(node, o, webOptions);
        std::string url = web->start();
        if (url.empty())
            std::printf("No free port for the web page\n");
        else
            std::printf("Web page: %s\n", url.c_str());
        if (!url.empty()) status.set("web", url);  // where m3u sends a protected peer's tracks
    }
    // What the page shows of scans: when the last one ended, and whether one runs.
    auto rescan = [&] {
        if (web) web->scanStarted();
        node.refreshLocalMedia();
        if (web) web->scanEnded(static_cast<std::int64_t>(node.settings()->trackcount));
    };
    std::fflush(stdout);
    bool stopping = false;
    if (hasList) {
        // Publish the folder as it is now, so that a restarted node shares
        // new files. Ctrl-C ends the scan at once.
        rescan();
        stopping = node.lastScan().stopped;
        if (!stopping) status.setScan(static_cast<std::int64_t>(node.lastScan().tracks), std::time(nullptr));
        if (!stopping) {
            std::printf("Scanned: sharing %s\n", trackCountText(static_cast<long long>(node.lastScan().tracks)).c_str());
            std::fflush(stdout);
        }
    }

    while (!stopping) {
        const ServeSignals::Event event = signals.wait(RESCAN_INTERVAL);
        if (event == ServeSignals::Event::Stop) break;
        // Requests are also looked for at each rescan, for when the watch
        // of their folder could not be set up.
        answerRequests(o.nodeDir, [&node](const std::string& request) { return answerLocalRequest(node, request); });
        if (event == ServeSignals::Event::Work) continue;
        rescan();
        if (node.lastScan().stopped) break;
        status.setScan(static_cast<std::int64_t>(node.lastScan().tracks), std::time(nullptr));
        if (node.lastScan().published) {
            std::printf("Rescanned: sharing %s\n",
                        trackCountText(static_cast<long long>(node.lastScan().tracks)).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("Stopping\n");
    std::fflush(stdout);
    // The node's stop ends the page's fetches from peers at once; then the
    // page's own streams and clients end with it.
    node.stop();
    web.reset();
    return 0;
}

}  // namespace svx
