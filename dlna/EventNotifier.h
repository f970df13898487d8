#pragma once
// Sends GENA events (NOTIFY with a propertyset) to subscribers, on a thread
// of its own, so that no listener worker ever waits on a subscriber.
//
// Bounds: at most `queue` events wait (more are dropped and counted); each
// send has `connectMs` to connect and `answerMs` in all for the answer's
// status line, then the connection is closed whatever came. stop() cuts a
// send in flight at once.
//
// Threads: construct, start(), stop() and destroy on one control thread;
// post() and the counters from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dlna/EventSubscriptions.h"

namespace svx {

class TcpStream;
class Thread;

struct NotifierLimits {
    std::size_t queue = 256;
    int connectMs = 2000;
    int answerMs = 3000;
};

// The body of an event: a propertyset of `variables` (name, value), the
// values escaped.
std::string propertySet(const std::vector<std::pair<std::string, std::string>>& variables);
// The whole NOTIFY request of `d` carrying `body`.
std::string notifyRequest(const EventDelivery& d, const std::string& body);

class EventNotifier {
public:
    // `variables` gives the evented variables of a service path and their
    // values now; it is called on the notifier's thread.
    using Variables = std::function<std::vector<std::pair<std::string, std::string>>(std::string_view servicePath)>;
    EventNotifier(Variables variables, NotifierLimits limits = {});
    ~EventNotifier();
    EventNotifier(const EventNotifier&) = delete;
    EventNotifier& operator=(const EventNotifier&) = delete;

    void start();
    // Ends the thread; events still waiting are dropped. Idempotent.
    void stop();
    // Sends `d` no sooner than `delayMs` from now; false when the queue is
    // full or the notifier is stopped (the event is dropped).
    bool post(EventDelivery d, int delayMs = 0);

    std::uint64_t sent() const { return sent_.load(); }
    std::uint64_t failed() const { return failed_.load(); }
    std::uint64_t dropped() const { return dropped_.load(); }

private:
    struct Waiting {
        std::chrono::steady_clock::time_point due;
        EventDelivery delivery;
    };
    void run(const std::atomic<bool>& running);
    bool send(const EventDelivery& d);

    const Variables variables_;
    const NotifierLimits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Waiting> waiting_;  // guarded by mutex_, in the order posted
    bool stopped_ = false;         // guarded by mutex_
    TcpStream* inFlight_ = nullptr;  // guarded by mutex_: the send stop() cuts
    std::atomic<std::uint64_t> sent_{0}, failed_{0}, dropped_{0};
    std::unique_ptr<Thread> thread_;  // last: its body uses the above
};

}  // namespace svx
