#pragma once
// A thread with a running flag. The owner clears the flag with requestStop();
// the body checks running() every 10 ms, or sleeps where its owner wakes it
// after requestStop(). Destroying the Thread clears the flag and waits for the
// body to end, so a Thread never outlives what its body uses as long as it is
// declared after those members.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace svx {

class Thread {
public:
    using Body = std::function<void(const std::atomic<bool>& running)>;

    // Does not start the thread; the running flag is set.
    Thread(std::string name, Body body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a new thread. Call once, from the owner's thread.
    void start();
    // Clears the running flag. Any thread.
    void requestStop() { running_.store(false); }
    bool running() const { return running_.load(); }
    // Waits for the body to end (after requestStop). Owner's thread.
    void join();

private:
    std::string name_;
    Body body_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Called when an exception ends a thread's body (`what` is its message), so
// the host can log it; process-wide, set before threads start. Must not throw.
using ThreadFailureHandler = void (*)(const char* thread, const char* what) noexcept;
void setThreadFailureHandler(ThreadFailureHandler handler);

// Sleeps for ms milliseconds.
void sleepMs(int ms);

}  // namespace svx
