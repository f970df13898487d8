#include "node/ServeCommand.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/NodeSettings.h"
#include "node/BrowseCommand.h"
#include "node/CommandError.h"
#include "node/FolderNode.h"
#include "node/NodeDirLock.h"
#include "node/NodeWebPage.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "node/ServeSignals.h"
#include "node/SharedFolders.h"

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
    for (const std::string& dir : o.shareDirs) {
        if (!std::filesystem::is_directory(dir)) {
            std::fprintf(stderr, "selvix-node: %s is not a folder\n", dir.c_str());
            return 1;
        }
    }
    NodeDirLock lock(o.nodeDir);
    checkSettingsFile(o.settingsFile);
    const WebOptions webOptions = o.noWeb ? WebOptions{} : webOptionsFor(o);

    FolderNode node(o.nodeDir, o.shareDirs, o.settingsFile);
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
    // A node that has published before serves that list at once and scans
    // behind it; a first start scans before it listens, to have a list.
    const bool hasList = fileExists(node.listFilePath()) && fileExists(node.allowedFilesPath());
    if (!hasList) {
        node.refreshLocalMedia();
        if (node.lastScan().stopped) {
            std::printf("Stopping\n");
            return 0;
        }
    }
    node.start();
    if (node.serverPort() > 0) {
        lock.recordPort(node.serverPort());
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
        if (!stopping) {
            std::printf("Scanned: sharing %s\n", trackCountText(static_cast<long long>(node.lastScan().tracks)).c_str());
            std::fflush(stdout);
        }
    }

    // New music appears without a restart: a rescan every RESCAN_INTERVAL
    // and on SIGHUP. An unchanged folder costs a walk and no write.
    while (!stopping) {
        if (signals.wait(RESCAN_INTERVAL) == ServeSignals::Event::Stop) break;
        rescan();
        if (node.lastScan().stopped) break;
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
