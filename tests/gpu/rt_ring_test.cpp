// The render-thread ring against a small fake executor on a real render thread.
#include "psx/gpu/rt_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A bound for a loaded machine: the producer thread reaching its wait.
constexpr auto kProducerWaitBound = std::chrono::seconds(30);

// The vectors are filled on the render thread and read by the test, so both sides hold `m`. The
// two atomics are used without it.
struct FakeRenderer {
    std::mutex m;
    std::vector<uint32_t> seqs;
    std::vector<uint16_t> opcodes;
    std::atomic<int> context_owner_render{0}; // context calls with 1 made on the render thread
    std::atomic<bool> block{false};           // executor parks while set
};

// The callbacks are plain functions, so they reach the current test's fake through this pointer.
// It must be set before the ring starts.
FakeRenderer* g_fake = nullptr;

void fake_exec(uint64_t, const RtCmdHeader* h, const void*) {
    // Parks before taking the lock, so a test can still lock `m` while the executor is held.
    while (g_fake->block)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lk(g_fake->m);
    g_fake->seqs.push_back(h->seq);
    g_fake->opcodes.push_back(h->opcode);
}

void fake_context(uint64_t, int on) {
    if (on != 0 && rt_on_render_thread() != 0) ++g_fake->context_owner_render;
}

class RtRingTest : public ::testing::Test {
  protected:
    void SetUp() override { g_fake = &fake; }
    void TearDown() override {
        // Unblocks first, because a parked executor would keep the render thread from finishing.
        // The pointer is cleared last, since callbacks may use it until the ring has stopped.
        fake.block = false;
        rt_stop();
        g_fake = nullptr;
    }
    bool start(uint64_t size = RT_MIN_RING_BYTES, int frames = 2) {
        // The 7 is the context value handed to the callbacks; `fake_frame_end` checks for it.
        RtStartConfig cfg{size, frames, fake_exec, fake_context, 7, nullptr, nullptr};
        return rt_start(&cfg) == 1;
    }
    void put(uint16_t opcode, uint32_t payload) {
        void* p = rt_cmd_begin(opcode, 0, payload);
        // A failed assertion leaves this helper but not the calling test. The payload stays
        // unwritten because the fake executor ignores it.
        ASSERT_NE(p, nullptr);
        rt_cmd_commit();
    }
    FakeRenderer fake;
};

TEST(RtRingConfig, RefusesBadStarts) {
    // 0x180000 exceeds the minimum size but is not a power of two; 0x80000 is a power of two but
    // too small.
    RtStartConfig cfg{0x180000, 2, fake_exec, fake_context, 0, nullptr, nullptr};
    EXPECT_EQ(rt_start(&cfg), 0);
    cfg.ring_bytes = 0x80000;
    EXPECT_EQ(rt_start(&cfg), 0);
    cfg.ring_bytes = RT_MIN_RING_BYTES;
    cfg.exec = nullptr;
    EXPECT_EQ(rt_start(&cfg), 0);
    EXPECT_EQ(rt_start(nullptr), 0);
    EXPECT_EQ(rt_running(), 0);
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr);
}

TEST_F(RtRingTest, RecordSizesAndRefusals) {
    ASSERT_TRUE(start());
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr);
    EXPECT_EQ(rt_cmd_begin(0x10000, 0, 4), nullptr); // low 16 bits are 0
    // A record is a 16-byte header plus the payload, rounded up to 16: payload 17 gives 33, hence
    // 48. The largest accepted record is 524,288 bytes, half of the smallest ring.
    struct Case {
        uint32_t payload;
        uint32_t size;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    for (const Case& c : cases) {
        auto* p = static_cast<uint8_t*>(rt_cmd_begin(3, 0x12, c.payload));
        ASSERT_NE(p, nullptr) << c.payload;
        // The header sits directly before the payload pointer that was returned.
        const auto* h = reinterpret_cast<const RtCmdHeader*>(p - sizeof(RtCmdHeader));
        EXPECT_EQ(h->size, c.size);
        EXPECT_EQ(h->payload, c.payload);
        EXPECT_EQ(h->tag, 0x12);
        EXPECT_EQ(rt_cmd_begin(3, 0, 4), nullptr) << "second open record";
        rt_cmd_commit();
    }
    EXPECT_EQ(rt_cmd_begin(3, 0, 524273), nullptr);
    rt_drain();
    RtStats st;
    rt_get_stats(&st);
    // Just the 524,273-byte request counts as oversize; the zero opcodes and the nested begins do
    // not. Refused requests also use up no sequence number.
    EXPECT_EQ(st.oversize, 1u);
    EXPECT_EQ(st.records, 5u);
    EXPECT_EQ(st.bytes, 16u + 32 + 32 + 48 + 524288);
    std::lock_guard<std::mutex> lk(fake.m);
    EXPECT_EQ(fake.seqs, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(RtRingTest, RecordCrossingTheEndStartsAfterAFiller) {
    ASSERT_TRUE(start());
    void* first = rt_cmd_begin(1, 0, 400000 - 16); // a 400,000-byte record at offset 0
    ASSERT_NE(first, nullptr);
    rt_cmd_commit();
    put(2, 400000 - 16);
    // Draining frees the start of the ring, which the third record is about to reuse.
    rt_drain();
    // 248,576 bytes remain to the end; a 300,016-byte record cannot fit there.
    void* third = rt_cmd_begin(3, 0, 300000);
    EXPECT_EQ(third, first) << "the record starts again at ring offset 0";
    rt_cmd_commit();
    rt_drain();
    std::lock_guard<std::mutex> lk(fake.m);
    EXPECT_EQ(fake.opcodes, (std::vector<uint16_t>{1, 2, 3})) << "the filler is never executed";
    EXPECT_EQ(fake.seqs, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(RtRingTest, FrameLimitBlocksProducerUntilMarkerPassed) {
    ASSERT_TRUE(start(RT_MIN_RING_BYTES, 1));
    fake.block = true;
    put(1, 8);
    rt_frame_end();
    // One frame is still unconsumed here, yet the figure is 0, so it is not a plain count of
    // outstanding frames.
    EXPECT_EQ(rt_frames_ahead(), 0u);
    std::atomic<bool> second_done{false};
    // The second frame end is expected to block, so it runs on its own thread and leaves this one
    // free to release the executor.
    std::thread producer([&] {
        put(1, 8);
        rt_frame_end();
        second_done = true;
    });
    // The producer counts its wait before it begins: once counted, it is held there.
    RtStats st;
    const auto end = std::chrono::steady_clock::now() + kProducerWaitBound;
    do {
        std::this_thread::yield();
        rt_get_stats(&st);
    } while (st.frame_limit_waits == 0 && !second_done && std::chrono::steady_clock::now() < end);
    // Must not be a fatal assertion: returning with the thread unjoined would terminate the
    // process.
    EXPECT_FALSE(second_done) << "two unconsumed frames with a limit of 1";
    // Has to come before the join, because the producer is waiting for the parked executor to pass
    // the first marker.
    fake.block = false;
    producer.join();
    EXPECT_TRUE(second_done);
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_limit_waits, 1u);
    EXPECT_GE(rt_backpressure_events(), 1u);
    rt_drain();
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_consumed, 2u);
}

TEST_F(RtRingTest, AcquireLendsContextAndReleaseReturnsIt) {
    ASSERT_TRUE(start());
    put(1, 4);
    rt_acquire("vram_read");
    EXPECT_EQ(rt_held(), 1);
    {
        std::lock_guard<std::mutex> lk(fake.m);
        EXPECT_EQ(fake.seqs.size(), 1u) << "acquire drains first";
    }
    rt_frame_end(); // held: counted as consumed, nothing written
    RtStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_produced, st.frames_consumed);
    rt_release();
    EXPECT_EQ(rt_held(), 0);
    // Running this command requires the render thread to have the context again after the release.
    put(1, 4);
    rt_drain();
    rt_acquire(nullptr);
    rt_release();
    RtAcquireEvent ev[4];
    ASSERT_EQ(rt_acquire_events(ev, 4), 2);
    // Events come back newest first, and a null reason is recorded as "?".
    EXPECT_STREQ(ev[0].reason, "?");
    EXPECT_STREQ(ev[1].reason, "vram_read");
    // A lower bound, because the render thread may or may not have retaken the context after the
    // second release by now.
    EXPECT_GE(fake.context_owner_render.load(), 2) << "render thread took the context back";
}

// The frame-end callback: the renderer's per-frame work (a fence) on the thread that executed the
// frame, after the frame's commands, once per written marker.
void fake_frame_end(uint64_t ctx) {
    std::lock_guard<std::mutex> lk(g_fake->m);
    // Writes into the same list as the commands, so their relative order can be checked. A wrong
    // thread or context value records 0 and fails the comparison.
    g_fake->opcodes.push_back(rt_on_render_thread() != 0 && ctx == 7 ? 0xFFFF : 0);
}

TEST_F(RtRingTest, FrameEndCallbackRunsOnTheRenderThreadPerMarker) {
    // Built by hand because `start` passes no frame-end callback.
    RtStartConfig cfg{RT_MIN_RING_BYTES, 2, fake_exec, fake_context, 7, nullptr, fake_frame_end};
    ASSERT_EQ(rt_start(&cfg), 1);
    put(1, 4);
    rt_frame_end();
    put(2, 4);
    put(3, 4);
    rt_frame_end();
    rt_acquire("vram_read");
    rt_frame_end(); // held: no marker, so no callback
    rt_release();
    put(4, 4);
    rt_drain();
    std::lock_guard<std::mutex> lk(fake.m);
    // Two written markers give two 0xFFFF entries, after command 1 and after command 3. The frame
    // ended while held adds none before command 4.
    EXPECT_EQ(fake.opcodes, (std::vector<uint16_t>{1, 0xFFFF, 2, 3, 0xFFFF, 4}));
}

} // namespace
