#include "node/ServeCommand.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "node/FolderNode.h"

namespace svx {

namespace {

// Seconds written in the file, 0 when it is missing or unreadable.
std::int64_t readSkew(const std::string& path) {
    std::ifstream in(path);
    long long v = 0;
    if (in >> v) return v;
    return 0;
}

}  // namespace

int runServe(const ServeOptions& o) {
    // Blocked here, before any thread exists, so that every thread inherits
    // the mask and only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::error_code ec;
    std::filesystem::create_directories(o.nodeDir, ec);
    if (ec) {
        std::fprintf(stderr, "selvix-node: cannot create node directory %s: %s\n", o.nodeDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    if (!std::filesystem::is_directory(o.shareDir)) {
        std::fprintf(stderr, "selvix-node: %s is not a folder\n", o.shareDir.c_str());
        return 1;
    }

    FolderNode node(o.nodeDir, o.shareDir, o.settingsFile);
    if (!o.clockSkewFile.empty()) {
        std::string path = o.clockSkewFile;
        node.setClock([path] { return static_cast<std::int64_t>(std::time(nullptr)) + readSkew(path); });
    }
    for (const auto& s : o.servers) {
        auto known = node.manualServers();
        if (std::find(known.begin(), known.end(), s) == known.end()) node.addManualServer(s, true);
    }
    // Publish the folder as it is now, so that a restarted node shares new files.
    node.refreshLocalMedia();
    node.start();
    if (node.serverPort() > 0)
        std::printf("Listening on port %d\n", node.serverPort());
    else
        std::printf("No free port: running without a server\n");
    std::printf("Sharing %d tracks from %s\n", node.settings()->trackcount, o.shareDir.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&signals, &sig);
    std::printf("Stopping\n");
    std::fflush(stdout);
    node.stop();
    return 0;
}

}  // namespace svx
