#pragma once
// Multicast discovery and housekeeping: a listener thread that hands on every
// datagram received on the discovery group, and a housekeeping thread that
// announces this node's presence and says when a sweep of silent nodes and a
// check of the manual servers fall due. It knows neither the node nor its
// queues: what becomes of a datagram, a sweep or a check is up to the
// handlers it is given, so it can run without a server or a node.
//
// Owns: the two threads, the poller that wakes the listener, the locks and
// conditions the threads pause and sleep on.
// Threads: start(), stop() and the destructor from the owner's control thread
// (the owner serialises them). announcePresence(), announceLeave() and
// running() from any thread. onDatagram runs on the discovery thread, the
// other handlers on the housekeeping thread; none may wait on anything that
// could wait on stop().
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "client/DiscoveryDatagram.h"
#include "platform/NetAddress.h"
#include "platform/Thread.h"

namespace svx {

class Poller;

// Datagrams taken in one wake-up of the listener at most, and how long it
// then lets the next ones gather (a hundred peers send twenty a second).
inline constexpr int DATAGRAM_BATCH = 64;
inline constexpr std::chrono::milliseconds DATAGRAM_GATHER{100};

class Discovery {
public:
    struct Handlers {
        std::function<void(Datagram)> onDatagram;  // a datagram from the group
        std::function<void()> onSweepDue;          // every 20 s
        std::function<void()> onManualCheckDue;    // every 200 s
    };
    // `ownAddresses`: the interfaces on which the listener joins the group.
    Discovery(std::vector<IpAddress> ownAddresses, Handlers handlers);
    // Ends both threads (without a leaving datagram).
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Starts listening, and announcing a server on `port` at once and every
    // 5 s. Does nothing while running.
    void start(int port);
    // Wakes both threads and waits for them; they end at once. Idempotent.
    void stop();
    bool running() const { return running_.load(); }

    // One presence or leaving datagram for the port given to start().
    void announcePresence() const;
    void announceLeave() const;
    // The same for any port, sent at once.
    static void sendPresence(int port);
    static void sendLeave(int port);

private:
    void listen(const std::atomic<bool>& running, Poller* wake);
    void keepHouse(const std::atomic<bool>& running);

    const std::vector<IpAddress> ownAddresses_;
    const Handlers handlers_;
    std::atomic<int> port_{0};          // set by start()
    std::atomic<bool> running_{false};  // from start() to stop()
    // Wakes the listener at stop; outlives it (declared before it).
    std::unique_ptr<Poller> listenerWake_;    // owner's control thread
    std::unique_ptr<Thread> listenerThread_;  // owner's control thread
    std::mutex pauseMutex_;                   // guards the listener's pause between batches
    std::condition_variable pauseWake_;       // notified under pauseMutex_ at stop
    std::mutex housekeepingMutex_;            // guards the wait of the housekeeping thread
    std::condition_variable housekeepingWake_;    // notified under housekeepingMutex_ at stop
    std::unique_ptr<Thread> housekeepingThread_;  // owner's control thread
};

}  // namespace svx
