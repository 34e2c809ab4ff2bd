// The presentation setters for mods and the widescreen projection. This binary wraps the GTE's
// display-aspect setter and the widescreen engine's configuration at link time (--wrap) to see
// exactly which calls the projection makes, and the netplay, split-screen and display answers the
// projection reads, to set them.
#include "host/host_cadence.h"
#include "host/host_keymap.h"
#include "host/host_mod_present.h"
#include "host/host_rumble.h"
#include "host_base/host_session.h"
#include "psx/gpu/gpu.h"
#include "psx/trace/debug_fntrace.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
// With the linker's --wrap, calls to a wrapped symbol land in its __wrap_ function, and the
// __real_ name reaches the original definition. The C++ functions are named here in mangled form,
// so extern "C" must keep the compiler from mangling them again. The trailing iiiii stands for
// five int parameters: if a setter's signature changes, these names and the wrap options must
// change with it.
void __real__Z16gpu_ws_configureiiiii(int num, int den, int anchor, int hud, int mode);
void __real__Z22gte_set_display_aspectii(int w, int h);
}

namespace {

// Filled by the two wrapped setters and cleared by SetUp, and again inside a test wherever a fresh
// count is needed. The -1 and the zeros can't be mistaken for a call, since the modes checked are
// 0, 1 and 2 and no expected aspect holds a 0.
struct Seen {
    int configures = 0;
    int last_mode = -1;
    int gte_num = 0;
    int gte_den = 0;
};
Seen g_seen;

// What the wrapped queries answer.
struct Answers {
    int netplay = 0;
    int split = 0;
    // An enabled 320-pixel-wide display that lets a match's split count. The initialiser is
    // positional, so a field added in the middle of GpuDisplayInfo would shift these values.
    GpuDisplayInfo display{0, 0, 320, 240, 240, 0, 0, 0, 0, 0};
};
Answers g_answers;

} // namespace

extern "C" {
// Records the call and then passes it on, so the widescreen engine is still configured as it would
// be without the wrap.
void __wrap__Z16gpu_ws_configureiiiii(int num, int den, int anchor, int hud, int mode) {
    ++g_seen.configures;
    g_seen.last_mode = mode;
    __real__Z16gpu_ws_configureiiiii(num, den, anchor, hud, mode);
}
// The three queries never reach their real functions; the answer comes from g_answers alone, so no
// match or emulated display has to be set up.
int __wrap_psx_netplay_active() {
    return g_answers.netplay;
}
int __wrap__Z36gpu_last_frame_vertical_split_screenv() {
    return g_answers.split;
}
int __wrap__Z20gpu_get_display_infoP14GpuDisplayInfo(GpuDisplayInfo* out) {
    *out = g_answers.display;
    // Reports success every time, so the cases can vary what the display holds but not a failed
    // query.
    return 1;
}
// The width is kept as the numerator and the height as the denominator, in the order the cases
// list them.
void __wrap__Z22gte_set_display_aspectii(int w, int h) {
    g_seen.gte_num = w;
    g_seen.gte_den = h;
    __real__Z22gte_set_display_aspectii(w, h);
}
}

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// SetUp registers this address as the game's entry, and the projection tests pass the same one to
// fntrace_maybe_mark_game_started to make the game count as started.
constexpr uint32_t kGameEntry = 0x00010000;

// The setters write to process-wide structures, so each test starts from the same 4:3 state with
// no hold, no split viewport and vsync on. The pad, rumble and load request globals are not
// covered here: tests that change those put them right themselves.
class ModPresent : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = Seen{};
        g_host_session.video_aspect_num = 4;
        g_host_session.video_aspect_den = 3;
        g_host_session.ws_engaged = 0;
        // -1 matches none of the modes 0, 1 and 2, so the first refresh has to configure the
        // engine.
        g_host_session.ws_projection_mode = -1;
        g_host_session.ws_native_wide = 0;
        g_host_cadence.video_vsync = 1;
        g_host_hotkey_pads.direct_shortcut_allowed = 0;
        g_answers = Answers{};
        g_host_mod_present_choice.netplay_local_viewport = 0;
        g_host_mod_present_choice.netplay_local_viewport_projection = 0;
        fntrace_set_game_range(kGameEntry, 0);
    }
    // The last viewport case leaves both choices at 1, which would otherwise outlive this fixture.
    void TearDown() override {
        g_host_mod_present_choice.netplay_local_viewport = 0;
        g_host_mod_present_choice.netplay_local_viewport_projection = 0;
    }
};

// The rows share one session and run in order. 4:3 is accepted after 16:9 and followed only by
// rejected aspects, so finding 4:3 at the end shows that a rejection stores nothing.
TEST_F(ModPresent, FixedAspectIsValidated) {
    const struct {
        unsigned num, den;
        int result;
        const char* line;
    } cases[] = {
        {16, 9, 1, "fenwarp: mod selected fixed display aspect 16:9\n"},
        {4, 3, 1, "fenwarp: mod selected fixed display aspect 4:3\n"},
        {3, 4, 0, "fenwarp: mod rejected invalid display aspect 3:4\n"},
        {100, 9, 0, "fenwarp: mod rejected invalid display aspect 100:9\n"},
        {16, 0, 0, "fenwarp: mod rejected invalid display aspect 16:0\n"},
    };
    for (const auto& c : cases) {
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.result) << c.line;
        const std::string out = GetCapturedStdout();
        const std::string err = GetCapturedStderr();
        // An accepted aspect is announced on stdout and a rejected one on stderr; the other stream
        // must stay empty.
        EXPECT_EQ(c.result ? out : err, c.line);
        EXPECT_TRUE((c.result ? err : out).empty());
    }
    EXPECT_EQ(g_host_session.video_aspect_num, 4); // the last accepted one
    EXPECT_EQ(g_host_session.video_aspect_den, 3);
}

// 0:0 is accepted and turns the adaptive view on, but a zero on one side only, as in 0:9, is
// refused. With 21:9 the numerator is stored as the maximum.
TEST_F(ModPresent, AdaptiveAspectLimit) {
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);
    EXPECT_EQ(g_host_session.ws_adaptive_view, 1);
    CaptureStderr();
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 9), 0);
    EXPECT_EQ(GetCapturedStderr(), "fenwarp: mod rejected invalid adaptive display aspect 0:9\n");
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(21, 9), 1);
    EXPECT_EQ(g_host_session.ws_adaptive_max_num, 21);
}

TEST_F(ModPresent, NativeVblankRate) {
    // One capture spans both refusals, so the order of the two lines is checked too.
    CaptureStderr();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(1001), 0);
    EXPECT_EQ(GetCapturedStderr(), "fenwarp: mod rejected invalid native VBlank rate 59 FPS\n"
                                   "fenwarp: mod rejected invalid native VBlank rate 1001 FPS\n");
    // Checked before any rate is accepted, to show that a refused one has not already turned vsync
    // off.
    EXPECT_EQ(g_host_cadence.video_vsync, 1);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_EQ(g_host_cadence.video_vsync, 1); // the stock rate keeps vsync
    CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(120), 1);
    EXPECT_EQ(GetCapturedStdout(),
              "fenwarp: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n");
    EXPECT_EQ(g_host_cadence.video_vsync, 0);
    // 1000 / 120 is 8.3333 ms as printed, but the stored period must keep full double precision.
    EXPECT_DOUBLE_EQ(g_host_cadence.frame_period_ms, 1000.0 / 120);
}

// Slot n sets bit n of the mask: slot 1 gives 1 << 1 = 0x2. Slot 4 is the first past 0 to 3, and
// its refusal leaves the mask at 0.
TEST_F(ModPresent, DirectShortcutsOnlyForTheFourSlots) {
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(g_host_hotkey_pads.direct_shortcut_allowed, 0u);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(1), 1);
    EXPECT_EQ(g_host_hotkey_pads.direct_shortcut_allowed, 0x2u);
}

TEST_F(ModPresent, ControllerOverridePolicyAndRumbleTakeOnlyPlayerZero) {
    CaptureStderr();
    // Each refusal has a single cause: mode 1 with the wrong player, then player 0 with a mode one
    // past the accepted 2.
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: mod rejected controller-mode override (player 1, mode 1)\n"
              "fenwarp: mod rejected controller-mode override (player 0, mode 3)\n");
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 2), 1);
    EXPECT_EQ(g_host_pad_mode.mod_controller_mode_override[0], 2);
    // SetUp does not touch g_host_pad_mode, so the accepted override is taken back by hand before
    // another test can see it. The policy and the rumble below are reset for the same reason.
    g_host_pad_mode.mod_controller_mode_override[0] = -1;

    // A lambda without captures converts to the plain function pointer that PadPolicyCallback
    // needs; giving it a capture would stop this compiling.
    const PadPolicyCallback policy = [](const PadPolicyQuery*) { return 1u; };
    CaptureStderr();
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: mod rejected controller-presentation policy (player 0, initial mode 1)\n");
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 2, 1), 1);
    EXPECT_EQ(g_host_pad_mode.mod_controller_policy[0].initial_mode, 2);
    g_host_pad_mode.mod_controller_policy[0] = ModControllerPolicy{};

    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 100), 0);
    // An arbitrary count that lets the set_at check show the request is stamped with the current
    // VBlank.
    g_rumble_vblank = 77;
    // A strength of 300 is accepted and held at 255, the top of a byte, whereas player 1 above was
    // refused outright.
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    EXPECT_EQ(g_mod_rumble.large, 255);
    EXPECT_EQ(g_mod_rumble.active, 1);
    EXPECT_EQ(g_mod_rumble.set_at, 77u);
    g_mod_rumble = ModRumble{};
}

// Load acceleration, disc speed and bezel artwork are stored for the session start; rejected
// values leave the earlier request, and the next session start forgets them all.
TEST_F(ModPresent, LoadAndDiscRequestsAreValidatedAndLastOneSession) {
    // SetUp does not reset the load requests, so a session start brings them to -1, the value the
    // first row and the later refusals rely on.
    host_presentation_session_start();
    const struct {
        // The order of the rows matters, because the requests carry over from one to the next. The
        // second row stores divisor 0 and budget 32, and each refused row after it expects exactly
        // that pair to be still there.
        int divisor, budget, result, want_divisor, want_budget;
    } discs[] = {
        {8, 99, 1, 8, -1},   // divisor mode ignores the budget
        {0, 32, 1, 0, 32},   // instant mode
        {0, 0, 0, 0, 32},    // instant mode needs a budget
        {0, 257, 0, 0, 32},  // at most 256 sectors a frame
        {1025, 0, 0, 0, 32}, // at most 1024
        {-1, 5, 0, 0, 32},   // negative texts as the large unsigned they are
    };
    for (const auto& c : discs) {
        CaptureStderr();
        EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.result) << c.divisor;
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(host_mod_load_requests().disc_divisor, c.want_divisor) << c.divisor;
        EXPECT_EQ(host_mod_load_requests().disc_instant_budget, c.want_budget) << c.divisor;
        if (c.result == 0) {
            // The message prints both values as unsigned, so with a 32-bit int the divisor -1
            // reads 4294967295.
            EXPECT_EQ(err, "fenwarp: mod rejected disc speed (divisor " +
                               std::to_string(static_cast<unsigned>(c.divisor)) +
                               ", instant budget " +
                               std::to_string(static_cast<unsigned>(c.budget)) + ")\n");
        }
    }

    CaptureStderr();
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(4, 61), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "fenwarp: mod rejected load acceleration (multiplier 1025, release frames 0)\n"
              "fenwarp: mod rejected load acceleration (multiplier 4, release frames 61)\n");
    // No multiplier has been accepted since the session start, so both refusals must have left the
    // -1 in place.
    EXPECT_EQ(host_mod_load_requests().load_multiplier, -1);
    // 60 release frames is the largest accepted count, next to the 61 refused above.
    EXPECT_EQ(psx_mod_set_load_acceleration(0, 60), 1) << "0 is uncapped";
    EXPECT_EQ(host_mod_load_requests().load_multiplier, 0);
    EXPECT_EQ(host_mod_load_requests().load_release_frames, 60);

    // Starts from 0 so that both outcomes show: a refused path must leave the renderer alone, an
    // accepted one must raise it to 1.
    g_session_settings.renderer = 0;
    CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    // A null path gets the same answer and message as an empty one.
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    EXPECT_EQ(GetCapturedStderr(), "fenwarp: mod rejected empty bezel artwork path\n"
                                   "fenwarp: mod rejected empty bezel artwork path\n");
    EXPECT_EQ(g_session_settings.renderer, 0);
    CaptureStdout();
    EXPECT_EQ(psx_mod_set_bezel_artwork("frame.png"), 1);
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: mod selected bezel artwork frame.png\n");
    EXPECT_EQ(host_mod_load_requests().bezel_path, "frame.png");
    EXPECT_EQ(g_session_settings.renderer, 1) << "the artwork needs the OpenGL presentation";

    host_presentation_session_start();
    const HostModLoadRequests& r = host_mod_load_requests();
    // -1 stands for no request. It has to differ from 0, which is a real choice: uncapped for the
    // multiplier, instant mode for the divisor.
    EXPECT_EQ(r.load_multiplier, -1);
    EXPECT_EQ(r.load_release_frames, -1);
    EXPECT_EQ(r.disc_divisor, -1);
    EXPECT_EQ(r.disc_instant_budget, -1);
    EXPECT_TRUE(r.bezel_path.empty());
}

// Before the start a 16:9 session still gets 4:3 on the GTE, with ws_engaged marking the hold.
// After it, the session's own aspect goes through in mode 1.
TEST_F(ModPresent, TheProjectionHoldsAt43UntilTheGameStartsThenConfiguresOnce) {
    g_host_session.video_aspect_num = 16;
    g_host_session.video_aspect_den = 9;
    refresh_widescreen_projection();
    // The second refresh must find nothing to do, which is why the count below stays at 1.
    refresh_widescreen_projection();
    EXPECT_EQ(g_host_session.ws_engaged, 1);
    EXPECT_EQ(g_seen.gte_num, 4);
    EXPECT_EQ(g_seen.gte_den, 3);
    EXPECT_EQ(g_seen.configures, 1); // the hold's own 4:3 set-up
    EXPECT_EQ(g_seen.last_mode, 0);

    fntrace_maybe_mark_game_started(nullptr, kGameEntry);
    // An ASSERT, since with the game not started the hold would stay and every check below would
    // fail for that one reason.
    ASSERT_EQ(fntrace_is_game_started(), 1);
    g_host_session.ws_engaged = 0; // the host frame ends the hold once the game runs
    g_host_session.ws_projection_mode = -1;
    g_seen = Seen{};
    // Only the first of the three refreshes may configure the engine; the other two find the mode
    // already set.
    for (int i = 0; i < 3; ++i)
        refresh_widescreen_projection();
    EXPECT_EQ(g_seen.configures, 1);
    EXPECT_EQ(g_seen.last_mode, 1);
    EXPECT_EQ(g_seen.gte_num, 16);
    EXPECT_EQ(g_seen.gte_den, 9);

    // 4:3 is the plain projection.
    g_host_session.video_aspect_num = 4;
    g_host_session.video_aspect_den = 3;
    // ws_projection_mode is not reset this time: the change of aspect alone must take the engine
    // from mode 1 to mode 0.
    refresh_widescreen_projection();
    EXPECT_EQ(g_seen.last_mode, 0);
    EXPECT_EQ(g_seen.gte_num, 4);
}

// The game's split-screen local viewport decides the projection once the game runs: halves drawn
// through the projection always widen it, and a match's split screen gives each half twice the
// aspect's width; halves drawn native wide keep the GTE at 4:3 while a match shows the split.
TEST_F(ModPresent, TheLocalViewportDecidesTheProjection) {
    fntrace_maybe_mark_game_started(nullptr, kGameEntry);
    // Without a started game the 4:3 hold would decide every row instead of the viewport.
    ASSERT_EQ(fntrace_is_game_started(), 1);
    constexpr int kNativeWide = 2, kWidened = 1;
    // Each of these three spoils one field of the plain display. Their rows still answer that the
    // screen is split, yet the aspect must stay 16:9 and not double to 32:9.
    GpuDisplayInfo disabled = Answers{}.display;
    disabled.disabled = 1;
    GpuDisplayInfo depth24 = Answers{}.display;
    depth24.depth24 = 1;
    GpuDisplayInfo narrow = Answers{}.display;
    narrow.width = 1;
    const struct {
        const char* name;
        // With native halves, a match decides by the split alone: split gives native wide even
        // with native_wide 0, no split gives widened even with native_wide 1. Outside a match
        // native_wide decides.
        int viewport, projection, native_wide, netplay, split;
        GpuDisplayInfo display;
        // Doubling applies to the numerator, and the result is reduced: 16:9 becomes 32:9, while
        // 21:9 becomes 42:9 and, divided by 3, 14:3. It takes projection halves, a match, a split
        // and a usable display together.
        int num, den;
        int mode, gte_num, gte_den;
    } cases[] = {
        {"no viewport", 0, 0, 0, 1, 1, Answers{}.display, 16, 9, kWidened, 16, 9},
        {"no viewport, native wide", 0, 0, 1, 1, 1, Answers{}.display, 16, 9, kNativeWide, 4, 3},
        {"projection halves outside a match", 1, 1, 1, 0, 1, Answers{}.display, 16, 9, kWidened, 16,
         9},
        {"projection halves, match split", 1, 1, 1, 1, 1, Answers{}.display, 16, 9, kWidened, 32,
         9},
        {"projection halves, match split, reduced", 1, 1, 0, 1, 1, Answers{}.display, 21, 9,
         kWidened, 14, 3},
        {"projection halves, match without split", 1, 1, 0, 1, 0, Answers{}.display, 16, 9,
         kWidened, 16, 9},
        {"projection halves, display off", 1, 1, 0, 1, 1, disabled, 16, 9, kWidened, 16, 9},
        {"projection halves, 24-bit display", 1, 1, 0, 1, 1, depth24, 16, 9, kWidened, 16, 9},
        {"projection halves, 1-pixel display", 1, 1, 0, 1, 1, narrow, 16, 9, kWidened, 16, 9},
        {"native halves, match split", 1, 0, 0, 1, 1, Answers{}.display, 16, 9, kNativeWide, 4, 3},
        {"native halves, match without split", 1, 0, 1, 1, 0, Answers{}.display, 16, 9, kWidened,
         16, 9},
        {"native halves outside a match", 1, 0, 1, 0, 1, Answers{}.display, 16, 9, kNativeWide, 4,
         3},
        {"native halves outside a match, not native", 1, 0, 0, 0, 1, Answers{}.display, 16, 9,
         kWidened, 16, 9},
        {"4:3 with projection halves", 1, 1, 0, 1, 1, Answers{}.display, 4, 3, 0, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_host_mod_present_choice.netplay_local_viewport = c.viewport;
        g_host_mod_present_choice.netplay_local_viewport_projection = c.projection;
        g_host_session.ws_native_wide = c.native_wide;
        g_answers.netplay = c.netplay;
        g_answers.split = c.split;
        g_answers.display = c.display;
        g_host_session.video_aspect_num = c.num;
        g_host_session.video_aspect_den = c.den;
        g_host_session.ws_engaged = 0;
        // Many neighbouring rows end in the same mode. Without forgetting it here the refresh
        // could skip the configuration, and the count of 1 would fail.
        g_host_session.ws_projection_mode = -1;
        g_seen = Seen{};
        refresh_widescreen_projection();
        EXPECT_EQ(g_seen.configures, 1);
        EXPECT_EQ(g_seen.last_mode, c.mode);
        EXPECT_EQ(g_host_session.ws_projection_mode, c.mode);
        EXPECT_EQ(g_seen.gte_num, c.gte_num);
        EXPECT_EQ(g_seen.gte_den, c.gte_den);
    }
}

} // namespace
