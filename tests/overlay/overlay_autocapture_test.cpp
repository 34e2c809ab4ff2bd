// The autocapture scheduler with a scripted provider and clock: its gates, the sample interval
// and the capture spacing, the hand-over to the provider with its retries, futility back-off,
// and a writer whose write fails.
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_capture_writer.h"
#include "platform/platform_clock.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using fenwarp_test::TempDir;

constexpr uint64_t kStartMs = 1000000;
constexpr uint64_t kBusyInsns = 200000;

struct Script {
    int busy = 0;
    int accept = 1;
    int requests = 0;
};
Script g_script;
int scripted_configured() {
    return 1;
}
int scripted_request() {
    ++g_script.requests;
    return g_script.accept;
}
int scripted_busy() {
    return g_script.busy;
}
void scripted_poll() {}
const PsxCodeProvider kProvider = {"test", scripted_configured, scripted_request, scripted_busy,
                                   scripted_poll};

class Autocapture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_script = Script{};
        overlay_autocapture_reset_for_tests();
        overlay_capture_reset_for_tests();
        capture_writer_reset_for_tests();
        ASSERT_TRUE(overlay_capture_set_path((dir / "overlay_captures.json").c_str()));
        g_dirty_ram.process.g_dirty_window_dispatches = 0;
        g_dirty_ram.process.g_dirty_ram_insns_run = 0;
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        dirty_ram_exec_bitmaps_cleared();
    }
    void TearDown() override {
        overlay_autocapture_reset_for_tests();
        capture_writer_reset_for_tests();
        overlay_capture_reset_for_tests();
        fntrace_restore_game_started(0);
    }
    // Capture becomes active as at the first disc DMA after the game started.
    static void activate() {
        fntrace_restore_game_started(1);
        overlay_capture_set_enabled(1);
        overlay_capture_on_dma(0x1000, 4, g_psx_ram);
        overlay_autocapture_set_enabled(1);
    }
    // One tick at `frame`, the clock moving 16 ms per frame.
    static std::string tick(uint64_t frame) {
        overlay_autocapture_tick_at(frame, kStartMs + frame * 16, &kProvider);
        return overlay_autocapture_gate_name();
    }
    static int write_state() {
        int state = 0;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    // Waits for a running writer (a bound on the loop, not a timing check).
    static void wait_writer() {
        for (int i = 0; i < 4000 && write_state() == 1; ++i)
            platform_clock_sleep_ms(5);
        ASSERT_EQ(write_state(), 2);
    }
    // Interpreter work, a sample that captures, and the tick that hands the result over.
    static void capture_at(uint64_t frame) {
        g_dirty_ram.process.g_dirty_ram_insns_run += kBusyInsns;
        EXPECT_EQ(tick(frame), "none");
        ASSERT_NE(write_state(), 0) << "no capture at frame " << frame; // running or done
        wait_writer();
        EXPECT_EQ(tick(frame + 1), "write-join");
    }
    static uint32_t backoff() {
        uint32_t b = 0;
        overlay_autocapture_get_futility(&b, nullptr);
        return b;
    }
    static uint32_t triggers() {
        uint32_t t = 0;
        overlay_autocapture_get_status(nullptr, &t, nullptr);
        return t;
    }

    TempDir dir{"autocap"};
};

TEST_F(Autocapture, DisabledUntilCaptureIsActive) {
    overlay_autocapture_set_enabled(1);
    g_dirty_ram.process.g_dirty_ram_insns_run = kBusyInsns;
    EXPECT_EQ(tick(1000), "disabled");
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
    activate();
    overlay_autocapture_set_enabled(0);
    EXPECT_EQ(tick(1001), "disabled");
}

TEST_F(Autocapture, QuietInterpreterOnlyResetsTheInterval) {
    activate();
    g_dirty_ram.process.g_dirty_window_dispatches = 127;
    g_dirty_ram.process.g_dirty_ram_insns_run = 99999;
    EXPECT_EQ(tick(200), "none");
    EXPECT_EQ(write_state(), 0);
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, 127u);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);
    EXPECT_EQ(tick(201), "interval");
    EXPECT_EQ(tick(319), "interval");
    // The baselines moved: the same counters again are no growth at all.
    EXPECT_EQ(tick(320), "none");
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 0u);
}

TEST_F(Autocapture, CaptureHandOverAndFutilityBackoff) {
    activate();
    capture_at(200);
    EXPECT_EQ(g_script.requests, 1);
    EXPECT_EQ(triggers(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "overlay_captures.json"));

    // The next capture waits 300 frames (the clock moves slower than 5 s here).
    g_dirty_ram.process.g_dirty_ram_insns_run += kBusyInsns;
    EXPECT_EQ(tick(440), "none");
    EXPECT_EQ(write_state(), 0);
    // The same document again with no new native function: futile, nothing requested.
    capture_at(560);
    EXPECT_EQ(g_script.requests, 1);
    EXPECT_EQ(backoff(), 2u);
    g_dirty_ram.process.g_dirty_ram_insns_run += kBusyInsns;
    EXPECT_EQ(tick(1000), "none"); // 600 frames are due after a futile hand-over
    EXPECT_EQ(write_state(), 0);
    capture_at(1161);
    EXPECT_EQ(backoff(), 4u);
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 2u);

    // New code in RAM: a different document is requested and the multiplier returns to 1.
    g_dirty_ram_exec_pc_bitmap[0x90000 >> 7] |= 1;
    g_psx_ram[0x90000] ^= 0xFF;
    capture_at(2400);
    EXPECT_EQ(g_script.requests, 2);
    EXPECT_EQ(backoff(), 1u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x90000 >> 7], 0u); // the capture started a new epoch
    g_psx_ram[0x90000] ^= 0xFF;
}

TEST_F(Autocapture, BusyProviderAndRefusedRequests) {
    activate();
    g_script.busy = 1;
    g_dirty_ram.process.g_dirty_ram_insns_run += kBusyInsns;
    EXPECT_EQ(tick(200), "none");
    EXPECT_EQ(write_state(), 0); // a compile runs: no capture
    g_script.busy = 0;
    g_script.accept = 0;
    capture_at(400);
    EXPECT_EQ(g_script.requests, 1);
    int pending = 0;
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(attempts, 1u);
    EXPECT_EQ(tick(406), "provider-pending"); // retried from frame 401 + 6
    EXPECT_EQ(g_script.requests, 1);
    EXPECT_EQ(tick(407), "provider-pending");
    EXPECT_EQ(g_script.requests, 2);
    g_script.busy = 1;
    EXPECT_EQ(tick(500), "provider-pending");
    EXPECT_EQ(g_script.requests, 2); // busy: the signature waits
    g_script.busy = 0;
    g_script.accept = 1;
    EXPECT_EQ(tick(501), "provider-pending");
    EXPECT_EQ(g_script.requests, 3);
    EXPECT_EQ(triggers(), 1u);
}

TEST_F(Autocapture, FailedWriteIsRetried) {
    activate();
    ASSERT_TRUE(overlay_capture_set_path((dir / "missing" / "overlay_captures.json").c_str()));
    capture_at(200);
    int job = 0;
    uint32_t job_attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, &job, &job_attempts, nullptr, nullptr);
    EXPECT_EQ(job, 1);
    EXPECT_EQ(job_attempts, 1u);
    EXPECT_EQ(tick(206), "write-retry");
    EXPECT_EQ(write_state(), 0);
    EXPECT_EQ(tick(207), "write-retry"); // 201 + 6: the writer starts again
    EXPECT_NE(write_state(), 0);
    wait_writer();
    EXPECT_EQ(tick(208), "write-join");
    overlay_autocapture_get_gates(nullptr, nullptr, &job, &job_attempts, nullptr, nullptr);
    EXPECT_EQ(job_attempts, 2u);
    EXPECT_EQ(g_script.requests, 0);
}

TEST(AutocaptureRetry, Frames) {
    const std::pair<uint32_t, uint64_t> cases[] = {{1, 6}, {2, 12}, {9, 54}, {10, 60}, {50, 60}};
    for (const auto& [failures, frames] : cases)
        EXPECT_EQ(autocap_retry_frames(failures), frames);
}

} // namespace
