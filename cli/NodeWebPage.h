#pragma once
// The web page of a serving node: its options from the command line and
// the settings file, and what the page shows of this node (folders, scans,
// rescan by SIGHUP, as `kill -HUP` does).
//
// Threads: construct and destroy on the control thread; scanStarted and
// scanEnded there too; the WebHost calls from any thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "cli/CommandLine.h"
#include "web/WebHost.h"
#include "web/WebServer.h"

namespace svx {

class ShareNode;

// The web listener's options: --web ADDR:PORT (or 127.0.0.1 from port 9080
// up), the settings' webpassword. Throws CommandError for an address that
// is not one, and for a listener beyond loopback without a webpassword.
WebOptions webOptionsFor(const ServeOptions& options);

class NodeWebPage : public WebHost {
public:
    NodeWebPage(ShareNode& node, const ServeOptions& options, WebOptions web);
    ~NodeWebPage() override;

    // Starts the listener; its address, or "" when no port was free.
    std::string start();

    void scanStarted() { scanning_.store(true); }
    void scanEnded(std::int64_t tracks);
    // What the page shows of the media server. Control thread.
    void setMediaServer(std::string name, std::string state);

    LocalState localState() override;
    void requestRescan() override;

private:
    std::vector<std::string> folders_;
    std::atomic<bool> scanning_{false};
    std::atomic<std::int64_t> tracks_{0};
    std::atomic<std::int64_t> lastScan_{0};
    std::mutex mediaMutex_;
    std::string mediaName_;                     // guarded by mediaMutex_
    std::string mediaState_ = "off";           // guarded by mediaMutex_
    std::unique_ptr<WebServer> server_;  // declared last: its threads use the above
};

}  // namespace svx
