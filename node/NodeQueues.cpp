// The node's wiring: its two queue threads, what they do with each message,
// and the calls the parts are handed, which post into those queues.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "node/ShareNode.h"
#include "platform/Error.h"

namespace svx {

namespace {

// Messages that recur on their own (datagrams, sweeps, checks) are dropped
// while the queue is half full, and never waited for: their producers then
// never wait on a consumer stuck on a slow peer, stop() never waits on them,
// and room stays for the additions and removals others post.
bool postIfRoom(JobQueue& queue, std::unique_ptr<Message> message) {
    if (queue.size() >= QUEUE_LIMIT / 2) return false;
    return queue.tryPost(std::move(message));
}

// The payload of a message, or null when the message carries another kind.
template <class T>
T* payloadOf(Message& message) {
    auto* typed = dynamic_cast<PayloadMessage<T>*>(&message);
    return typed ? &typed->payload : nullptr;
}

// The version of the known entry equal to `record`, or "" when none is.
std::string knownVersion(const std::vector<NodeRecord>& known, const NodeRecord& record) {
    auto it =
        std::find_if(known.begin(), known.end(), [&](const NodeRecord& n) { return sameNode(n, record); });
    return it == known.end() ? std::string() : it->version;
}

}  // namespace

bool ShareNode::postRemoval(const NodeRecord& record) {
    return nodeQueue_.tryPost(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE, record));
}

// ---- what the parts are handed ----

Discovery::Handlers ShareNode::discoveryHandlers() {
    Discovery::Handlers handlers;
    handlers.onDatagram = [this](Datagram datagram) {
        // Every peer announces itself every five seconds: with a hundred, that
        // is twenty datagrams a second, nearly all from known nodes or this
        // one. Those only refresh an entry, done here under the list's lock,
        // so they wake no other thread; the rest go to the node queue.
        std::optional<DatagramNotice> notice = readDatagram(datagram);
        if (!notice) return;
        if (notice->kind == DATAGRAM_PRESENCE) {
            NodeRecord sender;
            sender.port = notice->port;
            sender.address = datagram.from;
            sender.origin = ORIGIN_BROADCAST;
            if (isSelf(sender) || touchNode(sender)) return;
        }
        postIfRoom(nodeQueue_, std::make_unique<PayloadMessage<Datagram>>(MSG_DATAGRAM, std::move(datagram)));
    };
    handlers.onSweepDue = [this] { postIfRoom(nodeQueue_, std::make_unique<Message>(MSG_SWEEP)); };
    handlers.onManualCheckDue = [this] {
        postIfRoom(refreshQueue_, std::make_unique<Message>(MSG_CHECK_MANUAL_SERVERS));
    };
    return handlers;
}

NodeExchange::Wiring ShareNode::exchangeWiring() {
    NodeExchange::Wiring wiring;
    wiring.isKnown = [this](const NodeRecord& record) { return isKnownOrComing(record); };
    wiring.nodeAnswered = [this](NodeRecord record, const std::atomic<bool>& open) {
        const std::pair<IpAddress, int> key{record.address, record.port};
        {
            std::lock_guard<std::mutex> lock(comingMutex_);
            coming_.insert(key);
        }
        if (!nodeQueue_.post(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_ADD, std::move(record)), open)) {
            std::lock_guard<std::mutex> lock(comingMutex_);
            coming_.erase(key);
        }
    };
    wiring.nodeUnreachable = [this](const NodeRecord& record) { postRemoval(record); };
    wiring.takeNodeList = [this](ReceivedNodes nodes) {
        // A list that finds no room is destroyed here, and its reservation with it.
        return refreshQueue_.tryPost(
            std::make_unique<PayloadMessage<ReceivedNodes>>(MSG_NODES_RECEIVED, std::move(nodes)));
    };
    wiring.protocolOutOfDate = [this](const std::string& version) { protocolOutOfDate(version); };
    wiring.now = [this] { return now(); };
    wiring.logInfo = [this](const std::string& text) { logInfo(text); };
    wiring.logError = [this](const std::string& text) { logError(text); };
    return wiring;
}

PeerListFetch::Wiring ShareNode::listFetchWiring() {
    PeerListFetch::Wiring wiring;
    wiring.askPassword = [this](const NodeRecord& record) { return askPassword(record); };
    // Not waited for: should the queue be full, the next fetch tries again.
    wiring.peerUnreachable = [this](const NodeRecord& record) { postRemoval(record); };
    wiring.logError = [this](const std::string& text) { logError(text); };
    return wiring;
}

// ---- the node queue ----

void ShareNode::runNodeMessages(const std::atomic<bool>& running) {
    while (running.load()) {
        // Sleeps until a message comes or shutdownThreads closes the queue.
        std::unique_ptr<Message> message = nodeQueue().takeOrWaitForClose();
        if (!message) break;
        try {
            handleNodeMessage(*message);
        } catch (const std::exception&) {
            // One bad message must not end the thread; the next one is independent.
        }
    }
}

void ShareNode::handleNodeMessage(Message& message) {
    switch (message.id) {
        case MSG_NODE_ADD: {
            NodeRecord* record = payloadOf<NodeRecord>(message);
            if (!record) break;
            if (!isKnown(*record)) addNode(*record);
            std::lock_guard<std::mutex> lock(comingMutex_);
            coming_.erase({record->address, record->port});
            break;
        }
        case MSG_NODE_REMOVE:
            if (NodeRecord* record = payloadOf<NodeRecord>(message)) removeNode(*record);
            break;
        case MSG_DATAGRAM: {
            const Datagram* received = payloadOf<Datagram>(message);
            if (!received) break;
            const Datagram& datagram = *received;
            std::optional<DatagramNotice> notice = readDatagram(datagram);
            if (!notice) break;
            NodeRecord candidate;
            candidate.port = notice->port;
            candidate.address = datagram.from;
            candidate.origin = ORIGIN_BROADCAST;
            if (notice->kind == DATAGRAM_PRESENCE) {
                // Touching also turns a listed or manual record into a
                // broadcast one, which the sweep then ages out.
                // The query runs on the candidate pool: a sender that never
                // answers must not hold up the next datagram.
                if (isKnownOrComing(candidate))
                    touchNode(candidate);
                else
                    exchange_->probeDatagramSender(candidate);
            } else if (!isSelf(candidate) && isKnown(candidate)) {
                // Our own leaving datagram loops back too; there is nothing to remove.
                removeNode(candidate);
            }
            break;
        }
        case MSG_SWEEP:
            sweepStaleNodes();
            break;
        default:
            break;
    }
}

void ShareNode::sweepStaleNodes() {
    std::int64_t t = now();
    // A copy, so no lock is held while posting.
    std::vector<NodeRecord> nodes = knownNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (it->origin != ORIGIN_BROADCAST || t - it->lastSeen < SILENCE_LIMIT_S) continue;
        // This thread serves the queue, so it must not wait on it: should the
        // queue be full the record stays, and the next sweep catches it.
        postRemoval(*it);
    }
}

// ---- the refresh queue ----

void ShareNode::checkManualServers() {
    // A check already waiting behind a full queue makes this one redundant;
    // never wait here (callers hold the lifecycle lock or are node threads).
    refreshQueue_.tryPost(std::make_unique<Message>(MSG_CHECK_MANUAL_SERVERS));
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
                if (isKnownOrComing(entry)) continue;
                NodeRecord candidate = entry;
                candidate.origin = ORIGIN_NODE_LIST;
                exchange_->probeCandidate(candidate, false);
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
                exchange_->exchangeLater(record);
                return;
            }
            exchange_->probeCandidate(record, true);
            return;
        }
        default:
            return;
    }
}

}  // namespace svx
