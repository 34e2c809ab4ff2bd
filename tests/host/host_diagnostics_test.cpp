// The host frame's optional readouts: the frame report and runtime performance switches, the
// benchmark window, the FPS readout's title handling and the stack profile.
#include "host/host_audio_step.h"
#include "host/host_diagnostics.h"
#include "host/host_fps_telemetry.h"
#include "host/host_frame_report.h"
#include "host/host_osd.h"
#include "host/host_runtime_perf.h"
#include "host_base/host_frame_count.h"
#include "host_base/host_session.h"
#include "mods/api/mod_host_enh.h"
#include "overlay_loader/overlay_capture.h"
#include "platform/platform_env.h"
#include "platform/platform_fiber.h"
#include "platform/platform_sdl3.h"
#include "psx/core/psx_memory.h"
#include "psx/spu/sdl_audio.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/host_rings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Null unsets the variable. The cached environment is dropped on every call, so the next read sees
// the change.
void set_env(const char* name, const char* value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
    platform_env_forget_cached();
}

struct Output {
    std::string out, err;
};

// Runs the callable with both streams captured. The callable must not start a capture of its own,
// since GoogleTest allows one capturer per stream at a time.
template <typename F> Output captured(F run) {
    CaptureStdout();
    CaptureStderr();
    run();
    Output o;
    o.out = GetCapturedStdout();
    o.err = GetCapturedStderr();
    return o;
}

// The value is read as a leading number, so " 40ms" counts as 40, while text without a number,
// zero and negative values leave the report off.
TEST(FrameReport, IntervalSwitch) {
    struct Case {
        const char* value;
        const char* line; // null: the report is off
    } const cases[] = {
        {nullptr, nullptr},
        {"0", nullptr},
        {"-5", nullptr},
        {"abc", nullptr},
        {"250", "fenwarp: frame report every 250 ms\n"},
        {" 40ms", "fenwarp: frame report every 40 ms\n"},
        // Past the int range the interval saturates instead of wrapping.
        {"99999999999", "fenwarp: frame report every 2147483647 ms\n"},
        {"-99999999999", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        set_env("PSX_FRAME_REPORT_MS", c.value);
        // The reset comes after the variable is set, so that the first tick reads the new value
        // rather than keep the previous case's interval.
        frame_report_reset();
        // The second tick shows that the announcement is printed once, not on every frame.
        const Output o = captured([] {
            frame_report_tick(1);
            frame_report_tick(2);
        });
        EXPECT_EQ(o.out, c.line != nullptr ? c.line : "");
    }
    set_env("PSX_FRAME_REPORT_MS", nullptr);
    frame_report_reset();
}

class RuntimePerfDiag : public ::testing::Test {
  protected:
    // Resetting after the variables are cleared leaves the diagnostics off for tests that follow.
    void TearDown() override {
        for (const char* name :
             {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW"})
            set_env(name, nullptr);
        runtime_perf_reset();
    }
    // Sets the three switches, then resets so that the tick for frame 1 parses them afresh. The
    // returned output is what that first tick announced; the diagnostics stay on afterwards for
    // the test to continue with.
    static Output first_tick(const char* on, const char* ms, const char* window) {
        set_env("PSX_RUNTIME_PERF_DIAG", on);
        set_env("PSX_RUNTIME_PERF_DIAG_MS", ms);
        set_env("PSX_BENCH_WINDOW", window);
        runtime_perf_reset();
        return captured([] { runtime_perf_diag_tick(1); });
    }
};

// A readable interval is limited to 250 to 600,000 ms, so 100 becomes 250 without a message. An
// unreadable or negative one falls back to 5000 ms and is named on stderr. While the main switch
// is off, the other two variables are not even mentioned.
TEST_F(RuntimePerfDiag, Switches) {
    struct Case {
        const char* on;
        const char* ms;
        const char* window;
        const char* out;
        const char* err;
    } const cases[] = {
        {nullptr, "100", "1:2", "", ""},
        {"", nullptr, nullptr, "", ""},
        {"0", nullptr, nullptr, "", ""},
        {"1", nullptr, nullptr, "fenwarp: runtime perf diagnostics enabled: interval=5000 ms\n",
         ""},
        {"yes", "100", nullptr, "fenwarp: runtime perf diagnostics enabled: interval=250 ms\n", ""},
        {"1", "9000000", nullptr, "fenwarp: runtime perf diagnostics enabled: interval=600000 ms\n",
         ""},
        {"1", "abc", nullptr, "fenwarp: runtime perf diagnostics enabled: interval=5000 ms\n",
         "fenwarp: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='abc'\n"},
        {"1", "-300", nullptr, "fenwarp: runtime perf diagnostics enabled: interval=5000 ms\n",
         "fenwarp: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='-300'\n"},
        {"1", nullptr, "10:40",
         "fenwarp: runtime perf diagnostics enabled: interval=5000 ms, bench=10:40\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on != nullptr ? c.on : "(unset)") + " " +
                     (c.ms != nullptr ? c.ms : "-") + " " + (c.window != nullptr ? c.window : "-"));
        const Output o = first_tick(c.on, c.ms, c.window);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
    // A bad window costs only the benchmark: the diagnostics still start with the default
    // interval, and the enabled line carries no bench part.
    for (const char* window : {"10:5", "0:5", "10:10", "10", "a:b", "10:40x", ":40"}) {
        SCOPED_TRACE(window);
        const Output o = first_tick("1", nullptr, window);
        EXPECT_EQ(o.err, std::string("fenwarp: ignoring invalid PSX_BENCH_WINDOW='") + window +
                             "' (expected start:end, start >= 1, end > start)\n");
        EXPECT_EQ(o.out, "fenwarp: runtime perf diagnostics enabled: interval=5000 ms\n");
        EXPECT_FALSE(g_runtime_perf.bench_armed);
    }
}

// The end frame is exclusive: the window 3:6 covers frames 3, 4 and 5 and reports frames=3. The
// loop runs on to frame 9 to show that the line is not printed again.
TEST_F(RuntimePerfDiag, BenchWindowPrintsOnce) {
    first_tick("1", nullptr, "3:6");
    const Output o = captured([] {
        for (uint64_t frame = 2; frame <= 9; ++frame) {
            runtime_perf_diag_tick(frame);
            host_perf_frame_end();
        }
    });
    EXPECT_EQ(o.out.rfind("[BENCH] window=3:6 frames=3 wall_ms=", 0), 0u) << o.out;
    // The first line starts at position 0, so a search from position 1 finds only a second one.
    EXPECT_EQ(o.out.find("[BENCH]", 1), std::string::npos);
    EXPECT_NE(o.out.find(" dirty_insns=+0 "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" capture_last_dispatch_delta=0\n"), std::string::npos) << o.out;
    EXPECT_TRUE(g_runtime_perf.bench_done);
    // Sections add to their accumulator only while the diagnostics are on.
    EXPECT_NE(runtime_perf_accumulator(&RuntimePerfTicks::pacer), nullptr);
    // The reset also forgets that the diagnostics were on, so the same request now gets null and a
    // section has nowhere to add its time.
    runtime_perf_reset();
    EXPECT_EQ(runtime_perf_accumulator(&RuntimePerfTicks::pacer), nullptr);
}

// Blocks the capture recorded during the window count as captured overlays.
TEST_F(RuntimePerfDiag, BenchWindowCountsCapturedOverlays) {
    // Blocks captured by earlier tests are cleared first, and this test's own are cleared at the
    // end, so the count depends only on the two transfers below.
    overlay_capture_reset_for_tests();
    overlay_capture_set_enabled(1);
    // Saved because the flag is shared by the whole process; it is put back before the output is
    // checked.
    const int32_t started = g_fntrace.g_fntrace_game_started;
    g_fntrace.g_fntrace_game_started = 1;
    first_tick("1", nullptr, "2:4");
    const Output o = captured([] {
        for (uint64_t frame = 2; frame <= 4; ++frame) {
            // The transfers come after the tick for frame 2 has opened the window and before the
            // tick for frame 4 closes it. Two different offsets give two blocks, hence
            // overlays=+2.
            if (frame == 3)
                for (const uint32_t offset : {0x10000u, 0x20000u})
                    overlay_capture_on_dma(offset, 0x800, ram);
            runtime_perf_diag_tick(frame);
        }
    });
    g_fntrace.g_fntrace_game_started = started;
    overlay_capture_reset_for_tests();
    EXPECT_NE(o.out.find(" capture_overlays=+2 "), std::string::npos) << o.out;
}

TEST_F(RuntimePerfDiag, CadenceLineEveryInterval) {
    first_tick("1", "250", nullptr); // the first interval only takes the baselines
    // This tick follows the first at once, well within the 250 ms interval, so nothing is due.
    const Output early = captured([] { runtime_perf_diag_tick(2); });
    EXPECT_EQ(early.out, "");
    // Slightly longer than the interval, so the next tick is certain to be due.
    SDL_Delay(260);
    const Output o = captured([] { runtime_perf_diag_tick(20); });
    EXPECT_EQ(o.out.rfind("fenwarp: runtime cadence: guest=", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(" Hz, spu="), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("; capture triggers=+0 overlays=+0 last_dispatch_delta=0\n"),
              std::string::npos)
        << o.out;
    // No XR session: no VR line.
    EXPECT_EQ(o.out.find("fenwarp: VR "), std::string::npos) << o.out;
}

// Kept at namespace scope so that the observer, a lambda without captures, can add to it.
std::vector<std::string> g_notices;

// Turning the readout off must bring back the title the window had before it was turned on, even
// when a session reset comes in between.
TEST(FpsReadout, ToggleRestoresTheCapturedTitle) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    g_host_session.sdl_window = SDL_CreateWindow("psxcore", 640, 480, 0);
    ASSERT_NE(g_host_session.sdl_window, nullptr);
    g_host_session.headless = false;
    set_env("PSX_FPS_TELEMETRY", nullptr);
    fps_telemetry_reset();
    g_notices.clear();
    host_osd_set_push_observer([](const char* text, int) { g_notices.push_back(text); });

    fps_telemetry_toggle(); // on: the first tick captures the title
    fps_telemetry_tick(10);
    // The test writes a decorated title itself. If the tick after the reset captured the title
    // again, it would take this text as the original, and the final comparison would fail.
    SDL_SetWindowTitle(g_host_session.sdl_window, "psxcore  [Game 60 fps 1.00x]");
    // A load restarts the clocks but keeps the captured title.
    fps_counters_session_reset();
    fps_telemetry_tick(11);
    SDL_SetWindowTitle(g_host_session.sdl_window, "psxcore  [Game 59 fps 0.99x]");
    fps_telemetry_toggle(); // off
    EXPECT_STREQ(SDL_GetWindowTitle(g_host_session.sdl_window), "psxcore");
    EXPECT_EQ(g_notices, (std::vector<std::string>{"FPS readout on", "FPS readout off"}));

    // The observer and the window belong to shared state, so both are taken down before the next
    // test runs.
    host_osd_set_push_observer(nullptr);
    fps_telemetry_reset();
    SDL_DestroyWindow(g_host_session.sdl_window);
    g_host_session.sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The line appears only with the sync diagnostics on, and then at most once a second: of the three
// ticks here, only the second prints.
TEST(AudioBufferLine, OncePerSecondWithTheSyncDiagnostics) {
    sdl_audio_startup(false, 0);
    ASSERT_NE(g_sdl_audio.sdl_audio_device, 0u);
    ASSERT_TRUE(s_drc_ready);
    CaptureStderr();
    audio_buffer_diagnostics_tick(); // the diagnostics are off
    psx_audio_sync_set_enabled(1);
    psx_audio_sync_set_diagnostics(1);
    audio_buffer_diagnostics_tick();
    audio_buffer_diagnostics_tick(); // within the second: nothing
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.rfind("audio-buffer time_ms=", 0), 0u) << err;
    EXPECT_EQ(err.find("audio-buffer", 1), std::string::npos) << err;
    // The configured target is read back from the audio code, so the test follows a changed
    // default; the active target is compared with a fixed 180.0.
    const std::string configured =
        " configured_target_ms=" + std::to_string(psx_audio_sync_target(0)) + " ";
    EXPECT_NE(err.find(configured + "active_target_ms=180.0 fill_ms="), std::string::npos) << err;
    EXPECT_NE(err.find(" bridge_initializations=1\n"), std::string::npos) << err;
    psx_audio_sync_set_diagnostics(0);
    psx_audio_sync_set_enabled(0);
    psx_sdl_audio_close();
    // The handle is zeroed after the close, so that code run later sees no device instead of a
    // closed one.
    g_sdl_audio.sdl_audio_device = 0;
    s_drc_ready = false;
}

// The text may be cut to 255 characters, which is enough for the checks here because they look at
// the current reading and the start of the sample list.
std::string stack_json() {
    char buf[256];
    stack_profile_json(buf, sizeof buf);
    return std::string(buf);
}

// Runs one diagnostics tick from inside the fiber, as frame 3, and sets the flag so that the test
// knows the body ran.
void tick_on_fiber(void* done) {
    s_frame_count = 3;
    host_frame_diagnostics_tick();
    *static_cast<bool*>(done) = true;
}

TEST(StackProfile, MainStackOnlyAndEvery128thFrame) {
    // A multiple of 128, so this tick records a sample besides updating the current reading; frame
    // 3 on the fiber updates only the reading.
    s_frame_count = 128;
    host_frame_diagnostics_tick();
    const std::string text = stack_json();
    EXPECT_EQ(text.rfind("{\"now\":{\"f\":128,\"kb\":", 0), 0u) << text;
    // The prefix check accepts any number of kilobytes, so this one rules out 0: on the main stack
    // the use has to be measurable.
    EXPECT_EQ(text.find("{\"now\":{\"f\":128,\"kb\":0}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"samples\":[{\"f\":128,"), std::string::npos) << text;

    // A frame run on a fiber's own stack is off the main stack: its use reads 0, not the
    // distance between the two stacks.
    bool done = false;
    PlatformFiber* fiber = platform_fiber_create(64 * 1024, tick_on_fiber, &done);
    ASSERT_NE(fiber, nullptr);
    platform_fiber_switch(fiber);
    ASSERT_TRUE(done);
    platform_fiber_delete(fiber);
    // Frame number 3 shows that the fiber's tick replaced the reading from frame 128, so the 0 is
    // a fresh result.
    EXPECT_EQ(stack_json().rfind("{\"now\":{\"f\":3,\"kb\":0}", 0), 0u) << stack_json();
    // The frame counter is shared with the other tests, so it goes back to 0.
    s_frame_count = 0;
}

} // namespace
