#pragma once
// The job queue: messages with an integer id that own their payload, handed
// from producer threads to one consumer. Posting waits while the queue holds
// `limit` messages; taking waits at most a given time. close() wakes every
// waiter, so no wait outlasts its queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace svx {

inline constexpr std::size_t QUEUE_LIMIT = 5000;
inline constexpr int POLL_INTERVAL_MS = 10;

class Message {
public:
    explicit Message(int id) : id(id) {}
    virtual ~Message() = default;
    const int id;
};

// A message that owns one payload value.
template <class T>
class PayloadMessage : public Message {
public:
    PayloadMessage(int id, T value) : Message(id), payload(std::move(value)) {}
    T payload;
};

class JobQueue {
public:
    explicit JobQueue(std::size_t limit = QUEUE_LIMIT);

    // Appends the message, waiting while the queue is full. Returns false and
    // drops the message if the queue is closed. Any thread.
    bool post(std::unique_ptr<Message> message);
    // As post(), but gives up (dropping the message, returning false) as
    // soon as `keepWaiting` is cleared; for threads that an owner stops.
    bool post(std::unique_ptr<Message> message, const std::atomic<bool>& keepWaiting);
    // Appends only if there is room at once; false (message dropped) when
    // the queue is full or closed. For a queue's own consumer, which would
    // wait for itself, and for threads that must never wait on another.
    bool tryPost(std::unique_ptr<Message> message);
    // The oldest message, or null after `wait` with none. Any thread.
    std::unique_ptr<Message> take(std::chrono::milliseconds wait = std::chrono::milliseconds(POLL_INTERVAL_MS));
    // The oldest message, waiting as long as it takes: null only once the
    // queue is closed and empty. For consumers that close() ends, so an
    // idle consumer never wakes. Any thread.
    std::unique_ptr<Message> takeOrWaitForClose();
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Refuses further posts and wakes waiting posters; queued messages stay
    // and can still be taken. Any thread.
    void close();

private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;  // guarded by mutex_
    std::condition_variable notFull_;   // guarded by mutex_
    std::deque<std::unique_ptr<Message>> messages_;  // guarded by mutex_
    bool closed_ = false;                            // guarded by mutex_
};

}  // namespace svx
