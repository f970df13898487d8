#pragma once
// What the server's endpoints read of the node they serve, and where they
// report a failure: the published list and its tokens, the shared
// playlists, the known nodes, the details and the settings that access
// control reads. The node implements it; the server sees nothing more of it.
//
// Threads: every operation may be called from any thread (the server's I/O
// thread and its request workers call them while the node runs); each
// implementation takes its own locks and none waits on the server.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/NodeRecord.h"
#include "data/NodeSettings.h"
#include "data/Protocol.h"
#include "data/SharedPlaylist.h"
#include "platform/NetAddress.h"

namespace svx {

class ServedNode {
public:
    virtual ~ServedNode() = default;

    // The settings in force; the record stays valid while it is held.
    virtual std::shared_ptr<const NodeSettings> settings() = 0;
    // The host's name, shown when no friendly name is set.
    virtual const std::string& hostName() const = 0;
    // The first port the server tries.
    virtual int firstServerPort() const = 0;

    // The published list file, and token -> file name when `token` is given,
    // else file name -> token; false when unknown.
    virtual const std::string& listFilePath() const = 0;
    virtual bool resolveFileToken(std::string& token, std::string& fileName) = 0;

    // The shared playlists and one playlist's list body ("" when it has none).
    virtual std::vector<SharedPlaylist> sharedPlaylists() const = 0;
    virtual std::string loadPlaylistContent(const std::string& id) = 0;

    // The known nodes as a node list, leaving out `excluded`; and a node list
    // posted by `from`, handed over without waiting.
    virtual std::string buildKnownNodesList(IpAddress excluded) const = 0;
    virtual void queueReceivedNodes(IpAddress from, std::vector<NodeRecord> entries) = 0;

    // Our own nodes' extension beyond the list (server/TrackInfoEndpoints.h):
    // the /trackinfo body of the list in force, and the file of a cover's
    // thumbnail (`key` already checked by isArtKey, `size` ART_SMALL or
    // ART_LARGE). A node without them (null, "") answers 404 as an older
    // node does: the plug-in's node, and one with the extension switched off.
    virtual std::shared_ptr<const std::string> trackInfoBody() { return nullptr; }
    virtual std::string thumbnailFile(const std::string& /*key*/, int /*size*/) { return ""; }

    // One "Error - text" line in the node's log.
    virtual void logError(const std::string& text) = 0;
};

}  // namespace svx
