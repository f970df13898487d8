#include "PluginNode.h"

#include "PasswordPrompt.h"
#include "ProtocolNotice.h"
#include "platform/Profile.h"
#include "ui/HostItems.h"

namespace svx::win32 {

PluginNode::PluginNode(const std::string& nodeDir, const host::PluginDescriptor& descriptor, int rootId)
    : ShareNode(nodeDir), host_(descriptor), settingsFile_(host_.settingsFilePath()), rootId_(rootId) {
    loadSettings();
}

PluginNode::~PluginNode() {
    stop();
    shutdownThreads();
}

void PluginNode::loadSettings() { installSettings(readSettingsFile(settingsFile_)); }

void PluginNode::nodeAdded(const NodeRecord& record) {
    host::TreeItem item{rootId_, record.name.c_str(), 1, 0};
    // The player may send messages about the item before the send returns,
    // so the map knows it as pending meanwhile.
    auto ticket = servers_.beginAdd(record, &item.id);
    host_.request(host::LIB_ADD_TREE_ITEM, &item);
    if (!servers_.finishAdd(ticket)) {
        host_.request(host::LIB_DELETE_TREE_ITEM, static_cast<WPARAM>(item.id));
        return;
    }
    // stop() may have emptied the list just before this hook ran; an item
    // of a node no longer known would stay for good.
    if (!isKnown(record)) nodeRemoved(record);
}

void PluginNode::nodeRemoved(const NodeRecord& record) {
    if (auto id = servers_.remove(record)) host_.request(host::LIB_DELETE_TREE_ITEM, static_cast<WPARAM>(*id));
}

void PluginNode::protocolOutOfDate(const std::string&) {
    if (closing_) return;
    showProtocolOutOfDate(host_.instance(), host_.main());
}

void PluginNode::refreshLocalMedia() {
    host::DatabaseQuery query{"type==0", 0, {nullptr, 0, 0}};
    host_.request(host::LIB_QUERY, &query);
    // The results belong to the player: they go back whatever happens here.
    struct FreeResults {
        const HostWindows& host;
        host::DatabaseQuery& query;
        ~FreeResults() { host.request(host::LIB_FREE_QUERY, &query); }
    } freeResults{host_, query};

    rebuildSharedList(mediaItemsFromHost(query.results));
    int count = query.results.items && query.results.count > 0 ? query.results.count : 0;
    writeProfileString(SETTINGS_SECTION, "trackcount", std::to_string(count), settingsFile_);
    loadSettings();
}

std::optional<std::string> PluginNode::askPassword(const NodeRecord& record) {
    if (closing_) return std::nullopt;
    return askForPassword(host_.instance(), host_.library(), record);
}

}  // namespace svx::win32
