// Multicast discovery and node housekeeping: the presence and leaving
// datagrams, the listener and housekeeping thread bodies, the node queue
// and the sweep of silent nodes.
#include <exception>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "client/DiscoveryDatagram.h"
#include "node/HousekeepingSchedule.h"
#include "node/ShareNode.h"
#include "platform/Error.h"
#include "platform/Multicast.h"
#include "platform/Poller.h"
#include "platform/Thread.h"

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

void sendDatagram(char kind, int port) {
    std::string bytes = formatDatagram(kind, port);
    try {
        sendMulticast(discoveryGroup(), DISCOVERY_PORT, DISCOVERY_TTL, bytes.data(), bytes.size());
    } catch (const std::exception&) {
        // The next announcement comes in five seconds; a missed one is harmless.
    }
}

}  // namespace

void ShareNode::announcePresence() { sendDatagram(DATAGRAM_PRESENCE, serverPort()); }

void ShareNode::announceLeave() { sendDatagram(DATAGRAM_LEAVE, serverPort()); }

void ShareNode::runDiscovery(const std::atomic<bool>& running, Poller* wake) {
    try {
        MulticastListener listener(discoveryGroup(), DISCOVERY_PORT, ownAddresses());
        if (wake) wake->watch(listener.handle(), Poller::READABLE, nullptr, Poller::Mode::Lasting);
        std::vector<Poller::Event> events;
        while (running.load()) {
            // Sleeps until a datagram comes or stop() wakes the poller; without
            // a poller, in slices that check the running flag.
            if (wake)
                wake->wait(events, -1);
            else if (!listener.poll(POLL_INTERVAL_MS))
                continue;
            // A bounded batch per wake-up, so the running flag is seen soon.
            for (int i = 0; i < 64 && running.load() && listener.poll(0); ++i) {
                Datagram datagram;
                if (receiveDatagram(listener, datagram))
                    postIfRoom(nodeQueue(),
                               std::make_unique<PayloadMessage<Datagram>>(MSG_DATAGRAM, std::move(datagram)));
            }
        }
        if (wake) wake->forget(listener.handle());
    } catch (const std::exception&) {
        // Discovery stays off until the next start; manual servers and node
        // lists still find peers.
    }
}

void ShareNode::runHousekeeping(const std::atomic<bool>& running) {
    HousekeepingSchedule schedule;
    // At once, not after the first period: peers list a starting node
    // within a round trip instead of after five seconds.
    announcePresence();
    while (running.load()) {
        int ticks = schedule.ticksUntilDue();
        {
            std::unique_lock<std::mutex> lock(housekeepingMutex_);
            if (housekeepingWake_.wait_for(lock, std::chrono::milliseconds(ticks * HOUSEKEEPING_TICK_MS),
                                           [&] { return !running.load(); }))
                break;
        }
        HousekeepingDue due = schedule.advance(ticks);
        if (due.announce) announcePresence();
        if (due.sweep) postIfRoom(nodeQueue(), std::make_unique<Message>(MSG_SWEEP));
        if (due.checkManualServers)
            postIfRoom(refreshQueue(), std::make_unique<Message>(MSG_CHECK_MANUAL_SERVERS));
    }
}

void ShareNode::endLifecycleThreads() {
    // Both sleep until something happens, so they are woken, not polled.
    if (discoveryThread_) {
        discoveryThread_->requestStop();
        if (discoveryWake_) discoveryWake_->wake();
    }
    if (housekeepingThread_) {
        housekeepingThread_->requestStop();
        std::lock_guard<std::mutex> lock(housekeepingMutex_);
        housekeepingWake_.notify_all();
    }
}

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
            if (record && !isKnown(*record)) addNode(*record);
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
                if (isKnown(candidate))
                    touchNode(candidate);
                else
                    probeDatagramSender(candidate);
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
        nodeQueue().tryPost(std::make_unique<PayloadMessage<NodeRecord>>(MSG_NODE_REMOVE, *it));
    }
}

}  // namespace svx
