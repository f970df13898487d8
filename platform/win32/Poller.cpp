/*
 * Readiness polling over WSAPoll. watch, rearm and forget edit a map from handle to Watch; each
 * wait rebuilds the parallel fds and tags arrays from armed watches, polls them, and turns revents
 * back into Events carrying the caller's tag. Slot 0 is always the poller's own loopback datagram
 * socket, so wake() can end a wait by sending it a byte. One-shot watches are disarmed once they
 * fire and skipped until rearm.
 */
#include "platform/Poller.h"

#include <algorithm>
#include <unordered_map>

#include "platform/Error.h"
#include "platform/win32/SocketOps.h"

namespace svx {

namespace {

// WSAPoll has no hard limit; this bounds what the server may hold open.
constexpr std::size_t WINDOWS_HANDLE_BUDGET = 8192;

}  // namespace

struct Poller::Impl {
    struct Watch {
        unsigned interest;
        void* tag;
        bool oneShot;
        bool armed;
    };
    // Keyed by handle, so watching the same handle twice replaces its interest and tag.
    std::unordered_map<std::intptr_t, Watch> watches;
    std::vector<WSAPOLLFD> fds;
    // tags[i] belongs to fds[i]. A null tag marks the wake socket, so watched handles must carry
    // non-null tags or their events are drained as wakes.
    std::vector<void*> tags;
    // A datagram socket bound to loopback that wake() sends a byte to: the
    // one kind of wake WSAPoll can wait for.
    SOCKET wakeSocket = INVALID_SOCKET;
    sockaddr_in wakeAddress{};
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {
    win32::ensureWinsock();
    SOCKET s = win32::newSocket(SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) throw StreamError("Couldn't create a poller: " + win32::lastErrorText());
    // Port 0 lets the system choose a port; getsockname then writes the chosen one into sa, which
    // wake() needs as its target.
    sockaddr_in sa = win32::socketAddress(htonl(INADDR_LOOPBACK), 0);
    int len = sizeof sa;
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        // The error text is taken before closesocket, which may overwrite the last error.
        std::string reason = win32::lastErrorText();
        ::closesocket(s);
        throw StreamError("Couldn't create a poller: " + reason);
    }
    impl_->wakeSocket = s;
    impl_->wakeAddress = sa;
}

Poller::~Poller() { ::closesocket(impl_->wakeSocket); }

void Poller::watch(std::intptr_t handle, unsigned interest, void* tag, Mode mode) {
    // Every watch starts armed, whatever state the handle had before.
    impl_->watches[handle] = Impl::Watch{interest, tag, mode == Mode::OneShot, true};
}

void Poller::rearm(std::intptr_t handle, unsigned interest, void* tag) {
    // rearm always makes the watch one-shot again.
    impl_->watches[handle] = Impl::Watch{interest, tag, true, true};
}

void Poller::forget(std::intptr_t handle) { impl_->watches.erase(handle); }

void Poller::wait(std::vector<Event>& out, int timeoutMs) {
    out.clear();
    Impl& impl = *impl_;
    impl.fds.clear();
    impl.tags.clear();
    impl.fds.push_back(WSAPOLLFD{impl.wakeSocket, POLLRDNORM, 0});
    impl.tags.push_back(nullptr);
    for (const auto& [handle, watch] : impl.watches) {
        if (!watch.armed) continue;
        short events = 0;
        if (watch.interest & READABLE) events |= POLLRDNORM;
        if (watch.interest & WRITABLE) events |= POLLWRNORM;
        impl.fds.push_back(WSAPOLLFD{win32::socketOf(handle), events, 0});
        impl.tags.push_back(watch.tag);
    }
    // Any negative timeout becomes -1, WSAPoll's wait-forever.
    int n = ::WSAPoll(impl.fds.data(), static_cast<ULONG>(impl.fds.size()), timeoutMs < 0 ? -1 : timeoutMs);
    // On time-out or poll failure out stays empty.
    if (n <= 0) return;
    for (std::size_t i = 0; i < impl.fds.size(); ++i) {
        short got = impl.fds[i].revents;
        if (got == 0) continue;
        if (impl.tags[i] == nullptr) {
            char scratch[64];
            // All queued wake bytes are drained, so several wake() calls end one wait, and the
            // next wait does not return at once. The socket is non-blocking, so the loop stops
            // when nothing is left.
            while (::recv(impl.wakeSocket, scratch, sizeof scratch, 0) > 0) {
            }
            continue;
        }
        unsigned ready = 0;
        // Hang-up, error and invalid-handle report both directions, so whichever the owner tries
        // next meets the failure.
        if (got & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) ready |= READABLE;
        if (got & (POLLWRNORM | POLLHUP | POLLERR | POLLNVAL)) ready |= WRITABLE;
        auto it = impl.watches.find(static_cast<std::intptr_t>(impl.fds[i].fd));
        // A fired one-shot watch is skipped by later waits until rearm or watch arms it again.
        if (it != impl.watches.end() && it->second.oneShot) it->second.armed = false;
        out.push_back(Event{impl.tags[i], ready});
    }
}

void Poller::wake() {
    char one = 1;
    ::sendto(impl_->wakeSocket, &one, 1, 0, reinterpret_cast<const sockaddr*>(&impl_->wakeAddress),
             sizeof impl_->wakeAddress);
}

// There is no system limit to raise; the fixed budget is reported as the limit.
std::size_t raiseDescriptorLimit() { return WINDOWS_HANDLE_BUDGET; }

}  // namespace svx
