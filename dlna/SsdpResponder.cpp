/*
 * Runs the SSDP responder on a thread of its own. Its loop announces on a schedule, drains
 * searches from the socket, turns each search into answers queued with a due time, and sends the
 * ones that are due. start builds the socket and poller before setting any member, then starts the
 * thread. stop ends the thread before sending byebyes from the control thread, so two threads
 * never use the socket at once. The owner's counters are atomics, so they can be read elsewhere
 * while the loop updates them.
 */
#include "dlna/SsdpResponder.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <queue>
#include <random>

#include "dlna/SsdpSocket.h"
#include "platform/Poller.h"
#include "platform/Thread.h"

namespace svx {

namespace {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Pending {
    std::int64_t dueMs;
    std::uint64_t order;  // keeps answers to one search in their order
    IpAddress to;
    int port;
    std::string bytes;
    // With std::greater the queue's top is the earliest due time; equal due times fall back to
    // order, so answers pushed together leave in the order they were pushed.
    bool operator>(const Pending& o) const { return dueMs != o.dueMs ? dueMs > o.dueMs : order > o.order; }
};

}  // namespace

std::string descriptionUrl(IpAddress local, int port, const std::string& path) {
    return "http://" + ipToString(local) + ":" + std::to_string(port) + path;
}

struct SsdpResponder::Impl {
    SsdpResponder& owner;
    SsdpResponderConfig config;
    std::unique_ptr<SsdpSocket> socket;
    std::unique_ptr<Poller> poller;
    std::unique_ptr<Thread> thread;
    // The members below belong to the responder's thread while it runs.
    SsdpRateLimit rate;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    std::uint64_t order = 0;
    const IpAddress group = resolveHost(SSDP_GROUP_TEXT);
    std::mt19937 random{std::random_device{}()};
    // Zero makes the loop's first pass announce at once.
    std::int64_t nextAnnounceMs = 0;
    int announcements = 0;

    // rate reads config.limits after config has been moved in, which works because config is
    // declared before rate.
    Impl(SsdpResponder& o, SsdpResponderConfig c) : owner(o), config(std::move(c)), rate(config.limits) {}

    SsdpAdvert advertFrom(IpAddress local) const {
        SsdpAdvert a;
        a.location = descriptionUrl(local, config.httpPort, config.descriptionPath);
        a.server = config.server;
        a.maxAge = config.maxAge;
        a.bootId = config.bootId;
        a.configId = config.configId;
        return a;
    }

    IpAddress locationFor(IpAddress local) const {
        if (std::find(config.addresses.begin(), config.addresses.end(), local) != config.addresses.end()) return local;
        // Uses the arrival address if it is configured, otherwise the first configured address,
        // and the arrival address when none is configured.
        return config.addresses.empty() ? local : config.addresses.front();
    }

    void announce(bool alive) {
        for (IpAddress via : config.addresses) {
            const SsdpAdvert a = advertFrom(via);
            for (const SsdpTarget& t : ssdpTargets(config.identity))
                socket->sendToGroup(via, alive ? ssdpAlive(t, a) : ssdpByebye(t, a));
        }
    }

    std::int64_t nextAnnounceAfter(std::int64_t nowMs) {
        // The second round a second after the first; then at a third of
        // max-age, give or take a tenth, so that peers never see it lapse.
        if (announcements == 1) return nowMs + 1000;
        const std::int64_t third = config.maxAge * 1000LL / 3;
        std::uniform_int_distribution<std::int64_t> jitter(-third / 10, third / 10);
        // Example: a max-age of 1800 gives 600000 ms plus a jitter between -60000 and 60000 ms.
        return nowMs + third + jitter(random);
    }

    void answer(const SsdpSocket::Datagram& d, std::int64_t nowMs) {
        const std::optional<SsdpSearch> search = parseSsdpSearch(d.bytes);
        // A reply to source port 0 cannot be delivered, so such searches are dropped.
        if (!search || d.fromPort == 0) return;
        const bool toGroup = d.to == group;
        // A search sent to the group must say how long its answers may take.
        if (toGroup && !search->mx) return;
        std::vector<SsdpTarget> targets = ssdpMatches(config.identity, search->st);
        if (targets.empty()) return;
        const int wanted = static_cast<int>(targets.size());
        int granted = rate.take(d.from, nowMs, wanted);
        // Free queue slots; the min keeps the subtraction from wrapping below zero.
        const std::size_t room = config.maxPending - std::min(config.maxPending, pending.size());
        granted = std::min<int>(granted, static_cast<int>(room));
        // Counts answers withheld either by the source's rate or by a full queue.
        if (granted < wanted) owner.answersRefused_ += static_cast<std::uint64_t>(wanted - granted);
        if (granted <= 0) return;
        const int spreadMs = toGroup ? *search->mx * 1000 : 0;
        // An MX of 3 gives a delay of 0 to 2999 ms; a unicast search has a spread of 0 and is
        // answered at once.
        std::uniform_int_distribution<int> delay(0, std::max(0, spreadMs - 1));
        const SsdpAdvert advert = advertFrom(locationFor(d.local));
        const std::string date = httpDate(static_cast<std::int64_t>(std::time(nullptr)));
        // Every answer to one search shares one due time, and order keeps them in target order.
        const std::int64_t due = nowMs + (spreadMs > 0 ? delay(random) : 0);
        for (int i = 0; i < granted; ++i)
            pending.push(Pending{due, order++, d.from, d.fromPort, ssdpSearchAnswer(targets[static_cast<std::size_t>(i)], advert, date)});
    }

    void sendDue(std::int64_t nowMs) {
        while (!pending.empty() && pending.top().dueMs <= nowMs) {
            const Pending& p = pending.top();
            // An answer is popped whether or not the send succeeds; only successful sends are
            // counted.
            if (socket->sendTo(p.to, p.port, p.bytes)) ++owner.answersSent_;
            pending.pop();
        }
    }

    void run(const std::atomic<bool>& running) {
        std::vector<Poller::Event> events;
        SsdpSocket::Datagram d;
        while (running.load()) {
            std::int64_t now = steadyMs();
            if (now >= nextAnnounceMs) {
                announce(true);
                ++announcements;
                nextAnnounceMs = nextAnnounceAfter(now);
            }
            std::int64_t wake = nextAnnounceMs;
            if (!pending.empty()) wake = std::min(wake, pending.top().dueMs);
            // The wait is at most a second, so a stop request is seen within about a second even
            // without a wake.
            const int timeout = static_cast<int>(std::clamp<std::int64_t>(wake - now, 0, 1000));
            poller->wait(events, timeout);
            now = steadyMs();
            // A bounded number per round, so the sending is never starved.
            for (int i = 0; i < 256 && running.load() && socket->receive(d); ++i) answer(d, now);
            // A fresh clock reading, since receiving and answering took time.
            sendDue(steadyMs());
        }
    }
};

SsdpResponder::SsdpResponder(SsdpResponderConfig config) : impl_(std::make_unique<Impl>(*this, std::move(config))) {}

SsdpResponder::~SsdpResponder() { stop(); }

void SsdpResponder::start() {
    // A running responder is left as it is.
    if (impl_->thread) return;
    auto socket = std::make_unique<SsdpSocket>(impl_->group, impl_->config.port, impl_->config.addresses);
    auto poller = std::make_unique<Poller>();
    poller->watch(socket->handle(), Poller::READABLE, nullptr, Poller::Mode::Lasting);
    impl_->socket = std::move(socket);
    impl_->poller = std::move(poller);
    impl_->thread = std::make_unique<Thread>("ssdp", [this](const std::atomic<bool>& running) { impl_->run(running); });
    impl_->thread->start();
}

void SsdpResponder::stop() {
    if (!impl_->thread) return;
    impl_->thread->requestStop();
    // Wakes a blocked wait so the loop sees the stop without waiting out its timeout.
    impl_->poller->wake();
    impl_->thread->join();
    impl_->thread.reset();
    // Byebyes go out only after the join, on this thread, when the loop no longer touches the
    // socket.
    impl_->announce(false);
    // The handle is forgotten before the socket that owns it is closed.
    impl_->poller->forget(impl_->socket->handle());
    impl_->socket.reset();
}

}  // namespace svx
