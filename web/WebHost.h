#pragma once
// What the web page asks of the program that hosts the node about this
// node itself: its shared folders, its last scan, and a rescan. The
// headless node implements it.
#include <cstdint>
#include <string>
#include <vector>

namespace svx {

class WebHost {
public:
    virtual ~WebHost() = default;
    struct LocalState {
        std::vector<std::string> folders;
        std::int64_t tracks = 0;
        std::int64_t lastScan = 0;  // seconds since 1970 of the last finished scan, 0 before it
        bool scanning = false;
        // The UPnP media server: its name and its state ("on at URL", "off", "failed: why").
        std::string mediaServerName;
        std::string mediaServerState;
    };
    // Any thread.
    virtual LocalState localState() = 0;
    // Asks for a rescan soon; returns at once. Any thread.
    virtual void requestRescan() = 0;
};

}  // namespace svx
