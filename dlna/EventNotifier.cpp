/*
 * Delivers GENA events away from the callers' threads. post queues an EventDelivery with a due
 * time. run, on the "gena" thread, takes deliveries from the front as they fall due. send builds
 * the NOTIFY from the values the Variables callback returns at that moment, writes it and reads
 * back only the status line. mutex_ guards the queue, stopped_ and inFlight_, so stop can empty
 * the queue and close a connection in the middle of a send from the control thread.
 */
#include "dlna/EventNotifier.h"

#include <algorithm>

#include "dlna/XmlText.h"
#include "platform/Error.h"
#include "platform/TcpStream.h"
#include "platform/Thread.h"

namespace svx {

std::string propertySet(const std::vector<std::pair<std::string, std::string>>& variables) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    for (const auto& [name, value] : variables) {
        // Variable names are written as given; only the values are escaped.
        s += "<e:property><" + name + ">";
        appendXmlText(s, value);
        s += "</" + name + "></e:property>";
    }
    s += "</e:propertyset>\n";
    return s;
}

std::string notifyRequest(const EventDelivery& d, const std::string& body) {
    // Content-Length with CONNECTION: close lets the subscriber read exactly the body, and lets
    // the notifier drop the connection after the status line.
    return "NOTIFY " + d.callbackPath + " HTTP/1.1\r\nHOST: " + ipToString(d.address) + ":" + std::to_string(d.port) +
           "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nCONTENT-LENGTH: " + std::to_string(body.size()) +
           "\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + d.sid + "\r\nSEQ: " + std::to_string(d.seq) +
           "\r\nCONNECTION: close\r\n\r\n" + body;
}

EventNotifier::EventNotifier(Variables variables, NotifierLimits limits)
    : variables_(std::move(variables)), limits_(limits) {}

EventNotifier::~EventNotifier() { stop(); }

void EventNotifier::start() {
    // A second start while the thread exists does nothing.
    if (thread_) return;
    thread_ = std::make_unique<Thread>("gena", [this](const std::atomic<bool>& running) { run(running); });
    thread_->start();
}

void EventNotifier::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        waiting_.clear();
        // Closing the stream under the lock makes a send blocked in connect, write or read fail at
        // once instead of waiting out its timeouts.
        if (inFlight_) inFlight_->close();
    }
    wake_.notify_all();
    if (thread_) {
        thread_->requestStop();
        wake_.notify_all();
        thread_->join();
        thread_.reset();
    }
}

bool EventNotifier::post(EventDelivery d, int delayMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once stopped, or with limits_.queue events already waiting, the event is counted in
        // dropped_ and not queued.
        if (stopped_ || waiting_.size() >= limits_.queue) {
            ++dropped_;
            return false;
        }
        waiting_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(d)});
    }
    wake_.notify_all();
    return true;
}

void EventNotifier::run(const std::atomic<bool>& running) {
    while (running.load()) {
        EventDelivery d;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopped_) return;
            if (waiting_.empty()) {
                // Idle until an event is posted or the notifier stops (both notify).
                wake_.wait(lock, [this] { return stopped_ || !waiting_.empty(); });
                continue;
            }
            // Events leave in the order posted; each waits for its own moment.
            const auto due = waiting_.front().due;
            if (std::chrono::steady_clock::now() < due) {
                // The wait is capped at 500 ms, so the running flag is checked again at least that
                // often even without a notify.
                wake_.wait_until(lock, std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
                continue;
            }
            d = std::move(waiting_.front().delivery);
            waiting_.pop_front();
        }
        if (send(d))
            ++sent_;
        else
            ++failed_;
    }
}

bool EventNotifier::send(const EventDelivery& d) {
    // Values are read at send time, so a delayed event carries the variables as they are when it
    // leaves, not when it was posted.
    const std::string request = notifyRequest(d, propertySet(variables_(d.servicePath)));
    TcpStream stream(d.address, d.port);
    stream.setConnectTimeout(limits_.connectMs);
    stream.setReadTimeout(limits_.answerMs);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A stop that came while the request was being built ends the send before any connection
        // is made.
        if (stopped_) return false;
        inFlight_ = &stream;
    }
    bool ok = false;
    try {
        stream.open();
        stream.write(request);
        stream.flush();
        // The status line, within answerMs in all: a subscriber that
        // trickles its answer does not hold the notifier.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.answerMs);
        std::string line;
        while (line.size() < 256) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !stream.waitReadable(static_cast<int>(left))) break;
            const int c = stream.get();
            if (c < 0 || c == '\n') break;
            line += static_cast<char>(c);
        }
        // Any 2xx counts as delivered, since in "HTTP/1.1 200 OK" the first digit of the status is
        // at index 9. Reading stops at 256 characters, a newline, the deadline or the end of the
        // stream, and whatever was read is judged.
        ok = line.rfind("HTTP/1.", 0) == 0 && line.size() >= 12 && line[9] == '2';
    } catch (const StreamError&) {
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inFlight_ = nullptr;
    }
    stream.close();
    return ok;
}

}  // namespace svx
