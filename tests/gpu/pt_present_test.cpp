// The present thread against a fake presenter whose callback the test can hold.
#include "psx/gpu/pt_present.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// State shared by the test thread and the present thread: the flags are atomic and presented is
// guarded by m. context_ok is a plain int, so it has to be set before pt_start.
struct FakePresenter {
    std::mutex m;
    std::vector<uint64_t> presented;
    std::atomic<bool> hold{false};
    std::atomic<int> in_present{0};
    int context_ok = 1;
};

// The callbacks are plain functions without captures, so they reach the running test's presenter
// through this pointer.
FakePresenter* g_p = nullptr;

int fake_context(uint64_t, int) {
    return g_p->context_ok;
}

uint64_t fake_present(uint64_t, int, uint64_t value) {
    // Counted before the spin, so a test can see that a present has begun while it is still held.
    ++g_p->in_present;
    while (g_p->hold)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lk(g_p->m);
    g_p->presented.push_back(value);
    return value + 1000;
}

class PtPresentTest : public ::testing::Test {
  protected:
    void SetUp() override { g_p = &fake; }
    void TearDown() override {
        // A held callback spins until hold is cleared, so the order matters: release it, stop the
        // thread, and only then drop the pointer the callback reads.
        fake.hold = false;
        pt_stop();
        g_p = nullptr;
    }
    PtStartConfig config(int slots) { return {slots, fake_context, fake_present, nullptr, 1}; }
    FakePresenter fake;
};

TEST(PtPresentIdle, SubmitRefusedWhileNotRunning) {
    EXPECT_EQ(pt_running(), 0);
    uint64_t r = 5, w = 5;
    // Both outputs start at 5, so the zeros show that a refused submit still writes them.
    EXPECT_EQ(pt_submit(1, &r, &w), -1);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(pt_current(), -1);
}

TEST_F(PtPresentTest, RefusesBadSlotCountsAndContextFailure) {
    for (int slots : {1, 5, 0}) {
        PtStartConfig cfg = config(slots);
        EXPECT_EQ(pt_start(&cfg), 0) << slots;
    }
    fake.context_ok = 0;
    PtStartConfig cfg = config(2);
    EXPECT_EQ(pt_start(&cfg), 0);
    EXPECT_EQ(pt_running(), 0);
}

TEST_F(PtPresentTest, SecondSubmitWaitsForBusySlotWithTwoSlots) {
    PtStartConfig cfg = config(2);
    ASSERT_EQ(pt_start(&cfg), 1);
    EXPECT_EQ(pt_current(), 0);
    fake.hold = true;
    EXPECT_EQ(pt_submit(10, nullptr, nullptr), 1);
    // Slot 0 is certainly busy from here on. The next submit fills slot 1 and then needs slot 0
    // back.
    while (fake.in_present == 0)
        std::this_thread::yield();
    std::atomic<bool> returned{false};
    int slot = -1;
    uint64_t result = 0;
    std::thread renderer([&] {
        slot = pt_submit(11, &result, nullptr);
        returned = true;
    });
    // Release the held present only once the renderer is waiting for a slot: on a loaded machine
    // its thread may not have started yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    PtStats waiting{};
    do {
        std::this_thread::yield();
        pt_get_stats(&waiting);
    } while (waiting.waits == 0 && std::chrono::steady_clock::now() < deadline);
    // EXPECT rather than ASSERT: leaving the test before the join would destroy a joinable
    // std::thread, which terminates the program.
    EXPECT_EQ(waiting.waits, 1u) << "the second submit never waited";
    EXPECT_FALSE(returned) << "slot 0 is still being presented";
    fake.hold = false;
    renderer.join();
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(result, 1010u) << "the freed slot hands back its present result";
    pt_drain();
    PtStats st;
    pt_get_stats(&st);
    EXPECT_EQ(st.waits, 1u);
    EXPECT_EQ(st.submits, 2u);
    EXPECT_EQ(st.presents, 2u);
    EXPECT_EQ(st.slots, 2u);
}

TEST_F(PtPresentTest, StopPresentsEverythingQueued) {
    PtStartConfig cfg = config(3);
    ASSERT_EQ(pt_start(&cfg), 1);
    fake.hold = true;
    // With three slots both submits can return while the first present is held; with two, the
    // second would wait.
    pt_submit(1, nullptr, nullptr);
    pt_submit(2, nullptr, nullptr);
    // Stopping blocks until the held present ends, so it runs on its own thread while this one
    // releases the hold.
    std::thread stopper([] { pt_stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake.hold = false;
    stopper.join();
    EXPECT_EQ(pt_running(), 0);
    std::lock_guard<std::mutex> lk(fake.m);
    EXPECT_EQ(fake.presented, (std::vector<uint64_t>{1, 2}));
}

} // namespace
