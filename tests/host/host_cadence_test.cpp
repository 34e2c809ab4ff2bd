// Present cadence decisions, the display probe on SDL's dummy video driver, and the fast-forward
// and turbo decimations.
#include "host/host_cadence.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "platform/platform_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The cadence inputs one case sets, in the order the brace initialisers rely on: {1, 75.0, ntsc,
// ntsc, 0, 0} is vsync on, a 75 Hz panel, guest and pacing periods both NTSC, no interpolation and
// vsync not disabled.
struct CadenceGlobals {
    int vsync;
    double host_hz;
    double guest_period;
    double period;
    int interpolation;
    int vsync_disabled;
};

// Writes every field of the struct, so a case in a table never inherits a value from the case
// before it.
void apply(const CadenceGlobals& g) {
    g_host_cadence.video_vsync = g.vsync;
    g_host_cadence.host_refresh_hz = g.host_hz;
    g_host_cadence.guest_frame_period_ms = g.guest_period;
    g_host_cadence.frame_period_ms = g.period;
    g_host_cadence.frame_interpolation = g.interpolation;
    g_host_cadence.present_vsync_disabled = g.vsync_disabled;
}

class Cadence : public testing::Test {
  protected:
    // The cadence globals and the environment outlive a test, so both go back to a fixed state
    // here. The cached environment is dropped after the variables are unset; a value cached during
    // the test could otherwise reach the next one.
    void TearDown() override {
        apply({1, 0.0, kNtscFramePeriodMs, kNtscFramePeriodMs, 0, 0});
        unsetenv("PSX_HOST_REFRESH_HZ");
        unsetenv("PSX_FAST_FORWARD_SPEED");
        platform_env_forget_cached();
        g_host_turbo.fast_forward_preference = 4.0;
    }
};

// A synchronized swap and vsync owning the clock are separate answers. On a 75 Hz panel the swap
// interval is 1, yet the wall-clock pacer keeps time, because the pacing period is not the
// panel's. At 50 Hz the interval drops to 0, since waiting 20 ms for each swap would hold back a
// 16.6834 ms frame.
TEST_F(Cadence, SwapIntervalAndVsyncOwnership) {
    struct Case {
        const char* name;
        CadenceGlobals g;
        int swap;
        int vsync_owns;
        const char* log;
    };
    // at60 is the pacing period once it has been matched to a 60 Hz panel, 16.6667 ms against the
    // guest's 16.6834 ms.
    const double ntsc = kNtscFramePeriodMs, at60 = 1000.0 / 60.0;
    const Case cases[] = {
        {"60_hz_panel",
         {1, 60.0, ntsc, at60, 0, 0},
         1,
         1,
         "fenwarp: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 "
         "ms/frame)\n"},
        {"75_hz_panel",
         {1, 75.0, ntsc, ntsc, 0, 0},
         1,
         0,
         "fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame); synchronized swaps on 75 "
         "Hz panel\n"},
        {"adaptive_on_60", {-1, 60.0, ntsc, at60, 0, 0}, -1, 1, nullptr},
        {"variable_refresh", {2, 60.0, ntsc, at60, 0, 0}, 0, 0, nullptr},
        {"vsync_off",
         {0, 60.0, ntsc, at60, 0, 0},
         0,
         0,
         "fenwarp: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
        {"slow_panel",
         {1, 50.0, ntsc, ntsc, 0, 0},
         0,
         0,
         "fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz "
         "panel\n"},
        {"unknown_panel",
         {1, 0.0, ntsc, ntsc, 0, 0},
         0,
         0,
         "fenwarp: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host "
         "refresh unknown)\n"},
        {"interpolating", {1, 60.0, ntsc, at60, 1, 0}, 0, 0, nullptr},
        {"slow_presents", {1, 60.0, ntsc, at60, 0, 1}, 0, 0, nullptr},
        {"uncapped",
         {1, 60.0, ntsc, 0.0, 0, 0},
         0,
         0,
         "fenwarp: present cadence: uncapped (no pacer, no vsync)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.g);
        EXPECT_EQ(present_effective_swap_interval(), c.swap);
        EXPECT_EQ(present_vsync_owns_cadence(), c.vsync_owns);
        EXPECT_EQ(psx_present_vsync_owns_cadence(), c.vsync_owns);
        // Wall pacing depends on the period alone. It stays on where vsync owns the cadence, as
        // the cap named in that log line, and only the uncapped case with period 0 turns it off.
        EXPECT_EQ(present_should_wall_pace(), c.g.period > 0 ? 1 : 0);
        if (c.log == nullptr) continue;
        testing::internal::CaptureStdout();
        log_present_cadence();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    }
}

// Guest and pacer rates are given different values here, 59.94 and 60 Hz, so a mix-up of the two
// periods shows in the text.
TEST_F(Cadence, TheTimingFragmentForTheDebugServer) {
    apply({1, 60.0, kNtscFramePeriodMs, 1000.0 / 60.0, 0, 0});
    char buf[2048];
    const int n = psx_display_timing_json(buf, sizeof buf);
    const std::string text = buf;
    EXPECT_EQ(n, static_cast<int>(text.size()));
    // Searching backwards from position 0 can match only at the very start, so this compares a
    // prefix and leaves the later fields open.
    EXPECT_EQ(
        text.rfind("\"pal\":0,\"guest_hz\":59.940000,\"pacer_hz\":60.000000,\"host_hz\":60.000,"
                   "\"vsync_requested\":1,\"swap_requested\":1,\"vsync_owns_clock\":1,",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("\"fast_forward_target\":4.0,\"fast_forward_toggle_mode\":0,\"swaps\":{"
                        "\"measured\":0,\"gap_ms\":[0,"),
              std::string::npos)
        << text;
    char small[16];
    // A short buffer still returns the full length, as snprintf does, and holds the first 15
    // characters and a terminator. A caller can therefore detect truncation by comparing the
    // result with its buffer size.
    EXPECT_EQ(psx_display_timing_json(small, sizeof small), n);
    EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

// 60 Hz is about 0.1% from the NTSC rate and is adopted; 75 Hz is about 25% off and 60 Hz against
// PAL 20% off, so both keep the guest's own period.
TEST_F(Cadence, TheDisplayProbeMatchesThePanelWithinTwoPercent) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    g_host_session.sdl_window = SDL_CreateWindow("cadence", 64, 64, 0);
    ASSERT_NE(g_host_session.sdl_window, nullptr);
    struct Case {
        const char* refresh; // PSX_HOST_REFRESH_HZ, null unset (the dummy driver reports 0)
        double guest_period;
        double paced_period;
        const char* line;
    };
    const Case cases[] = {
        {"60", kNtscFramePeriodMs, 1000.0 / 60.0,
         "fenwarp: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"},
        {"75", kNtscFramePeriodMs, kNtscFramePeriodMs,
         "fenwarp: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
        {"60", kPalFramePeriodMs, kPalFramePeriodMs,
         "fenwarp: host panel 60.0 Hz does not match guest cadence; keeping 50.00 Hz pacing\n"},
        {"nonsense", kNtscFramePeriodMs, kNtscFramePeriodMs,
         "fenwarp: host refresh unknown; keeping 59.94 Hz pacing\n"},
        {nullptr, kNtscFramePeriodMs, kNtscFramePeriodMs,
         "fenwarp: host refresh unknown; keeping 59.94 Hz pacing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refresh ? c.refresh : "unset");
        if (c.refresh)
            setenv("PSX_HOST_REFRESH_HZ", c.refresh, 1);
        else
            unsetenv("PSX_HOST_REFRESH_HZ");
        // The variable changes with each case, so the cached value has to go before the probe
        // reads it.
        platform_env_forget_cached();
        g_host_cadence.guest_frame_period_ms = c.guest_period;
        testing::internal::CaptureStdout();
        // With 1, 1 the probe runs and logs even though the previous case probed a moment ago; the
        // 0, 0 call further down is the one held back by the one-second limit.
        refresh_host_display_cadence(1, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // The loop never resets this period, so the 75 Hz case also shows that the 16.6667 ms left
        // by the first case is replaced.
        EXPECT_DOUBLE_EQ(g_host_cadence.frame_period_ms, c.paced_period);
        // Within a second, and with nothing changed, the display is not probed again.
        testing::internal::CaptureStdout();
        refresh_host_display_cadence(0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    SDL_DestroyWindow(g_host_session.sdl_window);
    // Cleared along with the window, so that no later test in the process finds a dangling pointer
    // in the session.
    g_host_session.sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Cadence, FastForwardSpeedFromTheEnvironmentAndThePreference) {
    struct Case {
        const char* env;
        double preference;
        double speed;
    };
    // A valid environment value wins and is rounded to a tenth: 2.25 gives 2.3. Both 0 and max, in
    // either case, give -1. Values such as 17, 0.5, 2x or an empty string are ignored in favour of
    // the preference, which is itself limited to 1 to 5 (0.5 gives 1, 9 gives 5), with NAN
    // becoming 4.
    const Case cases[] = {
        {"2.25", 4.0, 2.3},   {"0", 4.0, -1.0},    {"max", 4.0, -1.0},  {"MAX", 4.0, -1.0},
        {"16", 4.0, 16.0},    {"17", 4.0, 4.0},    {"0.5", 3.0, 3.0},   {"2x", 4.0, 4.0},
        {"", 2.0, 2.0},       {nullptr, 0.5, 1.0}, {nullptr, 9.0, 5.0}, {nullptr, NAN, 4.0},
        {nullptr, 2.26, 2.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "unset") + " / " + std::to_string(c.preference));
        if (c.env)
            setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        platform_env_forget_cached();
        g_host_turbo.fast_forward_preference = c.preference;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.speed);
    }
}

// Which of `frames` decimated frames are presented (no pacing: the period is 0).
std::string presented(bool (*decimate)(bool, bool*), bool on, int frames) {
    std::string out;
    for (int i = 0; i < frames; ++i) {
        // Starts as true so that the check below proves the decimator wrote false itself.
        bool paced = true;
        // A decimator returns true for a frame to be dropped, so a dot is a dropped frame and P a
        // presented one.
        out += decimate(on, &paced) ? '.' : 'P';
        EXPECT_FALSE(paced);
    }
    return out;
}

TEST_F(Cadence, DecimationsPresentEveryNthFrame) {
    // A zero period keeps the decimators from waiting, so the test runs without real-time pacing.
    g_host_cadence.frame_period_ms = 0;
    g_host_turbo.manual_turbo_latched = 1; // no unlocked notice
    struct Case {
        const char* env;
        const char* pattern;
    };
    // A fractional speed rounds up to a whole step: 2.25 becomes 2.3 and presents every third
    // frame. max presents every fourth, and 1 presents them all.
    for (const Case c :
         {Case{"2.25", "..P..P..P"}, Case{"max", "...P...P."}, Case{"1", "PPPPPPPPP"}}) {
        SCOPED_TRACE(c.env);
        setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        platform_env_forget_cached();
        // Without this restart a partial count would shift the next pattern: nine frames at max
        // end one dropped frame into a new group of four.
        presented(fast_forward_decimate, false, 1); // off: the counters restart
        EXPECT_EQ(presented(fast_forward_decimate, true, 9), c.pattern);
    }
    presented(fast_forward_decimate, false, 1);
    g_host_turbo.manual_turbo_latched = 0;

    turbo_reset_present_counters();
    const std::string turbo = presented(turbo_decimate, true, 60);
    // One frame in thirty is shown, at the end of its group: the 30th and the 60th.
    EXPECT_EQ(turbo, std::string(29, '.') + "P" + std::string(29, '.') + "P");
    EXPECT_EQ(presented(turbo_decimate, false, 3), "PPP");
    EXPECT_FALSE(fmv_skip_decimate(false));
    int shown = 0;
    // Only the number shown in thirty frames is checked, not which of them it is.
    for (int i = 0; i < 30; ++i)
        shown += fmv_skip_decimate(true) ? 0 : 1;
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(netplay_fmv_decimate(true)); // no netplay in this build
}

} // namespace
