/*
 * Implements the bounded queue with one mutex and two condition variables: posters wait on
 * notFull_ until there is room, takers wait on notEmpty_ until a message or close() arrives, and
 * each side notifies the other after changing the deque. Notifications go out after unlocking, so
 * a woken thread does not at once block on the mutex still held by the notifier.
 */
#include "platform/JobQueue.h"

namespace svx {

// A limit of 0 would let no post ever succeed, so it is raised to 1.
JobQueue::JobQueue(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

bool JobQueue::post(std::unique_ptr<Message> message) {
    if (!message) return false;  // a null message would read as "none" to the taker
    std::unique_lock lock(mutex_);
    notFull_.wait(lock, [this] { return closed_ || messages_.size() < limit_; });
    if (closed_) return false;
    messages_.push_back(std::move(message));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
}

bool JobQueue::post(std::unique_ptr<Message> message, const std::atomic<bool>& keepWaiting) {
    if (!message) return false;
    std::unique_lock lock(mutex_);
    // The flag has no condition variable of its own: look at it every poll.
    while (!closed_ && messages_.size() >= limit_) {
        if (!keepWaiting.load()) return false;
        // Waits one poll interval at most, so a cleared flag is noticed within about that time
        // even when no taker frees room.
        notFull_.wait_for(lock, std::chrono::milliseconds(POLL_INTERVAL_MS));
    }
    if (closed_) return false;
    messages_.push_back(std::move(message));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
}

bool JobQueue::tryPost(std::unique_ptr<Message> message) {
    if (!message) return false;
    std::unique_lock lock(mutex_);
    if (closed_ || messages_.size() >= limit_) return false;
    messages_.push_back(std::move(message));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
}

std::unique_ptr<Message> JobQueue::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns false only when the time ran out with the predicate still
    // false; a true return may still mean closed with nothing left, which the next line tells
    // apart.
    if (!notEmpty_.wait_for(lock, wait, [this] { return closed_ || !messages_.empty(); })) return nullptr;
    if (messages_.empty()) return nullptr;  // closed and drained
    auto message = std::move(messages_.front());
    messages_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return message;
}

std::unique_ptr<Message> JobQueue::takeOrWaitForClose() {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [this] { return closed_ || !messages_.empty(); });
    if (messages_.empty()) return nullptr;
    auto message = std::move(messages_.front());
    messages_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return message;
}

std::size_t JobQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

void JobQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Both sides are woken: waiting posters see closed_ and return false, waiting takers return
    // what remains or null.
    notFull_.notify_all();
    notEmpty_.notify_all();
}

}  // namespace svx
