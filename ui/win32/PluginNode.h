#pragma once
// The node as the player hosts it: its settings live in the player's INI
// file, its library is the player's media database, and every known server
// is a tree item of the player.
//
// Threads: constructed, started, stopped and destroyed on the player's
// window thread (or a helper it waits for). nodeAdded, nodeRemoved,
// protocolOutOfDate and askPassword also come from the node's threads and
// the fetch worker; they only send window messages or run modal dialogs.
#include <atomic>
#include <string>

#include "HostWindows.h"
#include "node/ShareNode.h"
#include "ui/TreeItemMap.h"

namespace svx::win32 {

class PluginNode : public ShareNode {
public:
    PluginNode(const std::string& nodeDir, const host::PluginDescriptor& descriptor, int rootId);
    ~PluginNode() override;

    void loadSettings() override;
    void nodeAdded(const NodeRecord& record) override;
    void nodeRemoved(const NodeRecord& record) override;
    void protocolOutOfDate(const std::string& version) override;
    void refreshLocalMedia() override;
    std::optional<std::string> askPassword(const NodeRecord& record) override;

    // From now on no notice or prompt is raised: the plug-in is being
    // unloaded. (The dialog gate closes those already open.)
    void beginClosing() { closing_ = true; }

    const std::string& settingsFile() const { return settingsFile_; }
    TreeItemMap& servers() { return servers_; }
    const HostWindows& host() const { return host_; }

private:
    HostWindows host_;
    const std::string settingsFile_;
    const int rootId_;
    TreeItemMap servers_;
    std::atomic<bool> closing_{false};
};

}  // namespace svx::win32
