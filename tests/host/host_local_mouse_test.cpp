// The local mouse policy with test callbacks and explicit clocks: capture on a timely click
// under the conditions, the release rules (Escape, stale frames, bad samples, out-of-time
// events), hold events, suspension in persistent mode, and the consumed clicks.
#include "host/host_keybinds.h"
#include "host/host_local_mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using psx::LocalMouseHost;
using psx::LocalMousePolicy;

// Times given to the policy are in nanoseconds, so this is one millisecond. The tests pass both
// the event's time and the current time, and check the order of what follows in s_rec.log:
// bracketed lines come from the host callbacks, bare ones are events sent to the mod. The
// LocalMouse cases drive a policy object of their own, while the LocalMouseHostGlue cases go
// through the process-wide functions and so begin by clearing what an earlier case may have left.
constexpr uint64_t kMs = 1'000'000;

// One shared object, because the mod's callbacks are plain functions with no context pointer. The
// log collects what was called; the other fields set what the callbacks answer, and a test may
// change them at any moment.
struct Recorder {
    std::vector<std::string> log;
    bool capture_ok = true;
    uint32_t sample_x = 40;
    uint32_t sample_size = 16;
    int allowed = 1;
} s_rec;

void on_event(const LocalMouseEvent* e) {
    // Indexed by the event's kind, so the order here must match the kind constants.
    static const char* const kNames[] = {"reset", "capture", "motion", "hold", "unhold", "wheel"};
    std::string line = kNames[e->kind];
    // Only these two kinds log their deltas, and the casts drop any fraction.
    if (e->kind == kMouseEventMotion || e->kind == kMouseEventWheel)
        line += " " + std::to_string(static_cast<int>(e->dx)) + "," +
                std::to_string(static_cast<int>(e->dy));
    s_rec.log.push_back(line);
}

void on_sample(uint64_t, LocalMouseSample* s) {
    s->size = s_rec.sample_size;
    s->active = 1;
    s->x = s_rec.sample_x;
    s->y = 50;
}

// The first field is the struct size, which install compares with 32. The lambda reads
// s_rec.allowed on each call, so a test can withdraw permission after the capture has begun.
const PSXModMousePolicy kPolicy{32, 1, [](uint32_t) { return s_rec.allowed; }, on_event, on_sample};

class LocalMouse : public ::testing::Test {
  protected:
    void SetUp() override {
        s_rec = Recorder{};
        psx::LocalMouseCallbacks cb;
        cb.capture = [](void*, bool on) {
            s_rec.log.push_back(on ? "[on]" : "[off]");
            // Only switching the capture on can fail; switching it off is always reported as done.
            return !on || s_rec.capture_ok;
        };
        cb.suppress = [](void*, int c) {
            s_rec.log.push_back("[suppress " + std::to_string(c) + "]");
        };
        cb.notice = [](void*, const char* t) { s_rec.log.push_back(std::string("[notice] ") + t); };
        policy = std::make_unique<LocalMousePolicy>(cb);
        ASSERT_TRUE(policy->install(&kPolicy));
        // The conditions under which a click may capture; a test spoils one of them and passes the
        // struct to update again.
        host.live = host.focused = host.pad_live = host.analog = 1;
        // One second rather than zero, so that a test can subtract 251 ms without wrapping the
        // unsigned time.
        now = 1000 * kMs;
        // The first update hands over the conditions and a first frame time. Whatever it logs is
        // dropped, so each test sees only its own lines.
        policy->update(now, host);
        s_rec.log.clear();
    }
    // Answers whether the policy consumed the click. The event's own time may differ from the
    // current time, which is how stale and future clicks are made.
    bool click(uint64_t at, bool down) {
        return policy->control(at, now, psx::kMouseLeft, down, false);
    }
    // Leaves the left button down as far as the policy knows, so a test that captures twice must
    // send the release in between. A failed ASSERT leaves only this helper, not the calling test.
    void capture() {
        ASSERT_TRUE(click(now, true));
        ASSERT_TRUE(policy->captured());
        s_rec.log.clear();
    }
    std::unique_ptr<LocalMousePolicy> policy;
    LocalMouseHost host;
    uint64_t now = 0;
};

TEST_F(LocalMouse, ATimelyClickCapturesAndIsConsumedBothWays) {
    EXPECT_TRUE(click(now, true));
    EXPECT_TRUE(policy->captured());
    // The button is suppressed before the pointer is captured, and the mod hears of the capture
    // last, once it has succeeded.
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"[suppress 1]", "[on]", "capture"}));
    s_rec.log.clear();
    EXPECT_TRUE(click(now + kMs, false)); // the press began the capture: its release too
    EXPECT_FALSE(policy->captured());     // not persistent: the release ends it
    // The pointer is let go before the mod gets its reset.
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"[off]", "reset"}));
}

TEST_F(LocalMouse, AClickWhileStartIsHeldDoesNotCapture) {
    host.start_held = 1;
    // The changed condition reaches the policy through update, not by setting the field.
    policy->update(now, host);
    EXPECT_FALSE(click(now, true));
    EXPECT_FALSE(policy->captured());
}

TEST_F(LocalMouse, AStaleOrFutureClickReleasesInsteadOfCapturing) {
    EXPECT_FALSE(click(now - 251 * kMs, true));
    EXPECT_FALSE(policy->captured());
    // Lets the button up, so that the next click is a new press and is refused for its time alone.
    click(now, false);
    EXPECT_FALSE(click(now + kMs, true)); // in the future
    EXPECT_FALSE(policy->captured());
}

TEST_F(LocalMouse, AFailedCaptureShowsItsNoticeOncePerRun) {
    s_rec.capture_ok = false;
    // The click is consumed even though the capture fails.
    EXPECT_TRUE(click(now, true));
    click(now, false);
    EXPECT_TRUE(click(now, true));
    EXPECT_FALSE(policy->captured());
    int notices = 0;
    // Each comparison adds 0 or 1. Two failed attempts must give one notice.
    for (const std::string& l : s_rec.log)
        notices += l == "[notice] Mouse capture failed; native controls remain active";
    EXPECT_EQ(notices, 1);
}

TEST_F(LocalMouse, ASampleOutOfRangeReleasesAndAGoodOneSetsTheRightStick) {
    capture();
    uint8_t rx = 128, ry = 128;
    policy->sample(now, &rx, &ry);
    EXPECT_EQ(rx, 40);
    EXPECT_EQ(ry, 50);
    // 300 does not fit a stick byte and would be cut to 44. The sticks are centred again first, so
    // a value still at 128 shows that nothing of the bad sample was written.
    s_rec.sample_x = 300;
    rx = ry = 128;
    policy->sample(now, &rx, &ry);
    EXPECT_FALSE(policy->captured());
    EXPECT_EQ(rx, 128);
}

TEST_F(LocalMouse, AFrameMoreThan250msLateReleasesOrSuspends) {
    capture();
    // The last update was at now, so this frame comes 251 ms after it.
    policy->update(now + 251 * kMs, host);
    EXPECT_FALSE(policy->captured());

    now += 251 * kMs;
    // A second update at the same time leaves no gap behind it, so the next capture starts from a
    // current frame.
    policy->update(now, host);
    click(now, false); // the button that began the first capture goes up
    // With both settings on, a late frame suspends the capture instead of ending it.
    ASSERT_TRUE(policy->persistent_capture(1));
    ASSERT_TRUE(policy->capture_across_transitions(1));
    capture();
    now += 300 * kMs;
    policy->update(now, host);
    EXPECT_TRUE(policy->captured()); // suspended, still captured
    // The mod is told to reset, but no [off] is logged: the pointer stays captured.
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"reset"}));
    policy->motion(now - kMs, now, 5, 5); // older than the suspension's floor: ignored
    now += 16 * kMs;
    // A frame only 16 ms after the last one is timely again, and motion reaches the mod from here
    // on.
    policy->update(now, host); // resumes
    policy->motion(now, now, 5, 5);
    EXPECT_EQ(s_rec.log.back(), "motion 5,5");
}

TEST_F(LocalMouse, EscapeReleasesAndIsSuppressed) {
    capture();
    EXPECT_TRUE(policy->control(now, now, psx::kMouseEscape, true, false));
    EXPECT_FALSE(policy->captured());
    // The suppression is logged first, before the lines of the release.
    EXPECT_EQ(s_rec.log.front(), "[suppress 6]");
    // Without a capture Escape is not consumed and stays available to the rest of the program.
    EXPECT_FALSE(policy->control(now, now, psx::kMouseEscape, true, false)); // not captured
}

TEST_F(LocalMouse, MotionAndWheelAreValidatedBeforeTheyReachTheMod) {
    capture();
    // A motion of zero is dropped without an event and without ending the capture.
    policy->motion(now, now, 0, 0);
    EXPECT_TRUE(s_rec.log.empty());
    policy->motion(now, now, 3, -4);
    EXPECT_TRUE(policy->wheel(now, now, 0, -1));
    EXPECT_FALSE(policy->wheel(now, now, 0, 0));
    EXPECT_FALSE(policy->wheel(now, now, 2e6, 0));
    // Two lines and no more: the refused wheel turns sent nothing and did not release either,
    // which would have logged [off] and reset.
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"motion 3,-4", "wheel 0,-1"}));
    // A value that is not a number ends the capture, unlike a zero motion.
    policy->motion(now, now, NAN, 1);
    EXPECT_FALSE(policy->captured());
}

TEST_F(LocalMouse, AnEventOlderThanTheLastAcceptedReleases) {
    capture();
    policy->motion(now, now, 1, 1);
    // Only 1 ms old, but earlier than the motion accepted just before: event times may not run
    // backwards.
    policy->motion(now - kMs, now, 1, 1);
    EXPECT_FALSE(policy->captured());
}

TEST_F(LocalMouse, TheHoldControlSendsHoldEventsUnlessBoundToPlayerOne) {
    capture();
    // The hold control is reported to the mod but not consumed.
    EXPECT_FALSE(policy->control(now, now, psx::kMouseRight, true, false));
    EXPECT_FALSE(policy->control(now, now, psx::kMouseRight, false, false));
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"hold", "unhold"}));
    s_rec.log.clear();
    host.hold_bound = 1;
    // Two updates with the control bound give one notice, and the press after them sends no hold
    // event.
    policy->update(now, host);
    policy->update(now, host);
    policy->control(now, now, psx::kMouseRight, true, false);
    EXPECT_EQ(s_rec.log, (std::vector<std::string>{"[notice] Mouse hold disabled: control is "
                                                   "bound to P1"}));
}

TEST_F(LocalMouse, ARefusingPolicyReleases) {
    capture();
    s_rec.allowed = 0;
    // Permission is asked again while captured, not only at the click.
    policy->update(now, host);
    EXPECT_FALSE(policy->captured());
}

TEST(LocalMouseInstall, BadRegistrationsAreRejectedWithTheLine) {
    LocalMousePolicy policy{psx::LocalMouseCallbacks{}};
    // Each registration has one fault: this one a wrong size, the next a missing sample callback.
    const PSXModMousePolicy small{16, 0, kPolicy.allowed, kPolicy.event, kPolicy.sample};
    const PSXModMousePolicy no_sample{32, 0, kPolicy.allowed, kPolicy.event, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(policy.install(nullptr));
    EXPECT_FALSE(policy.install(&small));
    EXPECT_FALSE(policy.install(&no_sample));
    EXPECT_TRUE(policy.install(&kPolicy));
    EXPECT_FALSE(policy.install(&kPolicy));
    // All four refusals share one text and differ only in the size, which is 0 for a null policy.
    // The last line comes from installing a second time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: local mouse policy rejected (null/invalid, struct_size 0 expected 32, or "
              "one is already registered)\n"
              "fenwarp: local mouse policy rejected (null/invalid, struct_size 16 expected 32, or "
              "one is already registered)\n"
              "fenwarp: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or "
              "one is already registered)\n"
              "fenwarp: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or "
              "one is already registered)\n");
    // A policy is installed here, so it is the value 2 that is refused. After the clear below,
    // even 1 is refused.
    EXPECT_FALSE(policy.persistent_capture(2));
    policy.clear();
    EXPECT_FALSE(policy.installed());
    EXPECT_FALSE(policy.persistent_capture(1));
}

TEST(LocalMouseHostGlue, WithoutAPolicySuppressedControlsAreConsumedUntilReleased) {
    psx_local_mouse_clear();
    ASSERT_EQ(psx_keybinds_suppress_control(1, kControlMouseLeft), 1);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    EXPECT_TRUE(psx_local_mouse_event(&e));
    e.type = SDL_MOUSEBUTTONUP;
    EXPECT_TRUE(psx_local_mouse_event(&e)); // the release clears it
    e.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_FALSE(psx_local_mouse_event(&e));
    EXPECT_FALSE(psx_local_mouse_event(nullptr));
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0);
}

TEST(LocalMouseHostGlue, InstallAndClearThroughTheModCalls) {
    psx_local_mouse_clear();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
    EXPECT_EQ(psx_local_mouse_installed(), 1);
    EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(1), 1);
    uint8_t rx = 128, ry = 128;
    // The sample callback is not used without a capture, so the stick stays centred.
    psx_local_mouse_pad(1, 1, 0xFFFF, &rx, &ry); // no window: never captured
    EXPECT_EQ(rx, 128);
    psx_local_mouse_clear();
    EXPECT_EQ(psx_local_mouse_installed(), 0);
}

// Through the program's event glue in a focused window: a click captures, and a wheel turn reaches
// the mod with SDL's sign, negated when SDL reports the wheel as flipped. Only a real window
// system gives a window the input focus: CTest runs this case again under Xvfb.
TEST(LocalMouseHostGlue, AFlippedWheelReachesTheModNegated) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
        // A skip leaves the test at once, so the video subsystem is closed first.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no window gets the input focus without a window system";
    }
    SDL_Window* window = SDL_CreateWindow("mouse", 64, 64, SDL_WINDOW_INPUT_FOCUS);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    constexpr int kFocusPolls = 200, kFocusPollMs = 10; // the window system's answer, at most 2 s
    SDL_RaiseWindow(window);
    for (int i = 0; i < kFocusPolls && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
         ++i) {
        // SDL updates the window's focus flag while it handles the window system's events, so
        // without pumping them the loop would not see the change.
        SDL_PumpEvents();
        SDL_Delay(kFocusPollMs);
    }
    ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
    // This case has no fixture, and an earlier one may have left the permission at 0.
    s_rec = Recorder{};
    psx_local_mouse_clear();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
    psx_local_mouse_begin(window, 1);
    uint8_t rx = 128, ry = 128;
    // Must come before the click: it supplies the pad conditions that SetUp passes through update
    // in the other tests. Pad buttons read 0 when pressed, so all ones means none is held.
    psx_local_mouse_pad(1, 1, 0xFFFF, &rx, &ry); // a live analog pad, Start not held
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    // Stamped with the present time, because a click too old would not capture.
    e.button.timestamp = SDL_GetTicks();
    psx_local_mouse_event(&e);
    ASSERT_NE(std::find(s_rec.log.begin(), s_rec.log.end(), "capture"), s_rec.log.end())
        << "the click captures: " << ::testing::PrintToString(s_rec.log);
    const struct {
        Uint32 direction;
        const char* logged;
    } cases[] = {{SDL_MOUSEWHEEL_NORMAL, "wheel 2,-3"}, {SDL_MOUSEWHEEL_FLIPPED, "wheel -2,3"}};
    for (const auto& c : cases) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = SDL_GetWindowID(window);
        w.wheel.timestamp = SDL_GetTicks();
        w.wheel.direction = c.direction;
        // The whole-number wheel fields stay zero, so the logged values can come only from the
        // precise ones.
        w.wheel.preciseX = 2;
        w.wheel.preciseY = -3;
        s_rec.log.clear();
        psx_local_mouse_event(&w);
        EXPECT_EQ(s_rec.log, std::vector<std::string>{c.logged});
    }
    // The policy goes while its window still exists.
    psx_local_mouse_clear();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
