// Manual servers and the RefreshThread: the servers the user names by hand,
// their file, and the thread that checks them and works through the node
// lists peers hand over.
#include <algorithm>
#include <chrono>
#include <memory>

#include "node/ShareNode.h"
#include "platform/Stream.h"

namespace svx {

namespace {

// The version of the known entry equal to `record`, or "" when none is.
std::string knownVersion(const std::vector<NodeRecord>& known, const NodeRecord& record) {
    auto it =
        std::find_if(known.begin(), known.end(), [&](const NodeRecord& n) { return sameNode(n, record); });
    return it == known.end() ? std::string() : it->version;
}

}  // namespace

void ShareNode::loadManualServers() {
    try {
        FileInStream in(manualServersPath_);
        while (!in.atEnd()) addManualServer(in.line(), false);
    } catch (const StreamError& e) {
        logError("Error openeing manual ip files (probably not a real error!):" + e.message());
    }
}

void ShareNode::saveManualServers() {
    // Held while writing, so that two saves cannot land in the wrong order.
    std::lock_guard<std::mutex> lock(manualServersMutex_);
    std::string content;
    for (const std::string& server : manualServers_) {
        content += server;
        content += "\r\n";
    }
    try {
        replaceFile(manualServersPath_, content);
    } catch (const StreamError& e) {
        logError("Error opening manual ip files (probably not a real error!):" + e.message());
    }
}

void ShareNode::addManualServer(const std::string& server, bool save) {
    {
        std::lock_guard<std::mutex> lock(manualServersMutex_);
        manualServers_.push_back(server);
    }
    if (save) saveManualServers();
}

void ShareNode::removeManualServer(const std::string& server) {
    {
        std::lock_guard<std::mutex> lock(manualServersMutex_);
        auto it = std::find(manualServers_.begin(), manualServers_.end(), server);
        if (it != manualServers_.end()) manualServers_.erase(it);
    }
    saveManualServers();
}

void ShareNode::checkManualServers() {
    // A check already waiting behind a full queue makes this one redundant;
    // never wait here (callers hold the lifecycle lock or are node threads).
    refreshQueue_.tryPost(std::make_unique<Message>(MSG_CHECK_MANUAL_SERVERS));
}

std::vector<std::string> ShareNode::manualServers() const {
    std::lock_guard<std::mutex> lock(manualServersMutex_);
    return manualServers_;
}

void ShareNode::runRefresh(const std::atomic<bool>& running) {
    while (running.load()) {
        // Sleeps until a message comes or shutdownThreads closes the queue.
        std::unique_ptr<Message> message = refreshQueue_.takeOrWaitForClose();
        if (!message) break;
        try {
            handleRefreshMessage(*message, running);
        } catch (const std::exception& e) {
            logError(std::string("Exception caught in refreshManualServers :") + e.what());
        }
    }
}

void ShareNode::handleRefreshMessage(Message& message, const std::atomic<bool>& running) {
    switch (message.id) {
        case MSG_NODES_RECEIVED: {
            const std::vector<NodeRecord>* received = nullptr;
            if (auto* list = dynamic_cast<PayloadMessage<ReceivedNodes>*>(&message))
                received = &list->payload.records;
            else if (auto* plain = dynamic_cast<PayloadMessage<std::vector<NodeRecord>>*>(&message))
                received = &plain->payload;
            if (!received) return;
            // The queries run on the candidate pool, so one silent entry never
            // holds up the rest of the list, nor the next list.
            for (const NodeRecord& entry : *received) {
                if (!running.load()) return;
                if (isKnown(entry)) continue;
                NodeRecord candidate = entry;
                candidate.origin = ORIGIN_NODE_LIST;
                probeCandidate(candidate, false);
            }
            return;
        }
        case MSG_CHECK_MANUAL_SERVERS: {
            // Name lookups may be slow: resolve a copy, outside the lock.
            for (const std::string& server : manualServers()) {
                IpAddress address = resolveHost(server);
                if (address == IP_NONE) continue;
                // This thread consumes the queue: waiting for room would wait for itself.
                refreshQueue_.tryPost(std::make_unique<PayloadMessage<IpAddress>>(MSG_CHECK_SERVER, address));
            }
            return;
        }
        case MSG_CHECK_SERVER: {
            IpAddress address = static_cast<PayloadMessage<IpAddress>&>(message).payload;
            logInfo("Checking Server : " + ipToString(address));
            NodeRecord record;
            record.port = MANUAL_SERVER_PORT;
            record.address = address;
            record.origin = ORIGIN_MANUAL;
            if (isKnown(record)) {
                // A fresh record has no version and the exchange would be skipped;
                // the known entry's version keeps a known server in step.
                record.version = knownVersion(knownNodes(), record);
                probes_->submit("exchange " + record.describeNode(), [this, record](const std::atomic<bool>&) {
                    exchangeNodes(record, CANDIDATE_TIMEOUT_MS);
                    return true;
                });
                return;
            }
            probeCandidate(record, true);
            return;
        }
        default:
            return;
    }
}

}  // namespace svx
