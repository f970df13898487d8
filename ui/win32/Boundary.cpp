/*
 * Logs the failures caught at the Windows boundary. A process-wide sink, guarded by a mutex, takes
 * each line; while none is set, the line goes to the debugger output. takeCurrentFailure rethrows
 * the active exception to sort it into out-of-memory or other, and logs it once.
 */
#include "Boundary.h"

#include <windows.h>

#include <mutex>

namespace svx::win32 {

namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> failureSink;  // guarded by sinkMutex

}  // namespace

void setFailureLog(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sinkMutex);
    failureSink = std::move(sink);
}

void logFailure(GuardedOperation operation, const char* what) noexcept {
    try {
        // Building the line can throw bad_alloc, as can the sink itself; both land in the catch
        // below.
        const std::string line = std::string("Error in ") + operationName(operation) + ": " + what;
        std::lock_guard lock(sinkMutex);
        if (failureSink)
            failureSink(line);
        else
            OutputDebugStringA(line.c_str());
    } catch (...) {
        // Without memory for the line the user's status still says it.
        OutputDebugStringA("Error in the plug-in: the failure could not be logged");
    }
}

Failure takeCurrentFailure(GuardedOperation operation) noexcept {
    Failure failure{operation, FailureCause::OTHER};
    try {
        // Rethrows the exception being handled so that the catches below can sort it. Outside a
        // catch block this ends the program through std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        failure.cause = FailureCause::OUT_OF_MEMORY;
        // Only bad_alloc gets a cause of its own; every other exception keeps OTHER and is logged
        // with its what() text when it has one.
        logFailure(operation, "out of memory");
    } catch (const std::exception& e) {
        logFailure(operation, e.what());
    } catch (...) {
        logFailure(operation, "unknown exception");
    }
    return failure;
}

}  // namespace svx::win32
