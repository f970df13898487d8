#include "platform/Thread.h"

#include <chrono>
#include <exception>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace svx {

namespace {

std::atomic<ThreadFailureHandler> failureHandler{nullptr};

void reportFailure(const char* thread, const char* what) noexcept {
    if (ThreadFailureHandler handler = failureHandler.load()) handler(thread, what);
}

}  // namespace

void setThreadFailureHandler(ThreadFailureHandler handler) { failureHandler.store(handler); }

Thread::Thread(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}

Thread::~Thread() {
    requestStop();
    if (!thread_.joinable()) return;
    // A body that ends by destroying its own Thread cannot wait for itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void Thread::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
#if defined(__linux__)
        // Named, so that top and /proc tell the node's threads apart (15 bytes at most).
        pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
#endif
        // Failures are caught at the top of each unit of work; whatever
        // still escapes must not take the whole process down.
        try {
            body_(running_);
        } catch (const std::exception& e) {
            reportFailure(name_.c_str(), e.what());
        } catch (...) {
            reportFailure(name_.c_str(), "unknown exception");
        }
    });
}

void Thread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace svx
