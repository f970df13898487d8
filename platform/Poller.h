#pragma once
// Waits on many sockets at once: epoll on Linux, WSAPoll on Windows.
//
// A handle is watched for readiness to read, to write, or both. A one-shot
// watch reports once and then stays quiet until rearm(), so the owner of
// the handle decides when it wants to hear of it again; a lasting watch (a
// listener) reports for as long as the handle is ready. Every report
// carries the tag given with the watch. A hang-up or an error is reported as
// both readable and writable: the next read or write tells what happened.
//
// Threads: one thread watches, rearms, forgets and waits; wake() may be
// called from any thread and ends the current or the next wait at once.
// The poller keeps no handle open: forget() a handle before closing it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace svx {

class Poller {
public:
    enum Interest : unsigned { READABLE = 1, WRITABLE = 2 };
    struct Event {
        void* tag;
        unsigned ready;  // READABLE and/or WRITABLE
    };

    // Throws StreamError when the system refuses a poller.
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    enum class Mode {
        OneShot,
        // Reports for as long as the handle is ready.
        Lasting,
        // Lasting, and when several pollers watch the handle, one report
        // wakes one of them (a listener shared by several I/O threads).
        LastingShared,
    };
    void watch(std::intptr_t handle, unsigned interest, void* tag, Mode mode = Mode::OneShot);
    // Watches a one-shot handle again, maybe for something else.
    void rearm(std::intptr_t handle, unsigned interest, void* tag);
    void forget(std::intptr_t handle);
    // Waits at most timeoutMs (forever when negative) for reports or a
    // wake(); `out` gets what was reported (maybe nothing).
    void wait(std::vector<Event>& out, int timeoutMs);
    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Raises the process's soft limit on open descriptors to its hard limit
// (where there is one) and returns the limit now in force.
std::size_t raiseDescriptorLimit();

}  // namespace svx
