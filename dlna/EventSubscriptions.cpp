/*
 * Keeps the table of GENA subscriptions, keyed by SID. handle checks a SUBSCRIBE or UNSUBSCRIBE
 * against the event paths, the CALLBACK, NT and TIMEOUT headers and the limits, then adds, renews
 * or removes an entry. nextEvents hands out one delivery for each live subscriber of a path,
 * carrying that subscriber's next SEQ. handle, expire and nextEvents first drop lapsed entries
 * under the one mutex, so an expired SID is never renewed or notified.
 */
#include "dlna/EventSubscriptions.h"

#include <algorithm>

namespace svx {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A decimal number of at most `digits` digits, or -1.
long number(std::string_view s, std::size_t digits) {
    // Refusing more than `digits` digits keeps v small: nine digits reach at most 999999999.
    if (s.empty() || s.size() > digits) return -1;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<CallbackUrl> parseUrl(std::string_view url, IpAddress peer) {
    constexpr std::string_view scheme = "http://";
    // The scheme is matched without regard to case, and only plain http is taken.
    if (url.size() < scheme.size() || lowered(url.substr(0, scheme.size())) != scheme) return std::nullopt;
    url.remove_prefix(scheme.size());
    const std::size_t slash = url.find('/');
    std::string_view hostPort = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    CallbackUrl out;
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
        const long port = number(hostPort.substr(colon + 1), 5);
        // Five digits allow up to 99999, so this also refuses 0 and 65536 to 99999; an empty port
        // after the colon reads as -1 and is refused.
        if (port < 1 || port > 65535) return std::nullopt;
        out.port = static_cast<int>(port);
        hostPort = hostPort.substr(0, colon);
    }
    // Only the dotted address itself: a name could resolve anywhere.
    int dots = 0;
    for (char c : hostPort) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Exactly three dots and at most 15 characters, the longest dotted form; IP_NONE from
    // resolveHost means the text was not an address.
    if (dots != 3 || hostPort.size() > 15) return std::nullopt;
    out.address = resolveHost(std::string(hostPort));
    // The address must equal the requesting peer, so a subscriber can only send events to itself.
    if (out.address == IP_NONE || out.address != peer) return std::nullopt;
    // It goes into the request line of each NOTIFY: printable, no spaces.
    if (path.size() > 1024) return std::nullopt;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return std::nullopt;
    }
    out.path = std::string(path);
    return out;
}

EventAnswer status(int code) {
    EventAnswer a;
    a.status = code;
    return a;
}

}  // namespace

std::optional<CallbackUrl> acceptableCallback(std::string_view header, IpAddress peer) {
    while (true) {
        const std::size_t open = header.find('<');
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = header.find('>', open);
        if (close == std::string_view::npos) return std::nullopt;
        if (auto url = parseUrl(header.substr(open + 1, close - open - 1), peer)) return url;
        header.remove_prefix(close + 1);
    }
}

int grantedSeconds(std::string_view header, const SubscriptionLimits& limits) {
    const std::string h = lowered(trimmed(header));
    constexpr std::string_view prefix = "second-";
    // "Second-" is matched without regard to case and must be followed by something; anything else
    // gets maxSeconds.
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return limits.maxSeconds;
    const std::string_view n = std::string_view(h).substr(prefix.size());
    if (n == "infinite") return limits.maxSeconds;
    const long asked = number(n, 9);
    if (asked < 0) return limits.maxSeconds;
    // With the default limits, "Second-5" gives 10, "Second-600" gives 600 and "Second-99999"
    // gives 1800; ten digits or more read as -1 and get 1800.
    return static_cast<int>(std::clamp<long>(asked, limits.minSeconds, limits.maxSeconds));
}

EventSubscriptions::EventSubscriptions(std::vector<std::string> eventPaths, SubscriptionLimits limits,
                                       std::function<std::string()> newSid)
    : eventPaths_(std::move(eventPaths)), limits_(limits), newSid_(std::move(newSid)) {}

void EventSubscriptions::expireLocked(std::int64_t now) {
    for (auto it = bySid_.begin(); it != bySid_.end();) {
        // The test is expires <= now, so a subscription granted 10 seconds at time 100 is gone at
        // 110.
        if (it->second.expires <= now)
            it = bySid_.erase(it);
        else
            ++it;
    }
}

std::size_t EventSubscriptions::expire(std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t before = bySid_.size();
    expireLocked(now);
    return before - bySid_.size();
}

std::size_t EventSubscriptions::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bySid_.size();
}

EventAnswer EventSubscriptions::handle(const EventRequest& r, std::int64_t now, std::optional<EventDelivery>* initial) {
    if (initial) initial->reset();
    if (std::find(eventPaths_.begin(), eventPaths_.end(), r.path) == eventPaths_.end()) return status(404);
    const std::string sid(trimmed(r.sid));
    const bool hasNt = !trimmed(r.nt).empty(), hasCallback = !trimmed(r.callback).empty();
    std::lock_guard<std::mutex> lock(mutex_);
    // Expiring first means a renewal or unsubscribe of a lapsed SID finds nothing and gets 412.
    expireLocked(now);

    if (r.method == "UNSUBSCRIBE") {
        if (sid.empty()) return status(412);
        // An UNSUBSCRIBE that carries NT or CALLBACK is refused with 400, and a SID that belongs
        // to another path is treated as unknown (412).
        if (hasNt || hasCallback) return status(400);
        auto it = bySid_.find(sid);
        if (it == bySid_.end() || it->second.servicePath != r.path) return status(412);
        bySid_.erase(it);
        return status(200);
    }
    if (r.method != "SUBSCRIBE") return status(405);

    const int seconds = grantedSeconds(r.timeout, limits_);
    EventAnswer ok;
    if (!sid.empty()) {
        // A renewal names its subscription and nothing else.
        if (hasNt || hasCallback) return status(400);
        auto it = bySid_.find(sid);
        if (it == bySid_.end() || it->second.servicePath != r.path) return status(412);
        it->second.expires = now + seconds;
        ok.headers = {{"SID", sid}, {"TIMEOUT", "Second-" + std::to_string(seconds)}};
        return ok;
    }
    // A new subscription needs NT to be exactly "upnp:event" after trimming, and a callback that
    // acceptableCallback accepts; anything else gets 412.
    if (trimmed(r.nt) != "upnp:event") return status(412);
    const std::optional<CallbackUrl> callback = acceptableCallback(r.callback, r.peer);
    if (!callback) return status(412);
    const std::size_t fromPeer = static_cast<std::size_t>(
        std::count_if(bySid_.begin(), bySid_.end(), [&](const auto& e) { return e.second.peer == r.peer; }));
    // Both counts are taken after expiry, so lapsed subscriptions free their slots.
    if (bySid_.size() >= limits_.total || fromPeer >= limits_.perPeer) return status(503);

    std::string newSid = "uuid:" + newSid_();
    // nextSeq starts at 1 because the initial event in `initial` carries SEQ 0.
    Subscription s{r.path, r.peer, *callback, now + seconds, 1};
    if (initial) *initial = EventDelivery{newSid, r.path, callback->address, callback->port, callback->path, 0};
    bySid_.emplace(newSid, std::move(s));
    ok.headers = {{"SID", newSid}, {"TIMEOUT", "Second-" + std::to_string(seconds)}};
    return ok;
}

std::vector<EventDelivery> EventSubscriptions::nextEvents(std::string_view path, std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    expireLocked(now);
    std::vector<EventDelivery> out;
    for (auto& [sid, s] : bySid_) {
        if (s.servicePath != path) continue;
        out.push_back(EventDelivery{sid, s.servicePath, s.callback.address, s.callback.port, s.callback.path, s.nextSeq});
        // The wrap skips 0, which only the initial event uses.
        s.nextSeq = s.nextSeq == 0xFFFFFFFFu ? 1 : s.nextSeq + 1;
    }
    return out;
}

}  // namespace svx
