// Player devices, pad sampling and pad modes over virtual gamepads: which device opens, the pad
// type the port presents, buttons and sticks through the controller map, override words, the
// hold switch, the input guard and the analog-mode toggle.
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host_base/host_services.h"
#include "host_input_fixture.h"
#include "host_vpad.h"
#include "platform/platform_env.h"
#include "psx/sio/sio_pad.h"
#include "sio/sio_test_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The numbers are those of SDL's game controller buttons and axes, where the triggers are axes.
constexpr int kButtonA = 0, kButtonBack = 4, kButtonLeftShoulder = 9, kButtonRightShoulder = 10;
constexpr int kAxisLeftX = 0, kAxisLeftY = 1, kAxisLeftTrigger = 4;

// Stick positions, dead zone and anti-dead-zone share SDL's signed 16-bit scale. The expected bx
// and by are DualShock bytes: 0 to 255, with 128 as the centre.
struct StickCase {
    int x, y, deadzone, anti;
    int bx, by;
};

TEST(StickConversion, RadialDeadZoneAntiDeadZoneAndEnds) {
    // The dead zone is a circle, and what lies beyond it is stretched over the whole range. For
    // (-20000, 20000) the radius is 28284, so (28284 - 3277) / (32767 - 3277) is about 0.85. Times
    // 0.707 for each axis that is 0.60, or about 76 steps from 128: 51 and 204. With an
    // anti-dead-zone of 8000, 3278 starts at 8000 / 32767 of the range, 31 steps, which gives 159.
    const StickCase cases[] = {
        {32767, 0, 3277, 0, 255, 128},
        {3277, 0, 3277, 0, 128, 128},    // exactly on the radius: centre
        {3278, 0, 3277, 8000, 159, 128}, // just beyond: starts at the anti-dead-zone
        {-32768, 0, 0, 0, 0, 128},
        {1000, 1000, 32767, 0, 128, 128},
        {32767, 32767, 99999, 0, 128, 128},
        {0, 0, 0, 0, 128, 128},
        {0, -32768, -50, 0, 128, 0},    // a negative dead zone is 0
        {16384, 0, 0, 40000, 255, 128}, // anti-dead-zone clamped to 32767: full push
        {-20000, 20000, 3277, 0, 51, 204},
    };
    for (const StickCase& c : cases) {
        // Starts at 1, which no case expects, so an output that was not written is noticed.
        uint8_t x = 1, y = 1;
        psx_stick_to_dualshock(c.x, c.y, c.deadzone, c.anti, &x, &y);
        EXPECT_EQ(x, c.bx) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
        EXPECT_EQ(y, c.by) << c.x << "," << c.y << " dz " << c.deadzone << " anti " << c.anti;
    }
}

TEST(WheelNames, TokensInAnyCase) {
    const std::pair<const char*, int> cases[] = {{"Logitech G920 Driving Force", 1},
                                                 {"LOGITECH g29", 1},
                                                 {"driving FORCE gt", 1},
                                                 {"Thrustmaster T300RS", 1},
                                                 {"Fanatec CSL", 1},
                                                 {"MOZA R5", 1},
                                                 {"Xbox Controller", 0},
                                                 {"", 0},
                                                 {nullptr, 0}};
    // The null name needs a substitute in the message, because streaming a null char pointer is
    // undefined.
    for (const auto& [name, wheel] : cases)
        EXPECT_EQ(psx_controller_name_is_wheel(name), wheel) << (name ? name : "(null)");
}

TEST(PlayerFill, DeviceTextGivesSourceAndGuid) {
    struct Case {
        const char* text;
        int32_t source;
        const char* guid;
    } cases[] = {{" None ", kPlayerSourceNone, ""},
                 {"", kPlayerSourceNone, ""},
                 {"KEYBOARD", kPlayerSourceKeyboard, ""},
                 {"auto", kPlayerSourceGamepad, ""},
                 {"Controller", kPlayerSourceGamepad, ""},
                 {"gamepad", kPlayerSourceGamepad, ""},
                 {" 0300abcd ", kPlayerSourceGamepad, "0300abcd"}};
    for (const Case& c : cases) {
        PlayerInput p;
        // The text is trimmed and compared without case; what is no keyword is taken as a device
        // GUID. The preferred instance 7 is kept for a gamepad, and other sources get -1.
        player_input_fill(p, c.text, 2, 7, 100);
        EXPECT_EQ(p.source, c.source) << c.text;
        EXPECT_STREQ(p.device_guid, c.guid) << c.text;
        EXPECT_EQ(p.pad_mode, 2);
        EXPECT_EQ(p.dead_zone, 100);
        EXPECT_EQ(p.preferred_instance, c.source == kPlayerSourceGamepad ? 7 : -1) << c.text;
    }
}

class Devices : public InputTest {};

TEST_F(Devices, AWheelOpensAsAJogCon) {
    VirtualPad wheel("Logitech G920 Driving Force");
    ASSERT_TRUE(wheel.ok());
    // The player is configured as analog, so the JogCon type checked below comes from the wheel's
    // name and not from the settings.
    player_input_fill(g_players[0], "auto", kPadModeAnalog, -1, kDefaultDeadzone);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    // SDL hands out instance ids as devices appear, so the expected line is built from the real
    // one.
    const std::string instance = std::to_string(wheel.instance());
    EXPECT_NE(out.find("fenwarp runtime: opened controller for slot 1 (instance " + instance +
                       "): Logitech G920 Driving Force\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("fenwarp runtime: steering wheel detected for slot 1; using JogCon SIO "
                       "input\n"),
              std::string::npos);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_JOGCON);
    EXPECT_FALSE(live_pad_mode(0)); // a wheel is never live
    EXPECT_EQ(g_players[0].open_instance, wheel.instance());
    // Opening a device found by "auto" fills in its GUID, 32 hex digits in SDL's text form.
    EXPECT_EQ(std::strlen(g_players[0].device_guid), 32u);
}

TEST_F(Devices, TheConfiguredModeGivesTheTypeOfAFixedPad) {
    VirtualPad pad("Pad A");
    use_gamepad(kPadModeAnalog);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
    g_players[0].pad_mode = kPadModeDigital;
    // A changed mode in the settings reaches the port at the next refresh, without reopening the
    // pad.
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    // Digital, fixed and policy-free: the pad may not enter configuration mode.
    EXPECT_EQ(sio_toggle_pad_mode(0), 0);
}

TEST_F(Devices, OfTwoIdenticalPadsTheFirstOpensAndStays) {
    VirtualPad first("Pad A");
    VirtualPad second("Pad A");
    // The two pads share a name, so the instance id is what tells them apart.
    use_gamepad();
    EXPECT_EQ(g_players[0].open_instance, first.instance());
    EXPECT_EQ(g_players[0].preferred_instance, first.instance());
    // Closing clears the open instance but not the preferred one. The second refresh afterwards
    // checks that the choice is stable and doesn't move to the twin.
    close_player(g_players[0]);
    EXPECT_EQ(g_players[0].open_instance, -1);
    EXPECT_EQ(g_players[0].preferred_instance, first.instance()); // kept for the reopen
    refresh();
    refresh();
    EXPECT_EQ(g_players[0].open_instance, first.instance());
}

TEST_F(Devices, APreferredInstanceOpensFirstAndAnotherGuidIsClosed) {
    VirtualPad first("Pad A");
    VirtualPad second("Pad B");
    // Preferring the second pad must beat the order in which the pads were attached.
    player_input_fill(g_players[0], "auto", kPadModeAnalog, second.instance(), kDefaultDeadzone);
    refresh();
    EXPECT_EQ(g_players[0].open_instance, second.instance());
    std::strcpy(g_players[0].device_guid, "00000000000000000000000000000000");
    refresh(); // another device wanted: closed, and nothing matches it
    EXPECT_EQ(g_players[0].open_instance, first.instance()); // the first candidate of all
}

TEST_F(Devices, KeyboardSourceOrDetachClosesTheGamepad) {
    // Held by pointer so that the test can detach the pad in mid-run.
    auto pad = std::make_unique<VirtualPad>("Pad A");
    use_gamepad();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    g_players[0].source = kPlayerSourceKeyboard;
    refresh();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    g_players[0].source = kPlayerSourceGamepad;
    refresh();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    // Detaching has to clear both the handle and the instance id at the next refresh, or later
    // sampling would use a device that is gone.
    pad.reset();
    refresh();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[0].open_instance, -1);
}

TEST_F(Devices, AKeyboardSourcePrintsNoOpenLine) {
    VirtualPad pad("Pad A");
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A keyboard player still has a pad plugged in from the game's side; the attached gamepad is
    // left unopened.
    EXPECT_EQ(sio_get_pad_connected(0), 1);
}

TEST_F(Devices, ALivePadIsPresentedOnceAFixedPadEveryRefresh) {
    VirtualPad pad("Pad A");
    // Passing false leaves the mode unlocked, which makes the port live: the game may change its
    // type and a refresh must respect that.
    use_gamepad(kPadModeAnalog, false);
    ASSERT_TRUE(live_pad_mode(0));
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80); // as the game might
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG); // untouched
    // The lock turns the same port into a fixed one. From here a refresh writes the configured
    // type again, even after the type was changed behind its back.
    g_host_pad_mode.controller_mode_locked = 1;
    g_players[0].pad_mode = kPadModeDigital;
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    refresh();
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL); // presented again
}

TEST_F(Devices, ATransformsInitialTypePresentsANegconForAPlainPad) {
    VirtualPad pad("Pad A");
    PSXModPadTransform t{24, 0x8, 3, 0, [](const PSXModPadFrame*, PSXModPadOutput*) { return 0; }};
    // The player asks for analog on an unlocked port, yet the type given with the transform is the
    // one presented.
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    use_gamepad(kPadModeAnalog, false);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_NEGCON);
}

class Sampling : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Created after the base set-up and released before the base tear-down, so the pad lives
        // entirely inside the fixture's lifetime.
        pad = std::make_unique<VirtualPad>("Pad A");
    }
    void TearDown() override {
        pad.reset();
        InputTest::TearDown();
    }
    // Updates the virtual pads before sampling, so the port gets the state just set. The -1 means
    // that no override word is given.
    void sample() {
        VirtualPad::update();
        sample_pad_into_sio(-1);
    }
    // Returns the bytes as int, so that a failed comparison prints numbers. Index 0 is left X, 1
    // is left Y and 2 is right X.
    static std::vector<int> sticks() {
        uint8_t s[4];
        sio_get_pad_sticks(0, s);
        return {s[0], s[1], s[2], s[3]};
    }
    std::unique_ptr<VirtualPad> pad;
};

TEST_F(Sampling, ButtonsAndTheAnalogStickReachThePort) {
    use_gamepad();
    pad->button(kButtonA, true);
    sample();
    // A pressed button clears its bit: button A clears bit 14, and 0xFFFF becomes 0xBFFF.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    pad->button(kButtonA, false);
    pad->axis(kAxisLeftX, 32767);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sticks(), (std::vector<int>{0xFF, 0x80, 0x80, 0x80}));
    // A small push of 3277 is swallowed by the default dead zone and reads as the centre.
    pad->axis(kAxisLeftX, 3277);
    sample();
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
}

TEST_F(Sampling, ADigitalPadReadsTheLeftStickAsTheDpad) {
    use_gamepad(kPadModeDigital);
    // In SDL up is negative, so this full push clears d-pad bit 4, giving 0xFFEF. The sticks stay
    // centred, since a digital pad reports none.
    pad->axis(kAxisLeftY, -32768);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEF);
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    // The same push on an analog pad moves the stick and leaves the d-pad bits set.
    const uint16_t analog =
        controller_pad_buttons(controller_map, g_players[0].gamepad, true, kDefaultDeadzone, 0);
    EXPECT_EQ(analog, 0xFFFF);
}

TEST_F(Sampling, TriggersCountAsButtonsInAnalogReading) {
    use_gamepad();
    // The trigger is an axis, and 20000 is far enough to count as pressed and clear bit 8.
    pad->axis(kAxisLeftTrigger, 20000);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFEFF); // l2
}

TEST_F(Sampling, ClaimedChordButtonsAreSuppressedForSlotOneOnly) {
    use_gamepad();
    pad->button(kButtonLeftShoulder, true);
    // The mask has one bit for each controller button, here bit 9. The claimed shoulder is hidden
    // from the game; with a mask of 0 the same press clears bit 10 and gives 0xFBFF. A null
    // gamepad reads as released.
    const uint32_t claimed = 1u << kButtonLeftShoulder;
    EXPECT_EQ(controller_pad_buttons(controller_map, g_players[0].gamepad, true, 0, claimed),
              0xFFFF);
    EXPECT_EQ(controller_pad_buttons(controller_map, g_players[0].gamepad, true, 0, 0), 0xFBFF);
    EXPECT_EQ(controller_pad_buttons(controller_map, nullptr, true, 0, 0), 0xFFFF);
}

TEST_F(Sampling, AStickWithAnotherMapIsReadAsFourDirections) {
    // Once a direction has another source, the stick is no longer read as a pair of axes. A held
    // button is then a full push, 0xFF, and still acts as r1.
    apply_sources_to_map(controller_map, "rs_right", "rightshoulder");
    use_gamepad();
    pad->button(kButtonRightShoulder, true);
    sample();
    EXPECT_EQ(sticks()[2], 0xFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xF7FF); // r1 as well
}

TEST_F(Sampling, AUiCaptureDeliversANeutralButTypedFrame) {
    use_gamepad();
    pad->button(kButtonA, true);
    // Under capture the held button must not reach the game, but the port keeps its analog type,
    // so the game sees an idle pad and not another one.
    psx_host_set_ui_capture(1);
    sample();
    psx_host_set_ui_capture(0);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
}

TEST_F(Sampling, NoSourceLeavesThePortAlone) {
    // The marker word must survive, because sampling a player without a source writes nothing.
    sio_set_pad_state_slot(0, 0x1234);
    sample();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x1234);
}

struct OverrideCase {
    int word;
    int32_t mode;
    std::vector<int> sticks;
};

TEST_F(Sampling, OverrideWordsDriveTheDpadAndTheLeftStick) {
    // Cleared bits are pressed directions: 0xFF7F is left, 0xFF5F is left and right, 0xFFAF is up
    // and down, and 0xFFFE touches no direction. An analog pad turns them into full pushes of the
    // left stick, while a digital pad keeps the sticks centred.
    const OverrideCase cases[] = {
        {0xFFFE, kPadModeAnalog, {0x80, 0x80, 0x80, 0x80}},
        {0xFF7F, kPadModeAnalog, {0x00, 0x80, 0x80, 0x80}},
        {0xFF5F, kPadModeAnalog, {0xFF, 0x80, 0x80, 0x80}}, // right wins over left
        {0xFFAF, kPadModeAnalog, {0x80, 0xFF, 0x80, 0x80}}, // down wins over up
        {0xFF7F, kPadModeDigital, {0x80, 0x80, 0x80, 0x80}},
    };
    for (const OverrideCase& c : cases) {
        g_players[0].pad_mode = c.mode;
        sample_pad_into_sio(c.word);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), c.word);
        EXPECT_EQ(sticks(), c.sticks) << std::hex << c.word << " mode " << c.mode;
    }
}

TEST_F(Sampling, APolicyMayChooseTheOverridesMode) {
    // The word 0xFF7F holds left, so dpad_active is set and the policy answers digital. That
    // centres the stick, although the policy's own mode is analog.
    g_host_pad_mode.mod_controller_policy[0] = {[](const PadPolicyQuery* q) -> uint32_t {
                                                    return q->dpad_active ? kPadModeDigital
                                                                          : kPadModeAnalog;
                                                },
                                                kPadModeAnalog, 1};
    sample_pad_into_sio(0xFF7F);
    EXPECT_EQ(sticks(), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    g_host_pad_mode.mod_controller_policy[0].callback = [](const PadPolicyQuery*) -> uint32_t {
        return 7;
    };
    testing::internal::CaptureStderr();
    sample_pad_into_sio(0xFF7F);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: mod controller policy returned invalid mode 7 (player 1)\n");
    EXPECT_EQ(sticks()[0], 0x00); // the configured analog mode stands
}

TEST_F(Sampling, HoldPadsDriveBothPortsFromTheEnvironment) {
    setenv("PSX_HOLD_PADS", "fffe,ffbf", 1);
    // Values from the environment are cached, so the cache must be dropped after each change or
    // the old word would still be used.
    platform_env_forget_cached();
    testing::internal::CaptureStdout();
    env_pad_hold_apply();
    // Runs twice to show that the words are applied again but the notice is printed once.
    env_pad_hold_apply();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fenwarp: PSX_HOLD_PADS 2 port(s)\n");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    EXPECT_EQ(sio_get_pad_connected(1), 0); // the model has no second pad
    // Text that is not hexadecimal holds nothing, so the word written by hand stays on the port.
    setenv("PSX_HOLD_PADS", "zz", 1);
    platform_env_forget_cached();
    sio_set_pad_state_slot(0, 0x1111);
    env_pad_hold_apply();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x1111);
    // Without this and the cache reset, the variable would reach later tests.
    unsetenv("PSX_HOLD_PADS");
    platform_env_forget_cached();
}

TEST_F(Sampling, TheInputGuardHoldsWhileAButtonIsDownUntilItsEnd) {
    use_gamepad();
    EXPECT_EQ(savestate_input_guard_active(), 0);
    savestate_input_guard_arm();
    pad->button(kButtonA, true);
    sample();
    EXPECT_EQ(savestate_input_guard_active(), 1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF); // neutral under the guard
    // The guard runs on real time, hence the real sleeps. 120 ms is past its minimum, so from here
    // just the held button keeps it active, and the release ends it at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(savestate_input_guard_active(), 1); // past the minimum, still held
    pad->button(kButtonA, false);
    EXPECT_EQ(savestate_input_guard_active(), 0);
    savestate_input_guard_arm();
    pad->button(kButtonA, true);
    // The button stays down this time. The guard still ends, so a stuck button can't block input
    // for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(720));
    EXPECT_EQ(savestate_input_guard_active(), 0); // the maximum ends it
}

class PadModes : public InputTest {
  protected:
    // Static, because the observer is a plain function pointer. It joins text and duration, so a
    // notice shown for 1500 ms is stored with " 1500" at its end.
    static void log_osd(const char* text, int ms) {
        shown.push_back(std::string(text) + " " + std::to_string(ms));
    }
    void SetUp() override {
        InputTest::SetUp();
        // The list is static and outlives a test, so it is emptied before the observer is
        // installed.
        shown.clear();
        host_osd_set_push_observer(log_osd);
    }
    void TearDown() override {
        host_osd_set_push_observer(nullptr);
        InputTest::TearDown();
    }
    static inline std::vector<std::string> shown;
};

TEST_F(PadModes, AnythingInstalledByAModMakesThePortFixed) {
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    // Confirms that the plain set-up is live; otherwise the loop below would prove nothing.
    EXPECT_TRUE(live_pad_mode(0));
    const std::vector<std::function<void()>> fixers = {
        [] { g_host_pad_mode.controller_mode_locked = 1; },
        [] { g_host_pad_mode.mod_controller_mode_override[0] = kPadModeDigital; },
        [] {
            g_host_pad_mode.mod_controller_policy[0] = {
                [](const PadPolicyQuery*) -> uint32_t { return 1; }, 2, 0};
        },
        [] { psx_mod_set_controller_source(0, [](PSXModControllerState*) { return 0; }); },
        [] { g_players[0].wheel = 1; },
    };
    for (size_t i = 0; i < fixers.size(); ++i) {
        fixers[i]();
        EXPECT_FALSE(live_pad_mode(0)) << i;
        // Undoes the fixer, so the next one is tested alone. The reset also clears the player,
        // which has to be filled in again.
        reset_input();
        player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    }
}

TEST_F(PadModes, APolicyGivesTheProfileAndItsCapability) {
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    g_host_pad_mode.mod_controller_policy[0] = {[](const PadPolicyQuery*) -> uint32_t { return 1; },
                                                kPadModeDigital, 0};
    // The policy's profile wins over the analog mode in the player's settings.
    EXPECT_EQ(assert_sio_pad_profile(0, false), kPadModeDigital);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    // The last field of the policy is 0, so the port may not enter configuration mode and the
    // toggle is refused.
    EXPECT_EQ(sio_toggle_pad_mode(0), 0); // not configuration-capable
    g_players[0].source = kPlayerSourceNone;
    assert_sio_pad_profile(0, false);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    // With no source the port was unplugged; the second argument set to true keeps it connected
    // all the same.
    assert_sio_pad_profile(0, true);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
}

TEST_F(PadModes, AnInvalidPolicyAnswerKeepsTheConfiguredMode) {
    player_input_fill(g_players[0], "keyboard", kPadModeDigital, -1, kDefaultDeadzone);
    g_host_pad_mode.mod_controller_policy[0] = {[](const PadPolicyQuery* q) -> uint32_t {
                                                    // The checks run inside the callback, so they test
                                                    // the query as the policy sees it.
                                                    EXPECT_EQ(q->size, 48u);
                                                    EXPECT_EQ(q->configured_mode, q->mode);
                                                    return 0;
                                                },
                                                kPadModeAnalog, 1};
    const uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    PadSources sources{1, 1, 0};
    testing::internal::CaptureStderr();
    // An answer of 0 is invalid, so the configured digital mode is returned and not the analog
    // mode of the policy's profile. The warning is not limited to once: two calls print two lines.
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, kPadModeDigital, sources, g_players[0], 0xFFFF,
                                             sticks),
              kPadModeDigital);
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, kPadModeDigital, sources, g_players[0], 0xFFFF,
                                             sticks),
              kPadModeDigital);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: mod controller policy returned invalid mode 0 (player 1)\n"
              "fenwarp: mod controller policy returned invalid mode 0 (player 1)\n");
}

TEST_F(PadModes, TheToggleAsksForAnalogAndThePortFollowsAtItsNextPoll) {
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    refresh();
    // A live port starts as digital even though the player is set to analog.
    ASSERT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
    toggle_live_pad_mode(0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Analog mode requested 1500"}));
    // The toggle merely leaves a request. This ordinary poll is the moment at which the port takes
    // it up.
    sio_test::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_ANALOG);
    // The direction follows the port's current type, now analog, so this call asks for digital.
    toggle_live_pad_mode(0);
    EXPECT_EQ(shown.back(), "Digital mode requested 1500");
}

TEST_F(PadModes, TheToggleDoesNothingUnderAPolicyOrTheGuard) {
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    refresh();
    g_host_pad_mode.mod_controller_policy[0] = {[](const PadPolicyQuery*) -> uint32_t { return 1; },
                                                2, 1};
    toggle_live_pad_mode(0);
    // The policy is removed so that the second toggle is stopped by the guard alone.
    g_host_pad_mode.mod_controller_policy[0] = {};
    savestate_input_guard_arm();
    toggle_live_pad_mode(0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_DIGITAL);
}

TEST_F(PadModes, AGameLockShowsTheLockNotice) {
    player_input_fill(g_players[0], "keyboard", kPadModeAnalog, -1, kDefaultDeadzone);
    refresh();
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // Between entering and leaving configuration mode, command 0x44 selects analog with 01 and
    // locks the choice with 03. The player's toggle then yields the lock notice instead of a
    // request.
    sio_test::transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    toggle_live_pad_mode(0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Controller mode is locked by the game 1500"}));
}

} // namespace
