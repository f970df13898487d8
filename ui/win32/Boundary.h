#pragma once
// The boundary between our C++ and Windows: no exception may leave a window
// or dialog procedure, a hook, the player's entries or a thread body, since
// an exception unwinding into user32's frames ends the player. Each such
// place runs its body through guarded(), which catches everything, logs one
// line and hands the failure to a reporter that tells the user in words.
//
// Threads: any. The log sink is set and cleared by the plug-in's init and quit.
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "FaultInjection.h"
#include "ui/FailureText.h"

namespace svx::win32 {

struct Failure {
    GuardedOperation operation;
    FailureCause cause;
    // What the user reads, e.g. "Not enough memory to show this list".
    const char* words() const { return failureText(operation, cause); }
};

// Where the failure lines go (the node's log while it exists). The sink is
// called under a lock, so clearing it waits for a line being written.
void setFailureLog(std::function<void(const std::string&)> sink);
// Writes "Error in <operation>: <what>" to the sink; never throws.
void logFailure(GuardedOperation operation, const char* what) noexcept;
// The failure the current exception stands for, logged once. Call only
// inside a catch block.
Failure takeCurrentFailure(GuardedOperation operation) noexcept;

// Runs `body` (returning R) under the operation's fault scope; on any
// exception logs it, calls `report` with the failure (its own exceptions
// are swallowed) and returns `fallback`.
template <class R, class Body, class Report>
R guarded(GuardedOperation operation, R fallback, Body&& body, Report&& report) noexcept {
    try {
        FaultScope fault(operationName(operation));
        return std::forward<Body>(body)();
    } catch (...) {
        const Failure failure = takeCurrentFailure(operation);
        try {
            report(failure);
        } catch (...) {
        }
        return fallback;
    }
}

// For bodies without a result.
template <class Body, class Report>
void guardedVoid(GuardedOperation operation, Body&& body, Report&& report) noexcept {
    guarded(
        operation, 0,
        [&] {
            std::forward<Body>(body)();
            return 0;
        },
        std::forward<Report>(report));
}

inline void reportNothing(const Failure&) {}

}  // namespace svx::win32
