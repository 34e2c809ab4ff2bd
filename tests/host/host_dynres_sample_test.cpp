// Dynamic-resolution sampling against a fake renderer: what each frame measures, why a sample
// is held or suppressed, the step log and the status reply.
#include "dynres_recorder.h"
#include "gl_live_double.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host/host_dynres_sample.h"
#include "host/host_frame_report.h"
#include "host/host_resolution.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/gpu.h"
#include "psx/trace/debug_fntrace.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The top byte 03 is the GPU's GP1 display-enable command, where a set bit 0 turns the display
// off, so the two words differ in that bit alone.
constexpr uint32_t kDisplayOn = 0x03000000;
constexpr uint32_t kDisplayOff = 0x03000001;

int g_level = 4;
// Running totals, as a renderer would keep them: tests add to them and a sample looks at the
// growth since the one before.
GlHostLedger g_ledger{};

// The lambdas capture nothing, so they convert to plain function pointers, and that is why the
// level and the ledger they work on are globals.
const GlStubLive kFakeRenderer{
    [] { return 1; },
    [](int scale) { return scale; },
    [] { return 4; },
    [](int level) {
        g_level = level;
        return 1;
    },
    [](GlDynresStats* out) {
        out->level = g_level;
        out->alloc_scale = 4;
    },
    [](GlHostLedger* out) { *out = g_ledger; },
};

class DynresSampling : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_init();
        gpu_reset_state(1);
        gpu_write_gp1(kDisplayOn);
        g_host_session.gl_active = 1;
        g_host_resolution = HostResolution{};
        gl_stub_set_live(&kFakeRenderer);
        g_level = 4;
        g_ledger = GlHostLedger{};
        // One second is far longer than a test frame takes, so no frame counts as over its period
        // unless a test shortens it.
        g_host_cadence.frame_period_ms = 1000.0;
        g_host_turbo.presentation_fast_forward = 0;
        fntrace_restore_game_started(0);
        // Comes after the renderer double and gl_active are in place, as the sampling is expected
        // to be active straight after setup.
        dynres_setup();
        ASSERT_TRUE(g_dynres.active);
    }
    void TearDown() override {
        // The trace file must be closed before the state is overwritten, or its only pointer is
        // lost.
        if (g_dynres.trace != nullptr) std::fclose(g_dynres.trace);
        g_dynres = HostDynres{};
        gl_stub_set_live(nullptr);
        g_host_session.gl_active = 0;
        g_host_turbo.presentation_fast_forward = 0;
        fntrace_restore_game_started(0);
        unsetenv("PSX_DYNRES_TRACE");
    }
    // A baseline, then a sample in the game (the game-entry one), so the next sample has no
    // reason of its own.
    static void enter_game() {
        dynres_frame_sample();
        fntrace_restore_game_started(1);
        dynres_frame_sample();
        // Drops the hold made for the game entry, so a test counts only the holds it causes
        // itself.
        g_dynres_record.holds = 0;
    }
};

// A sample needs an earlier counter value to measure an interval from. The first call just stores
// one, and the second is the first to reach the controller.
TEST_F(DynresSampling, FirstSampleOnlyTakesTheBaseline) {
    dynres_frame_sample();
    EXPECT_EQ(g_dynres_record.samples, 0u);
    EXPECT_NE(g_dynres.prev_counter, 0u);
    dynres_frame_sample();
    EXPECT_EQ(g_dynres_record.samples, 1u);
}

TEST_F(DynresSampling, ReasonsHoldAndSuppress) {
    // A hold and a suppressed sample are separate outcomes: boot suppresses without a hold, a load
    // holds without suppressing, and fast-forward does both.
    struct Case {
        const char* name;
        void (*arrange)();
        const char* reason;
        double hold; // 0: the controller is not held
        int suppressed;
    } const cases[] = {
        {"boot", [] { fntrace_restore_game_started(0); }, "boot", 0.0, 1},
        {"fast-forward", [] { g_host_turbo.presentation_fast_forward = 1; }, "fast-forward", 1.0,
         1},
        {"display off", [] { gpu_write_gp1(kDisplayOff); }, "FMV or no display", 1.0, 1},
        {"load", [] { dynres_hold_after_load(); }, "savestate load", 2.0, 0},
        // A pending load hold outlasts a shorter reason of higher priority.
        {"load while fast",
         [] {
             // The reason and the length are chosen separately: fast-forward gives the reason and
             // its 1 second loses to the pending 2 seconds, so the hold is 2.
             dynres_hold_after_load();
             g_host_turbo.presentation_fast_forward = 1;
         },
         "fast-forward", 2.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new baseline, with the previous case's fast-forward and dark
        // display undone before the game is entered again.
        dynres_setup();
        g_host_turbo.presentation_fast_forward = 0;
        gpu_write_gp1(kDisplayOn);
        enter_game();
        c.arrange();
        dynres_frame_sample();
        EXPECT_STREQ(g_dynres.hold_reason, c.reason);
        EXPECT_EQ(g_dynres_record.holds, c.hold > 0.0 ? 1u : 0u);
        // Without a hold, the last recorded length would say nothing about this case.
        if (c.hold > 0.0) {
            EXPECT_DOUBLE_EQ(g_dynres_record.last_hold_s, c.hold);
        }
        EXPECT_EQ(g_dynres_record.last_sample.skip, c.suppressed);
        // The sample uses up a pending load hold, so it cannot be applied again on the next frame.
        EXPECT_EQ(g_dynres.pending_hold_s, 0.0);
    }
}

TEST_F(DynresSampling, GameEntryHoldsFiveSecondsOnce) {
    dynres_frame_sample();
    dynres_frame_sample();
    EXPECT_STREQ(g_dynres.hold_reason, "boot");
    fntrace_restore_game_started(1);
    dynres_frame_sample();
    EXPECT_STREQ(g_dynres.hold_reason, "game entry");
    EXPECT_DOUBLE_EQ(g_dynres_record.last_hold_s, 5.0);
    EXPECT_EQ(g_dynres_record.last_sample.skip, 0);
    // The hold belongs to the change from not started to started. A further sample with the game
    // still running must leave this count as it is.
    const uint64_t holds = g_dynres_record.holds;
    dynres_frame_sample();
    EXPECT_EQ(g_dynres_record.holds, holds);
}

TEST_F(DynresSampling, WindowResizeHoldsOneSecond) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    g_host_session.sdl_window = SDL_CreateWindow("dynres", 640, 480, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(g_host_session.sdl_window, nullptr);
    enter_game();
    // The same size twice gives no hold, so the one that follows can only come from the new size.
    dynres_frame_sample();
    EXPECT_EQ(g_dynres_record.holds, 0u);
    SDL_SetWindowSize(g_host_session.sdl_window, 800, 600);
    dynres_frame_sample();
    EXPECT_STREQ(g_dynres.hold_reason, "window resize");
    EXPECT_DOUBLE_EQ(g_dynres_record.last_hold_s, 1.0);
    EXPECT_EQ(g_dynres_record.last_sample.skip, 0);
    SDL_DestroyWindow(g_host_session.sdl_window);
    // The session must not keep a pointer to the destroyed window, as later samples read the
    // window size through it.
    g_host_session.sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DynresSampling, GuestTimeLeavesOutWaitsAndRendererWork) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t ms = freq / 1000;
    enter_game();
    // In the first case 1 + 2 + 4 ms of renderer work and 8 ms of pacer wait make 15 ms left out.
    // For the pairs, 8 ms over four pairs counts three quarters, 6 ms. The last two differ only in
    // the 3 ms of render passes: without them the 4 ms swap is not left out, with them 3 + 4 = 7
    // ms are.
    struct Case {
        const char* name;
        double period_ms;
        GlHostLedger add;
        uint64_t pacer;
        double expect_ms; // what the sample leaves out of the interval
    } const cases[] = {
        {"swap counted", 1000.0, {1 * ms, 2 * ms, 0, 4 * ms, 0, 1}, 8 * ms, 1 + 2 + 4 + 8},
        // Four pairs: the first overlaps the guest frame, three quarters of their time count.
        {"pairs", 1000.0, {0, 0, 8 * ms, 0, 4, 0}, 0, 6},
        // A frame far over its period without render passes waited in the swap.
        {"swap waited", 0.000001, {0, 0, 0, 4 * ms, 0, 1}, 0, 0},
        {"swap with passes", 0.000001, {0, 3 * ms, 0, 4 * ms, 0, 1}, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A period of a millionth of a millisecond makes any real frame far too long, without the
        // test having to sleep.
        g_host_cadence.frame_period_ms = c.period_ms;
        // The amounts are added and not assigned, so the totals never go backwards and each sample
        // sees just this case's share.
        g_ledger.interp_source_ticks += c.add.interp_source_ticks;
        g_ledger.render_pass_ticks += c.add.render_pass_ticks;
        g_ledger.pair_ticks += c.add.pair_ticks;
        g_ledger.swap_ticks += c.add.swap_ticks;
        g_ledger.pairs += c.add.pairs;
        g_ledger.swaps += c.add.swaps;
        g_frame_report_wait_ticks += c.pacer;
        dynres_frame_sample();
        const ::DynresSample s = g_dynres_record.last_sample;
        // The frame time comes from the real clock and varies from run to run, so the test
        // compares the difference, which does not.
        EXPECT_NEAR((s.frame_s - s.busy_s) * 1000.0, c.expect_ms, 1e-6);
        EXPECT_DOUBLE_EQ(s.period_s, c.period_ms / 1000.0);
    }
}

TEST_F(DynresSampling, StepsAreLoggedOnce) {
    fenwarp_test::TempDir dir("dynres");
    const std::string path = (dir / "trace.csv").string();
    // SetUp has already run the setup without a trace, so it has to run once more after the
    // variable is set.
    setenv("PSX_DYNRES_TRACE", path.c_str(), 1);
    dynres_setup();
    ASSERT_NE(g_dynres.trace, nullptr);
    dynres_frame_sample();
    EXPECT_EQ(psx_dynres_force(2), 2);
    EXPECT_EQ(g_level, 2);
    // The first sample after the forced step writes its line. The second finds the level unchanged
    // and adds nothing, which leaves the header and one row.
    dynres_frame_sample();
    dynres_frame_sample();
    // The file is read back through a second stream, which cannot see what is still in this one's
    // buffer.
    std::fflush(g_dynres.trace);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "t_s,level,load,late,vblank_hz,decision");
    // The load, late and vblank_hz columns are empty in a step row, hence the run of commas
    // between level 2 and the decision.
    EXPECT_NE(lines[1].find(",2,,,,step 4->2 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" ms interval "), std::string::npos) << lines[1];
    EXPECT_EQ(g_level, 2);
}

TEST_F(DynresSampling, StatusReplyInDirectMode) {
    enter_game();
    dynres_hold_after_load();
    dynres_frame_sample();
    char buf[2048];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    const std::string text(buf);
    EXPECT_EQ(n, static_cast<int>(text.size()));
    // A null buffer of size 0 gives the full length, so a caller can measure the reply first.
    EXPECT_EQ(psx_dynres_status_json(nullptr, 0), n);
    EXPECT_EQ(text.rfind("\"enabled\":1,\"requested\":", 0), 0u) << text;
    EXPECT_NE(
        text.find("\"ceiling\":4,\"floor\":1,\"level\":4,\"internal_lines\":960,\"forced\":0,"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"hold\":\"savestate load\",\"hold_s\":"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"mode\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 15), "\"up_blocked\":{}");
    // A short buffer is cut but the length still counts the whole text.
    char small[16];
    EXPECT_EQ(psx_dynres_status_json(small, sizeof small), n);
    // Of the 16 bytes, 15 hold text and the last holds the terminator.
    EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

} // namespace
