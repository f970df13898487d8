/*
 * Builds the UPnP media server's device half and runs it beside the HTTP listener. The constructor
 * fixes the name, the UUID, the description documents, the subscriptions and the notifier. start()
 * brings up the listener (wired back in through hooks), then the SSDP responder, then the notifier
 * and a watcher thread that events SystemUpdateID changes. stop() takes them down nearly in
 * reverse, with SSDP goodbyes first. The Stopped, Running or Failed state and a failure's reason
 * are kept under stateMutex_ for readers on any thread.
 */
#include "dlna/MediaServer.h"

#include <sys/utsname.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "data/NodeSettings.h"
#include "data/Utf8Sequence.h"
#include "dlna/DeviceDocuments.h"
#include "dlna/DeviceUuid.h"
#include "dlna/Didl.h"
#include "dlna/EventNotifier.h"
#include "dlna/MediaHttp.h"
#include "dlna/SsdpResponder.h"
#include "node/ShareNode.h"
#include "platform/Error.h"
#include "platform/Thread.h"

#ifndef SELVIX_VERSION
// Used in both the description and the SERVER header when the build defines no version.
#define SELVIX_VERSION "0"
#endif

namespace svx {

namespace {

// Counts characters, not bytes; mediaServerName steps over whole UTF-8 sequences.
constexpr std::size_t MAX_NAME_CHARACTERS = 64;
// SystemUpdateID is looked at this often, and evented at most every
// MIN_EVENT_GAP, so that a burst of changes costs subscribers one event.
constexpr int WATCH_STEP_MS = 100;
constexpr std::chrono::seconds MIN_EVENT_GAP{2};
// The initial event follows the subscription's answer.
constexpr int INITIAL_EVENT_DELAY_MS = 200;

// ConnectionManager's evented SourceProtocolInfo: the same types as its
// GetProtocolInfo answers.
std::string sourceProtocolInfo() {
    std::string source;
    for (std::string_view type : {"audio/mpeg", "audio/ogg", "audio/flac", "audio/wav", "audio/mp4", "audio/webm",
                                  "audio/x-ms-wma", "audio/aiff", "application/octet-stream"}) {
        // A comma goes only between entries, giving "A,B,C" with no leading comma.
        if (!source.empty()) source += ',';
        source += protocolInfoFor(type);
    }
    return source;
}

// Monotonic seconds, so subscription timeouts are not moved by wall-clock changes.
std::int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string serverHeader() {
    utsname u{};
    std::string os = "Linux";
    // Gives "SYSNAME/RELEASE UPnP/1.1 SelvixVorov/VERSION", or "Linux" as the OS part when uname
    // fails.
    if (::uname(&u) == 0) os = std::string(u.sysname) + "/" + u.release;
    return os + " UPnP/1.1 SelvixVorov/" SELVIX_VERSION;
}

std::string friendlyNameOf(ShareNode& node) {
    std::string name = node.settings()->friendlyname;
    // An empty configured friendly name falls back to the host name.
    return name.empty() ? localHostName() : name;
}

}  // namespace

std::string mediaServerName(std::string_view nodeName) {
    const std::string_view prefix = "Selvix Vorov (";
    // The prefix is 14 characters and ")" takes one, so room is 64 - 14 - 1 = 49; a 60-character
    // ASCII name keeps its first 49, and the result is exactly 64.
    std::size_t room = MAX_NAME_CHARACTERS - prefix.size() - 1;
    std::size_t i = 0;
    while (i < nodeName.size() && room > 0) {
        const std::size_t n = utf8SequenceLength(nodeName, i);
        i += n == 0 ? 1 : n;  // a byte that is not UTF-8 is one character (Latin-1)
        --room;
    }
    return std::string(prefix) + std::string(nodeName.substr(0, i)) + ")";
}

// Reads the owner's name_, uuid_ and options_ while being built, which is why parts_ is
// initialised after them.
struct MediaServer::Parts {
    MediaServer& owner;
    ShareNode& node;
    std::string description, cdsScpd, cmsScpd;
    EventSubscriptions subscriptions;
    EventNotifier notifier;
    std::unique_ptr<MediaHttp> http;
    std::unique_ptr<SsdpResponder> ssdp;
    std::unique_ptr<Thread> watch;
    // The SystemUpdateID last evented; the watcher events only when the listener's value differs
    // from it.
    std::atomic<std::uint32_t> lastUpdateId{0};
    // The watcher sleeps on these while nobody is subscribed, so an idle
    // node does not wake for it; a subscription or the stop wakes it.
    std::mutex watchMutex;
    std::condition_variable watchWake;
    bool watchStopped = false;  // guarded by watchMutex

    // The documents are built once here. Subscriptions get both event paths, the limits and a
    // fresh UUID per SID. The notifier pulls each path's current values through variables().
    Parts(MediaServer& o, ShareNode& n)
        : owner(o),
          node(n),
          description(deviceDescription({o.name_, o.uuid_, SELVIX_VERSION})),
          cdsScpd(contentDirectoryScpd()),
          cmsScpd(connectionManagerScpd()),
          subscriptions({std::string(DLNA_CDS_EVENT_PATH), std::string(DLNA_CMS_EVENT_PATH)},
                        o.options_.subscriptions, [] { return newDeviceUuid(); }),
          notifier([this](std::string_view path) { return variables(path); }) {}

    // ConnectionManager's values are fixed. ContentDirectory's SystemUpdateID is read from the
    // listener, and is 0 while none exists.
    std::vector<std::pair<std::string, std::string>> variables(std::string_view path) const {
        if (path == DLNA_CMS_EVENT_PATH)
            return {{"SourceProtocolInfo", sourceProtocolInfo()}, {"SinkProtocolInfo", ""}, {"CurrentConnectionIDs", "0"}};
        return {{"SystemUpdateID", std::to_string(http ? http->systemUpdateId() : 0)}};
    }

    MediaServerHooks hooks() {
        MediaServerHooks h;
        h.document = [this](std::string_view path) -> std::optional<std::string> {
            if (path == DLNA_DESCRIPTION_PATH) return description;
            if (path == DLNA_CDS_SCPD_PATH) return cdsScpd;
            if (path == DLNA_CMS_SCPD_PATH) return cmsScpd;
            return std::nullopt;
        };
        // A new subscription may need its initial event, posted after a delay so it follows the
        // answer. The wake-up then ends the watcher's idle wait now that someone may be
        // subscribed.
        h.event = [this](const EventRequest& r) {
            std::optional<EventDelivery> initial;
            EventAnswer a = subscriptions.handle(r, steadySeconds(), &initial);
            if (initial) notifier.post(std::move(*initial), INITIAL_EVENT_DELAY_MS);
            {
                std::lock_guard<std::mutex> lock(watchMutex);  // no wake-up lost between test and wait
            }
            watchWake.notify_all();
            return a;
        };
        return h;
    }

    // Events SystemUpdateID to the ContentDirectory's subscribers when it
    // changes, and drops expired subscriptions.
    void runWatch(const std::atomic<bool>& running) {
        // Starting a full gap in the past lets the first change be evented at once.
        auto lastEvent = std::chrono::steady_clock::now() - MIN_EVENT_GAP;
        while (running.load()) {
            if (subscriptions.size() == 0) {
                std::unique_lock<std::mutex> lock(watchMutex);
                // Waits until a subscription exists or stop() is called; the loop then re-checks
                // running.
                watchWake.wait(lock, [&] { return watchStopped || subscriptions.size() > 0; });
                continue;
            }
            sleepMs(WATCH_STEP_MS);
            subscriptions.expire(steadySeconds());
            const std::uint32_t id = http->systemUpdateId();
            if (id == lastUpdateId.load()) continue;
            const auto now = std::chrono::steady_clock::now();
            // A change within the gap is neither stored nor evented, so a later step sends only
            // the latest value; a burst costs one event.
            if (now - lastEvent < MIN_EVENT_GAP) continue;
            lastUpdateId.store(id);
            lastEvent = now;
            // Only ContentDirectory is evented here, since ConnectionManager's values never
            // change.
            for (EventDelivery& d : subscriptions.nextEvents(DLNA_CDS_EVENT_PATH, steadySeconds()))
                notifier.post(std::move(d));
        }
    }
};

// Members initialise in declaration order, so options_ is ready before uuid_ reads nodeDir.
MediaServer::MediaServer(ShareNode& node, MediaServerOptions options)
    : options_(std::move(options)),
      name_(mediaServerName(friendlyNameOf(node))),
      uuid_(loadOrCreateDeviceUuid(options_.nodeDir)),
      parts_(std::make_unique<Parts>(*this, node)) {}

MediaServer::~MediaServer() { stop(); }

bool MediaServer::start() {
    Parts& p = *parts_;
    // Records Failed with the reason for stateText() and returns false.
    auto fail = [this](std::string why) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = State::Failed;
        problem_ = std::move(why);
        return false;
    };
    if (state() == State::Running) return true;
    if (options_.addresses.empty()) return fail("no address to listen on");
    MediaHttpOptions httpOptions;
    httpOptions.addresses = options_.addresses;
    httpOptions.firstPort = options_.firstPort;
    // A new listener on each start; its hooks call back into Parts.
    p.http = std::make_unique<MediaHttp>(p.node, httpOptions, p.hooks());
    if (!p.http->start()) {
        p.http.reset();
        return fail("no free port from " + std::to_string(options_.firstPort));
    }
    // Seeded with the current value, so only changes after start are evented.
    p.lastUpdateId.store(p.http->systemUpdateId());

    SsdpResponderConfig ssdp;
    ssdp.identity = {uuid_, std::string(MEDIA_SERVER_DEVICE_TYPE),
                     {std::string(CONTENT_DIRECTORY_TYPE), std::string(CONNECTION_MANAGER_TYPE)}};
    ssdp.addresses = options_.addresses;
    ssdp.httpPort = p.http->port();
    ssdp.descriptionPath = std::string(DLNA_DESCRIPTION_PATH);
    ssdp.server = serverHeader();
    ssdp.maxAge = options_.maxAge;
    // Grows with each start, as announcements of a new boot must.
    ssdp.bootId = static_cast<std::uint32_t>(std::time(nullptr));
    ssdp.limits = options_.ssdpLimits;
    ssdp.port = options_.ssdpPort;
    p.ssdp = std::make_unique<SsdpResponder>(ssdp);
    // The responder reports a failure to start by throwing; the listener is torn down too, so
    // nothing runs after a false return.
    try {
        p.ssdp->start();
    } catch (const StreamError& e) {
        p.ssdp.reset();
        p.http->stop();
        p.http.reset();
        return fail(e.what());
    }
    p.notifier.start();
    {
        std::lock_guard<std::mutex> lock(p.watchMutex);
        // Cleared under the mutex so that a watcher started after a stop can wait idle again.
        p.watchStopped = false;
    }
    // Captures Parts by reference; stop() joins the thread before Parts goes away.
    p.watch = std::make_unique<Thread>("dlna-watch", [&p](const std::atomic<bool>& running) { p.runWatch(running); });
    p.watch->start();
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = State::Running;
    problem_.clear();
    return true;
}

void MediaServer::stop() {
    Parts& p = *parts_;
    if (p.ssdp) p.ssdp->stop();  // the goodbyes first, while the listener still answers
    if (p.watch) {
        // requestStop alone cannot end an idle wait, so the flag is set under the mutex and the
        // waiter woken, with no wake-up lost.
        p.watch->requestStop();
        {
            std::lock_guard<std::mutex> lock(p.watchMutex);
            p.watchStopped = true;
        }
        p.watchWake.notify_all();
        p.watch->join();
        p.watch.reset();
    }
    // Stopped after the watcher is joined, so nothing posts to a stopped notifier.
    p.notifier.stop();
    if (p.http) p.http->stop();
    p.ssdp.reset();
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Failed stays Failed, so its reason still shows.
    if (state_ == State::Running) state_ = State::Stopped;
}

MediaServer::State MediaServer::state() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

int MediaServer::port() const {
    // The listener object outlives stop(), so the state decides whether its port counts.
    if (state() != State::Running) return 0;
    return parts_->http ? parts_->http->port() : 0;
}

std::vector<std::string> MediaServer::locations() const {
    std::vector<std::string> out;
    const int p = port();
    if (p == 0) return out;
    for (IpAddress a : options_.addresses) out.push_back(descriptionUrl(a, p, std::string(DLNA_DESCRIPTION_PATH)));
    return out;
}

std::string MediaServer::stateText() const {
    State s;
    std::string problem;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        s = state_;
        problem = problem_;
    }
    // Copied under the lock and released before locations(), which locks stateMutex_ again through
    // port().
    if (s == State::Failed) return "failed: " + problem;
    if (s == State::Stopped) return "off";
    std::string text = "on at";
    const std::vector<std::string> urls = locations();
    // Gives "on at URL1, URL2", with one URL for each address.
    for (std::size_t i = 0; i < urls.size(); ++i) text += (i ? ", " : " ") + urls[i];
    return text;
}

}  // namespace svx
