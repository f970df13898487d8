// The pool that queries candidate peers: repeats are queued once, failures
// rest, a full queue refuses, and a probe that hangs holds one worker only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "TestKit.h"
#include "node/CandidateProbes.h"

namespace svx {
namespace {

using namespace std::chrono_literals;
using Submitted = CandidateProbes::Submitted;

// A probe that blocks until released (or the pool closes), then answers as told.
struct Gate {
    // Shared by every probe this Gate makes, so setting it once frees all of them together.
    std::atomic<bool> released{false};
    CandidateProbes::Probe probe(bool answer, std::atomic<int>* runs = nullptr) {
        // The probe gets the pool's open flag and polls every 1 ms. It leaves when released or
        // when the pool clears the flag, which is the only way a probe of an unreleased Gate ends.
        return [this, answer, runs](const std::atomic<bool>& open) {
            // Counted on entry, before blocking, so a test can tell that the probe has started and
            // holds a worker.
            if (runs) ++*runs;
            while (!released.load() && open.load()) std::this_thread::sleep_for(1ms);
            return answer;
        };
    }
};

TEST(CandidateProbes, RepeatsAreQueuedOnceAndFailuresRest) {
    // As the test uses them: one worker, two waiting places, and a 300 ms rest after a failed
    // probe.
    CandidateProbes pool(1, 2, 300ms);
    Gate gate;
    std::atomic<int> runs{0};
    EXPECT_EQ(pool.submit("a", gate.probe(false, &runs)), Submitted::Queued);
    // Waiting until a runs means a holds the worker instead of a waiting place, so only b and c
    // take the two places.
    ASSERT_TRUE(test::waitFor([&] { return runs.load() == 1; }));  // a runs, holding the one worker
    // A key whose probe is still running counts as queued.
    EXPECT_EQ(pool.submit("a", gate.probe(false)), Submitted::AlreadyQueued);
    EXPECT_EQ(pool.submit("b", gate.probe(true, &runs)), Submitted::Queued);
    EXPECT_EQ(pool.submit("b", gate.probe(true)), Submitted::AlreadyQueued);
    EXPECT_EQ(pool.submit("c", gate.probe(true, &runs)), Submitted::Queued);
    // b and c fill both waiting places, so a new key is refused.
    EXPECT_EQ(pool.submit("d", gate.probe(true)), Submitted::Full);
    gate.released = true;
    // Three runs are a, b and c; d never ran.
    ASSERT_TRUE(test::waitFor([&] { return runs.load() == 3 && pool.waiting() == 0; }));

    // a failed: it rests; b answered: it may be asked again at once.
    ASSERT_TRUE(test::waitFor([&] { return pool.submit("b", gate.probe(true)) == Submitted::Queued; }));
    // a answered false, so it rests for 300 ms and a new probe for it is refused.
    EXPECT_EQ(pool.submit("a", gate.probe(true)), Submitted::Resting);
    std::this_thread::sleep_for(350ms);
    // 350 ms is past the 300 ms rest, so a is accepted again.
    EXPECT_EQ(pool.submit("a", gate.probe(true)), Submitted::Queued);
}

TEST(CandidateProbes, UrgentProbesGoFirst) {
    CandidateProbes pool(1, 10, 1s);
    Gate gate;
    std::atomic<int> runs{0};
    std::mutex m;
    std::vector<std::string> order;
    auto recording = [&](std::string key) {
        return [&, key](const std::atomic<bool>&) {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(key);
            return true;
        };
    };
    // With the only worker held, both later probes must wait, and their order depends on the
    // queue, not on timing.
    pool.submit("hold", gate.probe(true, &runs));
    ASSERT_TRUE(test::waitFor([&] { return runs.load() == 1; }));
    pool.submit("listed", recording("listed"));
    // The third argument marks the probe urgent; it runs first although it was submitted last.
    pool.submit("announced", recording("announced"), true);
    gate.released = true;
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<std::string>{"announced", "listed"}));
}

TEST(CandidateProbes, HangingProbesHoldOneWorkerEachAndStopEndsThem) {
    // Three workers: two will hang and one stays free.
    CandidateProbes pool(3, 10, 1s);
    Gate never;
    std::atomic<int> hung{0};
    pool.submit("silent1", never.probe(false, &hung));
    pool.submit("silent2", never.probe(false, &hung));
    ASSERT_TRUE(test::waitFor([&] { return hung.load() == 2; }));

    std::promise<void> answered;
    pool.submit("honest", [&](const std::atomic<bool>&) {
        answered.set_value();
        return true;
    });
    // honest runs within 1 s because each hanging probe holds only one worker.
    EXPECT_EQ(answered.get_future().wait_for(1s), std::future_status::ready);

    // One of these takes the free worker and hangs, and the other two wait in the queue.
    pool.submit("waiting1", never.probe(false));
    pool.submit("waiting2", never.probe(false));
    pool.submit("waiting3", never.probe(false));
    auto t0 = std::chrono::steady_clock::now();
    pool.stop();
    // These probes are never released, so finishing within 1 s shows that stop clears the open
    // flag and drops the waiting ones instead of waiting them out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(pool.submit("late", never.probe(true)), Submitted::Stopped);
}

}  // namespace
}  // namespace svx
