/*
 * Watches sockets through one Linux epoll instance and turns its readiness reports into Events
 * that carry the caller's tag and READABLE/WRITABLE bits. An eventfd is registered with a null
 * tag, so wake() from any thread ends a blocked wait(), which drains it and never reports it;
 * callers' tags must therefore be non-null. watch() adds a handle, rearm() re-enables a one-shot
 * watch after it fired, and forget() removes it. raiseDescriptorLimit() lifts the soft open-file
 * limit to the hard one and returns the resulting count.
 */
#include "platform/Poller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Error.h"
#include "platform/posix/SocketOps.h"

namespace svx {

namespace {

std::uint32_t epollEvents(unsigned interest, Poller::Mode mode) {
    std::uint32_t events = 0;
    if (interest & Poller::READABLE) events |= EPOLLIN;
    if (interest & Poller::WRITABLE) events |= EPOLLOUT;
    if (mode == Poller::Mode::OneShot) events |= EPOLLONESHOT;
    // EPOLLEXCLUSIVE lets only one of several epoll instances watching the same descriptor be
    // woken for an event.
    if (mode == Poller::Mode::LastingShared) events |= EPOLLEXCLUSIVE;
    return events;
}

}  // namespace

struct Poller::Impl {
    int epoll = -1;
    int wakeFd = -1;  // an eventfd, watched with a null tag
    // At most 256 events per wait(); any further ready ones come back on the next call.
    std::vector<epoll_event> ready = std::vector<epoll_event>(256);

    void control(int op, std::intptr_t handle, unsigned interest, void* tag, Mode mode) {
        epoll_event ev{};
        ev.events = epollEvents(interest, mode);
        ev.data.ptr = tag;
        if (::epoll_ctl(epoll, op, static_cast<int>(handle), &ev) != 0)
            throw StreamError("Couldn't watch a socket: " + posix::errorText());
    }
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {
    impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (impl_->epoll < 0) throw StreamError("Couldn't create a poller: " + posix::errorText());
    impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wakeFd < 0) {
        ::close(impl_->epoll);
        throw StreamError("Couldn't create a poller: " + posix::errorText());
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, impl_->wakeFd, &ev);
}

Poller::~Poller() {
    ::close(impl_->wakeFd);
    ::close(impl_->epoll);
}

void Poller::watch(std::intptr_t handle, unsigned interest, void* tag, Mode mode) {
    impl_->control(EPOLL_CTL_ADD, handle, interest, tag, mode);
}

void Poller::rearm(std::intptr_t handle, unsigned interest, void* tag) {
    impl_->control(EPOLL_CTL_MOD, handle, interest, tag, Mode::OneShot);
}

void Poller::forget(std::intptr_t handle) {
    epoll_event ev{};
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, static_cast<int>(handle), &ev);
}

void Poller::wait(std::vector<Event>& out, int timeoutMs) {
    out.clear();
    // A negative timeout becomes -1, blocking until an event or wake. On failure (EINTR included)
    // n is -1, the loop is skipped and out stays empty.
    int n = ::epoll_wait(impl_->epoll, impl_->ready.data(), static_cast<int>(impl_->ready.size()),
                         timeoutMs < 0 ? -1 : timeoutMs);
    for (int i = 0; i < n; ++i) {
        const epoll_event& ev = impl_->ready[static_cast<std::size_t>(i)];
        if (ev.data.ptr == nullptr) {
            std::uint64_t count;
            // The eventfd is non-blocking, so reads empty its counter and the loop ends at EAGAIN,
            // leaving no stale wake.
            while (::read(impl_->wakeFd, &count, sizeof count) > 0) {
            }
            continue;
        }
        unsigned ready = 0;
        // Hang-up and error set both bits, so the owner's next read or write runs into the failure
        // and reports it.
        if (ev.events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) ready |= READABLE;
        if (ev.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) ready |= WRITABLE;
        out.push_back(Event{ev.data.ptr, ready});
    }
}

void Poller::wake() {
    std::uint64_t one = 1;
    // A full counter means a wake is pending anyway.
    [[maybe_unused]] ssize_t k = ::write(impl_->wakeFd, &one, sizeof one);
}

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    // 1024 is the count assumed when the limit cannot be queried.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // An unlimited limit is reported as 1 << 20, that is 1048576 descriptors.
    if (limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace svx
