/*
 * Tests JobQueue, a bounded queue of Message objects, and Thread. The queue tests cover
 * first-in-first-out order, a take with a time limit, a post that blocks while the queue is full,
 * close waking blocked posters and takers while keeping queued messages, tryPost refusing instead
 * of blocking, a post given up through a flag, and four producers sharing a small queue. The
 * Thread tests show that the destructor stops and joins the body and that an exception thrown
 * inside the body does not end the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/JobQueue.h"
#include "platform/Thread.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<Message> text(int id, std::string s) {
    return std::make_unique<PayloadMessage<std::string>>(id, std::move(s));
}

std::string payloadOf(const std::unique_ptr<Message>& m) {
    // The static_cast relies on the message having been built by text(); it is used only on such
    // messages.
    return static_cast<PayloadMessage<std::string>&>(*m).payload;
}

TEST(JobQueue, HandsMessagesOverInOrder) {
    JobQueue q;
    ASSERT_TRUE(q.post(text(1, "first")));
    // A bare Message carries only an id and no payload.
    ASSERT_TRUE(q.post(std::make_unique<Message>(4)));
    EXPECT_EQ(q.size(), 2u);
    auto a = q.take();
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(payloadOf(a), "first");
    EXPECT_EQ(q.take()->id, 4);
    EXPECT_TRUE(q.empty());
}

TEST(JobQueue, TakeGivesUpAfterItsWait) {
    JobQueue q;
    auto start = Clock::now();
    EXPECT_EQ(q.take(10ms), nullptr);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 10ms);
    // The upper bound only checks that the wait ended near its limit rather than blocking on.
    EXPECT_LT(waited, 500ms);
}

TEST(JobQueue, FullQueueHoldsThePosterUntilATake) {
    // A capacity of 2, so a third post blocks.
    JobQueue q(2);
    ASSERT_TRUE(q.post(text(1, "a")));
    ASSERT_TRUE(q.post(text(2, "b")));
    auto poster = std::async(std::launch::async, [&] { return q.post(text(3, "c")); });
    EXPECT_EQ(poster.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(q.size(), 2u);

    // One take frees a place; the blocked post then succeeds, and its message goes in behind "b".
    EXPECT_EQ(q.take()->id, 1);
    ASSERT_EQ(poster.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(poster.get());
    EXPECT_EQ(q.take()->id, 2);
    EXPECT_EQ(q.take()->id, 3);
}

TEST(JobQueue, CloseWakesABlockedPosterAndKeepsWhatIsQueued) {
    JobQueue q(1);
    ASSERT_TRUE(q.post(text(1, "kept")));
    auto poster = std::async(std::launch::async, [&] { return q.post(text(2, "refused")); });
    EXPECT_EQ(poster.wait_for(30ms), std::future_status::timeout);

    // close makes the blocked post return false, but the message queued before close can still be
    // taken.
    q.close();
    ASSERT_EQ(poster.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(poster.get());
    EXPECT_FALSE(q.post(text(3, "late")));
    auto m = q.take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(payloadOf(m), "kept");
    // On a closed, empty queue, take returns null instead of blocking.
    EXPECT_EQ(q.take(), nullptr);
}

TEST(JobQueue, FullQueueRefusesTryPostAndReleasesAStoppedPoster) {
    JobQueue q(1);
    ASSERT_TRUE(q.tryPost(text(1, "a")));
    // The same id is reused here; the queue does not require ids to be unique.
    EXPECT_FALSE(q.tryPost(text(1, "b")));  // its own consumer must never wait for itself
    std::atomic<bool> keepWaiting{true};
    // Clearing keepWaiting makes this blocked post give up with false without closing the queue.
    auto poster = std::async(std::launch::async, [&] { return q.post(text(1, "c"), keepWaiting); });
    EXPECT_EQ(poster.wait_for(50ms), std::future_status::timeout);
    keepWaiting = false;
    ASSERT_EQ(poster.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(poster.get());
    // The refused message was not added; only "a" remains.
    EXPECT_EQ(q.size(), 1u);
}

TEST(JobQueue, CloseWakesAWaitingTaker) {
    JobQueue q;
    // Without close this take would wait the full 10 s; the test expects it back within 2 s with
    // null.
    auto taker = std::async(std::launch::async, [&] { return q.take(10s); });
    EXPECT_EQ(taker.wait_for(30ms), std::future_status::timeout);
    q.close();
    ASSERT_EQ(taker.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(taker.get(), nullptr);
}

TEST(JobQueue, ManyProducersLoseNothing) {
    JobQueue q(8);  // small, so producers keep meeting a full queue
    constexpr int PRODUCERS = 4, EACH = 500;
    std::vector<std::future<void>> producers;
    for (int p = 0; p < PRODUCERS; ++p)
        producers.push_back(std::async(std::launch::async, [&q, p] {
            // The ids p * EACH + i let id / EACH recover the producer: producer 2's message 7 has
            // id 1007, and 1007 / 500 = 2.
            for (int i = 0; i < EACH; ++i) q.post(std::make_unique<Message>(p * EACH + i));
        }));
    std::vector<int> lastOf(PRODUCERS, -1);
    int taken = 0;
    auto until = Clock::now() + 20s;
    // The 20 s deadline makes a lost message fail the test instead of hanging it; a null take is
    // skipped.
    while (taken < PRODUCERS * EACH && Clock::now() < until) {
        auto m = q.take();
        if (!m) continue;
        int p = m->id / EACH;
        // lastOf starts at -1, so each producer's first id passes.
        EXPECT_GT(m->id, lastOf[p]);  // each producer's messages stay in order
        lastOf[p] = m->id;
        ++taken;
    }
    EXPECT_EQ(taken, PRODUCERS * EACH);
    // get rethrows any exception a producer threw.
    for (auto& f : producers) f.get();
}

TEST(Thread, DestructorStopsAndJoinsTheBody) {
    std::atomic<bool> started{false}, finished{false};
    {
        Thread t("worker", [&](const std::atomic<bool>& running) {
            started = true;
            for (int i = 0; i < 1000 && running; ++i) sleepMs(1);  // bounded: at most about a second
            sleepMs(20);  // still inside the body when the owner starts waiting
            finished = true;
        });
        t.start();
        // Waits up to about one second for the body to start.
        for (int i = 0; i < 200 && !started; ++i) sleepMs(5);
        ASSERT_TRUE(started);
    }
    // finished is already true when the scope ends, so the destructor cleared the running flag and
    // waited through the 20 ms sleep.
    EXPECT_TRUE(finished);
}

TEST(Thread, EscapingExceptionDoesNotEndTheProcess) {
    std::atomic<bool> ran{false};
    Thread t("thrower", [&](const std::atomic<bool>&) {
        ran = true;
        throw std::runtime_error("body failed");
    });
    t.start();
    // join returns normally after the body threw, and the test process keeps running.
    t.join();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace svx
