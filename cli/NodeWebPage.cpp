/*
 * Sets up a serving node's web page. webOptionsFor turns --web and the settings' webpassword into
 * listener options. NodeWebPage is the WebHost that gives the page this node's folders, scan state
 * and media server state. The control thread writes these through atomics and a mutex, and the web
 * server's threads read them in localState.
 */
#include "cli/NodeWebPage.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>

#include "data/NodeSettings.h"
#include "node/ShareNode.h"
#include "cli/CommandError.h"
#include "cli/PlayUrl.h"
#include "platform/Profile.h"

namespace svx {

WebOptions webOptionsFor(const ServeOptions& o) {
    WebOptions web;
    web.password = readProfileString(SETTINGS_SECTION, "webpassword", "", o.settingsFile);
    if (!o.web.empty()) {
        std::string host;
        int port = 0;
        // A --web value without a port gets DEFAULT_WEB_PORT, and exactPort then pins the listener
        // to it.
        if (!splitHostPort(o.web, DEFAULT_WEB_PORT, host, port))
            throw CommandError("--web " + o.web + ": not ADDR:PORT");
        IpAddress address = resolveHost(host);
        if (address == IP_NONE) throw CommandError("--web " + o.web + ": " + host + " is not an address of this machine");
        web.address = address;
        web.firstPort = port;
        web.exactPort = true;
    }
    // This is checked whether or not --web was given, so a non-loopback default address also needs
    // a password.
    if (!isLoopback(web.address) && web.password.empty()) {
        throw CommandError("--web " + o.web +
                           ": the page uses this node's stored passwords, so beyond loopback it needs a "
                           "webpassword= line in the settings file " + o.settingsFile);
    }
    return web;
}

// tracks_ starts from the settings' trackcount until the first scan ends.
NodeWebPage::NodeWebPage(ShareNode& node, const ServeOptions& options, WebOptions web)
    : folders_(options.shareDirs),
      tracks_(node.settings()->trackcount),
      server_(std::make_unique<WebServer>(node, *this, std::move(web))) {}

// Stops the web server in the body, before any member its threads read is destroyed.
NodeWebPage::~NodeWebPage() { server_.reset(); }

std::string NodeWebPage::start() { return server_->start() ? server_->url() : ""; }

void NodeWebPage::scanEnded(std::int64_t tracks) {
    tracks_.store(tracks);
    // Stored as seconds since the epoch.
    lastScan_.store(static_cast<std::int64_t>(std::time(nullptr)));
    scanning_.store(false);
}

void NodeWebPage::setMediaServer(std::string name, std::string state) {
    std::lock_guard<std::mutex> lock(mediaMutex_);
    mediaName_ = std::move(name);
    mediaState_ = std::move(state);
}

WebHost::LocalState NodeWebPage::localState() {
    LocalState s;
    s.folders = folders_;
    s.tracks = tracks_.load();
    s.lastScan = lastScan_.load();
    s.scanning = scanning_.load();
    // Only the two media strings need the mutex; the other fields are atomics read above.
    std::lock_guard<std::mutex> lock(mediaMutex_);
    s.mediaServerName = mediaName_;
    s.mediaServerState = mediaState_;
    return s;
}

void NodeWebPage::requestRescan() {
    // The node's control thread rescans on SIGHUP; the signal thread takes it.
    ::kill(::getpid(), SIGHUP);
}

}  // namespace svx
