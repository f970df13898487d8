#include "server/IoStage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Poller.h"
#include "platform/ServedFile.h"
#include "platform/Thread.h"
#include "server/HeadScanner.h"
#include "server/LibraryEndpoints.h"
#include "server/RequestHandler.h"

namespace svx {

namespace {

using Clock = std::chrono::steady_clock;

// Read per call: a head of a few hundred bytes comes in one.
constexpr std::size_t READ_BLOCK = 16 * 1024;
// Connections taken per report of the listener, so heads in progress get
// their turn during a flood of connects. Small: a long run of accepts on one
// I/O thread leaves the other waiting for the listener (measured: 8 serves
// 3-5% more short requests a second than 64 on two cores).
constexpr int ACCEPT_BATCH = 8;
// The most of a file body sent per call, and per turn of one connection,
// so one fast reader does not keep the others waiting (where sockets take
// everything at once, as under Wine, a turn would otherwise send it all).
constexpr std::size_t SEND_SLICE = 1 << 20;
constexpr std::uint64_t SEND_TURN = 4 << 20;
// Ended connections kept for reuse by one I/O thread.
constexpr std::size_t MAX_SPARE_CONNECTIONS = 256;
// While the process has no descriptor left, the listener rests this long.
constexpr int OUT_OF_DESCRIPTORS_PAUSE_MS = 100;
// Descriptors kept for the node's own work: an eighth of the limit, at
// least 16 and at most 128.
constexpr std::size_t MAX_RESERVED_DESCRIPTORS = 128;
constexpr std::size_t MIN_RESERVED_DESCRIPTORS = 16;

// At most one line a second for a condition that may repeat on every
// connection; the lines skipped are counted into the next one.
class ThrottledLog {
public:
    void report(const IoStage::Log& log, const std::string& text) {
        auto now = Clock::now();
        ++pending_;
        if (now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        log(pending_ > 1 ? text + " (" + std::to_string(pending_ - 1) + " more)" : text);
        pending_ = 0;
    }

private:
    Clock::time_point last_{};
    std::size_t pending_ = 0;
};

int defaultIoThreads() {
#ifdef _WIN32
    return 1;
#else
    unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
#endif
}

}  // namespace

DescriptorShares shareDescriptors(std::size_t descriptors) {
    DescriptorShares s;
    s.reserved = std::clamp(descriptors / 8, MIN_RESERVED_DESCRIPTORS, MAX_RESERVED_DESCRIPTORS);
    std::size_t rest = descriptors > s.reserved ? descriptors - s.reserved : 0;
    // Two thirds for connections, a third for the files of bodies being
    // sent: with stalled readers' files parked, files are held only by
    // answers in progress.
    s.connections = rest * 2 / 3;
    s.files = rest - s.connections;
    return s;
}

// The Content-Length a request head gives; 0 when none or unreadable.
static std::size_t contentLength(std::string_view head) {
    std::size_t at = 0;
    while ((at = head.find('\n', at)) != std::string_view::npos) {
        ++at;
        std::string_view line = head.substr(at, head.find('\n', at) - at);
        constexpr std::string_view NAME = "content-length:";
        if (line.size() <= NAME.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < NAME.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == NAME[i];
        if (!same) continue;
        std::size_t value = 0;
        for (char ch : line.substr(NAME.size())) {
            if (ch == ' ' || ch == '\t' || ch == '\r') continue;
            if (ch < '0' || ch > '9' || value > (SIZE_MAX - 9) / 10) return 0;
            value = value * 10 + static_cast<std::size_t>(ch - '0');
        }
        return value;
    }
    return 0;
}

// One I/O thread with its poller and the connections it holds. Every
// member but `handbacks` and `stopped` is used by that thread only.
struct IoStage::Loop {
    // Stalled: sending, but without progress for a while; its file parked.
    enum class Phase { Head, NodeListBody, Body, Sending, Stalled };

    struct Connection {
        std::unique_ptr<TcpStream> stream;
        Phase phase = Phase::Head;
        bool watched = false;       // registered with the poller
        bool nodeListPost = false;  // set when the head is complete
        std::size_t wanted = 0;     // Phase::Body: the head's and the body's bytes
        Clock::time_point deadline;
        std::list<Connection>::iterator self;  // in heads, senders, stalled or spare
        // Reading.
        std::string received;
        HeadScanner scanner{LINE_LIMIT, MAX_HEADER_LINES};
        // Sending.
        std::string unsent;
        std::size_t unsentPos = 0;
        FileBody body;
    };

    // An answer's rest passed back by another thread.
    struct Handback {
        std::unique_ptr<TcpStream> stream;
        std::string unsent;
        FileBody body;
    };

    explicit Loop(IoStage::Impl& stage) : stage(stage) {}

    void run(const std::atomic<bool>& running);
    int nextTimeoutMs() const;
    // When a sender without progress since its deadline was set parks its file.
    Clock::time_point parkTime(const Connection& c) const;
    void acceptSome();
    void adopt(std::unique_ptr<TcpStream> stream);
    void readSome(Connection& c);
    void handOver(Connection& c, bool nothingUnread);
    void startSending(Handback&& back);
    void sendSome(Connection& c);
    // A sender without progress lets go of its file and waits in `stalled`.
    void stall(Connection& c);
    // A stalled sender's client reads again: its file comes back.
    void unstall(Connection& c);
    // Closes the longest-stalled sender to make room for a new connection;
    // false when none has stalled long enough.
    bool evictStalled();
    void expire();
    void drop(Connection& c);
    void takeHandbacks();
    void watch(Connection& c, unsigned interest);
    void watchListener();
    void closeAll();
    // A connection at the end of `into`, reused from `spare` when one waits.
    Connection& take(std::list<Connection>& into);
    // Ends a connection and keeps its object for the next.
    void recycle(Connection& c);

    IoStage::Impl& stage;
    Poller poller;
    // Every connection is in one of these, moved between them by splicing.
    std::list<Connection> heads;    // by deadline: a fixed time after accept
    std::list<Connection> senders;  // by deadline: a fixed time after progress
    std::list<Connection> stalled;  // the same, moved from senders when parked
    std::list<Connection> spare;    // ended, kept to spare the allocations
    std::vector<Poller::Event> events;
    std::vector<char> block = std::vector<char>(READ_BLOCK);
    bool listenerResting = false;
    Clock::time_point listenerRestsUntil;

    std::mutex handbackMutex;
    std::vector<Handback> handbacks;  // guarded by handbackMutex
    bool stopped = false;             // guarded by handbackMutex

    std::unique_ptr<Thread> thread;  // control thread only; declared last
};

// The loop whose thread is the calling one, if any.
thread_local IoStage::Loop* currentLoop = nullptr;

struct IoStage::Impl {
    Impl(TcpListener& listener, const IoLimits& limits, Sink sink, TimedOut timedOut, Log log)
        : listener(listener),
          limits(limits),
          sink(std::move(sink)),
          timedOut(std::move(timedOut)),
          log(std::move(log)),
          shares(shareDescriptors(limits.descriptors ? limits.descriptors : raiseDescriptorLimit())),
          limit(limits.maxConnections ? limits.maxConnections : shares.connections) {
        ServedFile::setOpenLimit(shares.files);
    }

    void release() { open.fetch_sub(1); }

    TcpListener& listener;
    const IoLimits limits;
    const Sink sink;
    const TimedOut timedOut;
    const Log log;
    const DescriptorShares shares;
    const std::size_t limit;
    // Connections held, by the I/O threads or by the sink's taker.
    std::atomic<std::size_t> open{0};
    // Shared by the I/O threads; each reports under its own lock.
    std::mutex logMutex;
    ThrottledLog refusals;           // guarded by logMutex
    ThrottledLog descriptorShortage;  // guarded by logMutex
    std::atomic<unsigned> nextLoop{0};

    std::vector<std::unique_ptr<IoStage::Loop>> loops;  // control thread only

    void report(ThrottledLog& which, const std::string& text) {
        std::lock_guard lock(logMutex);
        which.report(log, text);
    }
};

Clock::time_point IoStage::Loop::parkTime(const Connection& c) const {
    return c.deadline - std::chrono::milliseconds(stage.limits.sendStallMs) +
           std::chrono::milliseconds(stage.limits.parkFileAfterMs);
}

void IoStage::Loop::run(const std::atomic<bool>& running) {
    currentLoop = this;
    watchListener();
    while (running.load()) {
        poller.wait(events, nextTimeoutMs());
        if (!running.load()) break;
        takeHandbacks();
        bool listenerReady = false;
        for (const Poller::Event& event : events) {
            if (event.tag == &stage.listener) {
                listenerReady = true;
                continue;
            }
            auto& c = *static_cast<Connection*>(event.tag);
            if (c.phase == Phase::Sending) {
                sendSome(c);
            } else if (c.phase == Phase::Stalled) {
                unstall(c);
            } else {
                readSome(c);
            }
        }
        // After the connections' events: an accept may close a stalled
        // connection to make room, whose event must not come after.
        if (listenerReady) acceptSome();
        expire();
    }
    if (!listenerResting) poller.forget(stage.listener.handle());
    closeAll();
    currentLoop = nullptr;
}

void IoStage::Loop::watchListener() {
    poller.watch(stage.listener.handle(), Poller::READABLE, &stage.listener, Poller::Mode::LastingShared);
}

int IoStage::Loop::nextTimeoutMs() const {
    // No deadline pending: sleep until something happens.
    Clock::time_point next = Clock::time_point::max();
    if (!heads.empty()) next = heads.front().deadline;
    if (!senders.empty()) next = std::min({next, senders.front().deadline, parkTime(senders.front())});
    if (!stalled.empty()) next = std::min(next, stalled.front().deadline);
    if (listenerResting) next = std::min(next, listenerRestsUntil);
    if (next == Clock::time_point::max()) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 60 * 60 * 1000));
}

void IoStage::Loop::acceptSome() {
    for (int i = 0; i < ACCEPT_BATCH; ++i) {
        std::unique_ptr<TcpStream> stream;
        TcpListener::AcceptResult result;
        try {
            result = stage.listener.acceptNow(stream);
        } catch (const std::exception& e) {
            stage.report(stage.descriptorShortage, std::string("Error serving requests: ") + e.what());
            return;
        }
        if (result == TcpListener::AcceptResult::NoneWaiting) return;
        if (result == TcpListener::AcceptResult::OutOfDescriptors) {
            // The connection stays queued; stop hearing of it for a moment
            // instead of failing on it in a loop.
            stage.report(stage.descriptorShortage, "Error serving requests: no descriptor left for a connection");
            poller.forget(stage.listener.handle());
            listenerResting = true;
            listenerRestsUntil = Clock::now() + std::chrono::milliseconds(OUT_OF_DESCRIPTORS_PAUSE_MS);
            return;
        }
        if (stage.open.fetch_add(1) >= stage.limit && !evictStalled()) {
            stage.release();
            stage.report(stage.refusals, "Error serving requests: " + std::to_string(stage.limit) +
                                             " connections open, refused one from " +
                                             ipToString(stream->peerAddress()));
            continue;  // closed unanswered
        }
        adopt(std::move(stream));
    }
}

void IoStage::Loop::adopt(std::unique_ptr<TcpStream> stream) {
    Connection& c = take(heads);
    c.stream = std::move(stream);
    c.deadline = Clock::now() + std::chrono::milliseconds(stage.limits.headDeadlineMs);
    // The request is often there already: try before waiting for it.
    readSome(c);
}

void IoStage::Loop::watch(Connection& c, unsigned interest) {
    try {
        if (c.watched) {
            poller.rearm(c.stream->handle(), interest, &c);
        } else {
            poller.watch(c.stream->handle(), interest, &c);
            c.watched = true;
        }
    } catch (const std::exception& e) {
        stage.report(stage.descriptorShortage, std::string("Error serving requests: ") + e.what());
        drop(c);
    }
}

void IoStage::Loop::readSome(Connection& c) {
    for (;;) {
        std::ptrdiff_t n;
        try {
            n = c.stream->receiveNow(block.data(), block.size());
        } catch (const std::exception&) {
            drop(c);  // reset by the client: nobody to answer
            return;
        }
        if (n == TcpStream::WOULD_BLOCK) {
            watch(c, Poller::READABLE);
            return;
        }
        if (n == 0) {
            // The client ended its side: what came is the whole request (a
            // node list ends so), and a client that sent nothing gets nothing.
            if (c.received.empty()) {
                drop(c);
            } else {
                handOver(c, true);
            }
            return;
        }
        std::string_view got(block.data(), static_cast<std::size_t>(n));
        c.received.append(got);
        if (c.phase == Phase::Head) {
            HeadScanner::State state = c.scanner.feed(got);
            if (state == HeadScanner::State::Overrun) return handOver(c, false);
            if (state == HeadScanner::State::Complete) {
                c.nodeListPost = isNodeListPost(c.received);
                if (!c.nodeListPost && stage.limits.maxBody > 0) {
                    const std::size_t length = contentLength(c.received.substr(0, c.scanner.headSize()));
                    if (length > 0 && length <= stage.limits.maxBody) {
                        c.wanted = c.scanner.headSize() + length;
                        c.phase = Phase::Body;
                    }
                }
                if (!c.nodeListPost && c.phase == Phase::Head) {
                    bool drained = static_cast<std::size_t>(n) < block.size() &&
                                   c.scanner.headSize() == c.received.size();
                    return handOver(c, drained);
                }
                if (c.nodeListPost) c.phase = Phase::NodeListBody;
            }
        }
        if (c.phase == Phase::Body && c.received.size() >= c.wanted)
            return handOver(c, c.received.size() == c.wanted && static_cast<std::size_t>(n) < block.size());
        // A node list is read to its end, but no further than the handler
        // takes: it refuses anything longer.
        if (c.phase == Phase::NodeListBody && c.received.size() - c.scanner.headSize() > MAX_NODE_LIST_BODY)
            return handOver(c, false);
    }
}

void IoStage::Loop::handOver(Connection& c, bool nothingUnread) {
    std::unique_ptr<TcpStream> stream = std::move(c.stream);
    if (c.watched) poller.forget(stream->handle());
    if (nothingUnread) stream->setNothingUnread();
    // A head cut short (by its end or an overrun) is looked at here.
    bool nodeListPost = c.scanner.state() == HeadScanner::State::Complete ? c.nodeListPost
                                                                          : isNodeListPost(c.received);
    stream->setReceived(std::move(c.received));
    recycle(c);
    stage.sink(std::move(stream), nodeListPost);
}

void IoStage::Loop::drop(Connection& c) {
    if (c.watched) poller.forget(c.stream->handle());
    recycle(c);
    stage.release();
}

IoStage::Loop::Connection& IoStage::Loop::take(std::list<Connection>& into) {
    if (spare.empty()) {
        into.emplace_back();
    } else {
        into.splice(into.end(), spare, spare.begin());
    }
    Connection& c = into.back();
    c.self = std::prev(into.end());
    return c;
}

void IoStage::Loop::recycle(Connection& c) {
    std::list<Connection>& from =
        c.phase == Phase::Sending ? senders : c.phase == Phase::Stalled ? stalled : heads;
    c.stream.reset();
    c.phase = Phase::Head;
    c.watched = false;
    c.nodeListPost = false;
    c.wanted = 0;
    // A node list may have grown the buffer far: that memory goes back.
    if (c.received.capacity() > READ_BLOCK) {
        std::string().swap(c.received);
    } else {
        c.received.clear();
    }
    c.scanner = HeadScanner(LINE_LIMIT, MAX_HEADER_LINES);
    std::string().swap(c.unsent);
    c.unsentPos = 0;
    c.body = FileBody{};
    if (spare.size() < MAX_SPARE_CONNECTIONS) {
        spare.splice(spare.end(), from, c.self);
    } else {
        from.erase(c.self);
    }
}

void IoStage::Loop::takeHandbacks() {
    std::vector<Handback> taken;
    {
        std::lock_guard lock(handbackMutex);
        taken.swap(handbacks);
    }
    for (Handback& back : taken) startSending(std::move(back));
}

void IoStage::Loop::startSending(Handback&& back) {
    Connection& c = take(senders);
    c.stream = std::move(back.stream);
    c.phase = Phase::Sending;
    c.unsent = std::move(back.unsent);
    c.body = std::move(back.body);
    c.deadline = Clock::now() + std::chrono::milliseconds(stage.limits.sendStallMs);
    sendSome(c);
}

void IoStage::Loop::sendSome(Connection& c) {
    bool progress = false;
    std::uint64_t turn = 0;
    try {
        while (c.unsentPos < c.unsent.size()) {
            std::size_t k = c.stream->sendNow(c.unsent.data() + c.unsentPos, c.unsent.size() - c.unsentPos);
            if (k == 0) break;
            c.unsentPos += k;
            progress = true;
        }
        if (c.unsentPos == c.unsent.size()) {
            c.unsent.clear();
            c.unsentPos = 0;
            while (c.body.file && c.body.length > 0 && turn < SEND_TURN) {
                std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(c.body.length, SEND_SLICE));
                std::size_t k = c.stream->sendFileNow(*c.body.file, c.body.offset, ask);
                if (k == 0) break;
                c.body.offset += k;
                c.body.length -= k;
                turn += k;
                progress = true;
            }
        }
    } catch (const std::exception& e) {
        // The head went out long ago: all that is left is to end the
        // connection, so the client sees a short body, never a wrong one.
        if (c.body.file) stage.log(std::string("Error in serving list: ") + e.what());
        drop(c);
        return;
    }
    bool done = c.unsent.empty() && (!c.body.file || c.body.length == 0);
    if (done) {
        drop(c);
        return;
    }
    if (progress) {
        c.deadline = Clock::now() + std::chrono::milliseconds(stage.limits.sendStallMs);
        senders.splice(senders.end(), senders, c.self);
    }
    watch(c, Poller::WRITABLE);
}

void IoStage::Loop::stall(Connection& c) {
    if (c.body.file) c.body.file->park();
    c.phase = Phase::Stalled;
    stalled.splice(stalled.end(), senders, c.self);
}

void IoStage::Loop::unstall(Connection& c) {
    try {
        if (c.body.file) c.body.file->resume();
    } catch (const NoDescriptorLeft&) {
        // Files are all taken by answers in progress: this one, stalled
        // before, gives way rather than wait on them.
        stage.report(stage.descriptorShortage, "Error serving requests: no descriptor left to resume an answer");
        drop(c);
        return;
    } catch (const std::exception& e) {
        // Replaced or changed while its reader paused: the bytes it would
        // send now would not continue the ones sent. A short body, never a
        // wrong one.
        stage.log(std::string("Error in serving list: ") + e.what());
        drop(c);
        return;
    }
    // The socket has room again: the client read, which is progress.
    c.phase = Phase::Sending;
    c.deadline = Clock::now() + std::chrono::milliseconds(stage.limits.sendStallMs);
    senders.splice(senders.end(), stalled, c.self);
    sendSome(c);
}

bool IoStage::Loop::evictStalled() {
    if (stalled.empty()) return false;
    Connection& oldest = stalled.front();
    auto stalledSince = oldest.deadline - std::chrono::milliseconds(stage.limits.sendStallMs);
    if (Clock::now() - stalledSince < std::chrono::milliseconds(stage.limits.evictStalledAfterMs)) return false;
    drop(oldest);
    return true;
}

void IoStage::Loop::expire() {
    auto now = Clock::now();
    if (listenerResting && now >= listenerRestsUntil) {
        listenerResting = false;
        watchListener();
    }
    while (!senders.empty() && parkTime(senders.front()) <= now && senders.front().deadline > now)
        stall(senders.front());
    while (!stalled.empty() && stalled.front().deadline <= now) drop(stalled.front());
    while (!heads.empty() && heads.front().deadline <= now) {
        Connection& c = heads.front();
        if (!c.received.empty()) {
            try {
                c.stream->deferWrites();
                stage.timedOut(*c.stream, c.phase == Phase::NodeListBody);
            } catch (const std::exception&) {
                // The client is gone; it is closed below anyway.
            }
        }
        drop(c);
    }
    while (!senders.empty() && senders.front().deadline <= now) drop(senders.front());
}

void IoStage::Loop::closeAll() {
    {
        std::lock_guard lock(handbackMutex);
        stopped = true;
        handbacks.clear();
    }
    heads.clear();
    senders.clear();
    stalled.clear();
    spare.clear();
}

IoStage::IoStage(TcpListener& listener, const IoLimits& limits, Sink sink, TimedOut timedOut, Log log)
    : impl_(std::make_unique<Impl>(listener, limits, std::move(sink), std::move(timedOut), std::move(log))) {}

IoStage::~IoStage() { stop(); }

void IoStage::start() {
    Impl& impl = *impl_;
    if (!impl.loops.empty()) return;
    int count = impl.limits.ioThreads;
    if (count <= 0) count = defaultIoThreads();
    for (int i = 0; i < count; ++i) impl.loops.push_back(std::make_unique<IoStage::Loop>(impl));
    for (auto& loop : impl.loops) {
        IoStage::Loop* l = loop.get();
        loop->thread = std::make_unique<Thread>("HttpServer", [l](const std::atomic<bool>& running) { l->run(running); });
        loop->thread->start();
    }
}

void IoStage::stop() {
    Impl& impl = *impl_;
    for (auto& loop : impl.loops) {
        {
            std::lock_guard lock(loop->handbackMutex);
            loop->stopped = true;
            loop->handbacks.clear();
        }
        if (!loop->thread) continue;
        loop->thread->requestStop();
        loop->poller.wake();
    }
    for (auto& loop : impl.loops) loop->thread.reset();
    // The loops stay: a late finish() from a worker finds them stopped.
}

void IoStage::finish(std::unique_ptr<TcpStream> connection, std::string unsent, FileBody body) {
    Impl& impl = *impl_;
    if (!body.file) body.length = 0;
    // Most answers fit the socket at once: send the file from here and spare
    // an I/O thread the work.
    try {
        std::uint64_t turn = 0;
        while (unsent.empty() && body.length > 0 && turn < SEND_TURN) {
            std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(body.length, SEND_SLICE));
            std::size_t k = connection->sendFileNow(*body.file, body.offset, ask);
            if (k == 0) break;
            body.offset += k;
            body.length -= k;
            turn += k;
        }
    } catch (const std::exception& e) {
        impl.log(std::string("Error in serving list: ") + e.what());
        connection.reset();
        impl.release();
        return;
    }
    if (unsent.empty() && body.length == 0) {
        connection.reset();
        impl.release();
        return;
    }
    connection->setMoreFollows(false);
    IoStage::Loop::Handback back{std::move(connection), std::move(unsent), std::move(body)};
    // On an I/O thread (an answer given there), the rest stays with it.
    if (currentLoop && &currentLoop->stage == &impl) {
        currentLoop->startSending(std::move(back));
        return;
    }
    if (impl.loops.empty()) {
        impl.release();
        return;
    }
    IoStage::Loop& loop = *impl.loops[impl.nextLoop.fetch_add(1) % impl.loops.size()];
    {
        std::lock_guard lock(loop.handbackMutex);
        if (!loop.stopped) loop.handbacks.push_back(std::move(back));
    }
    if (back.stream) {
        back.stream.reset();
        impl.release();
        return;
    }
    loop.poller.wake();
}

std::size_t IoStage::maxConnections() const { return impl_->limit; }

}  // namespace svx
