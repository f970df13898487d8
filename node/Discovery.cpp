#include "node/Discovery.h"

#include <chrono>
#include <exception>
#include <string>

#include "node/HousekeepingSchedule.h"
#include "platform/JobQueue.h"
#include "platform/Multicast.h"
#include "platform/Poller.h"

namespace svx {

namespace {

void sendDatagram(char kind, int port) {
    std::string bytes = formatDatagram(kind, port);
    try {
        sendMulticast(discoveryGroup(), DISCOVERY_PORT, DISCOVERY_TTL, bytes.data(), bytes.size());
    } catch (const std::exception&) {
        // The next announcement comes in five seconds; a missed one is harmless.
    }
}

}  // namespace

Discovery::Discovery(std::vector<IpAddress> ownAddresses, Handlers handlers)
    : ownAddresses_(std::move(ownAddresses)), handlers_(std::move(handlers)) {}

Discovery::~Discovery() { stop(); }

void Discovery::sendPresence(int port) { sendDatagram(DATAGRAM_PRESENCE, port); }
void Discovery::sendLeave(int port) { sendDatagram(DATAGRAM_LEAVE, port); }
void Discovery::announcePresence() const { sendPresence(port_.load()); }
void Discovery::announceLeave() const { sendLeave(port_.load()); }

void Discovery::start(int port) {
    if (running_.load()) return;
    port_.store(port);
    try {
        listenerWake_ = std::make_unique<Poller>();
    } catch (const std::exception&) {
        listenerWake_.reset();  // the listener then polls in slices
    }
    Poller* wake = listenerWake_.get();
    listenerThread_ = std::make_unique<Thread>(
        "discovery", [this, wake](const std::atomic<bool>& running) { listen(running, wake); });
    housekeepingThread_ = std::make_unique<Thread>(
        "housekeeping", [this](const std::atomic<bool>& running) { keepHouse(running); });
    running_.store(true);
    listenerThread_->start();
    housekeepingThread_->start();
}

void Discovery::stop() {
    // Both sleep until something happens, so they are woken, not polled.
    if (listenerThread_) {
        listenerThread_->requestStop();
        if (listenerWake_) listenerWake_->wake();
    }
    if (housekeepingThread_) {
        housekeepingThread_->requestStop();
        std::lock_guard<std::mutex> lock(housekeepingMutex_);
        housekeepingWake_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        pauseWake_.notify_all();
    }
    listenerThread_.reset();
    listenerWake_.reset();
    housekeepingThread_.reset();
    running_.store(false);
}

void Discovery::listen(const std::atomic<bool>& running, Poller* wake) {
    try {
        MulticastListener listener(discoveryGroup(), DISCOVERY_PORT, ownAddresses_);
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
            int taken = 0;
            for (; taken < DATAGRAM_BATCH && running.load() && listener.poll(0); ++taken) {
                Datagram datagram;
                if (receiveDatagram(listener, datagram)) handlers_.onDatagram(std::move(datagram));
            }
            // Among many peers datagrams come all the time, each of which would
            // wake this thread on its own: let those of the next moment gather
            // in the socket and take them in one wake-up. A node alone, whose
            // only datagram is its own, still sleeps until the next one.
            if (taken > 0) {
                std::unique_lock<std::mutex> lock(pauseMutex_);
                pauseWake_.wait_for(lock, DATAGRAM_GATHER, [&] { return !running.load(); });
            }
        }
        if (wake) wake->forget(listener.handle());
    } catch (const std::exception&) {
        // Discovery stays off until the next start; manual servers and node
        // lists still find peers.
    }
}

void Discovery::keepHouse(const std::atomic<bool>& running) {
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
        if (due.sweep) handlers_.onSweepDue();
        if (due.checkManualServers) handlers_.onManualCheckDue();
    }
}

}  // namespace svx
