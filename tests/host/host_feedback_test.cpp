// Rumble and JogCon force feedback of player 1: the guest's motors and a mod's request reach
// the virtual gamepad's rumble; JogCon motor commands reach a fake force-feedback back end. Also
// the debug server's input pushes.
#include "host/host_jogcon.h"
#include "host/host_rumble.h"
#include "host_input_fixture.h"
#include "host_vpad.h"
#include "psx/sio/sio_pad.h"
#include "sio/sio_test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Rumbles = std::vector<std::pair<Uint16, Uint16>>;

// Calls are kept as text, so one expectation compares order and arguments together. The single
// static instance outlives a test, which is why SetUp empties it.
struct FakeFfb {
    std::vector<std::string> calls;
} s_ffb;

// Hands out the same recorder whichever player asks. The lambdas capture nothing, so they fit
// plain function pointers and reach the recorder through the state pointer.
JogconFfbBackend fake_backend(PlayerInput*) {
    return JogconFfbBackend{
        &s_ffb,
        [](void* state, const PsxJogconFfb* c, uint32_t ms) {
            static_cast<FakeFfb*>(state)->calls.push_back("play " + std::to_string(c->force) + " " +
                                                          std::to_string(c->spring) + " " +
                                                          std::to_string(ms));
        },
        [](void* state) { static_cast<FakeFfb*>(state)->calls.push_back("stop"); }};
}

class Feedback : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        s_ffb.calls.clear();
        g_mod_rumble = {};
        g_jogcon_ffb_backend_for = fake_backend;
    }
    void TearDown() override {
        // These globals outlive the test, so the real back end and the zero settings are put back
        // for whatever runs next.
        g_jogcon_ffb_backend_for = psx_jogcon_haptic_backend;
        g_jogcon_ffb = 0;
        g_jogcon_ffb_invert = 0;
        g_mod_rumble = {};
        InputTest::TearDown();
    }
    // The game's JogCon motor byte: command in the high nibble, strength in the low one.
    static void guest_jogcon_motor(uint8_t byte) {
        // Order matters: 0x43 with 01 enters configuration mode, 0x4D assigns the first data byte
        // to a motor (FF leaves the other positions unmapped), 0x43 with 00 leaves, and the 0x42
        // poll then carries the motor byte in that position.
        sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
        sio_test::transfer(0, {0x01, 0x4D, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        sio_test::transfer(0, {0x01, 0x42, 0x00, byte, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
};

TEST_F(Feedback, ModRumbleStartsOnceAndStopsOnceWhenItAges) {
    VirtualPad pad("Pad A");
    use_gamepad();
    // Stamped with the current vblank, the request starts fresh and ages out within the 20
    // updates. Strength 200 becomes 200 * 257 = 51400 and the on/off motor 65535; the updates in
    // between must send nothing.
    g_mod_rumble = ModRumble{1, 200, 1, g_rumble_vblank};
    for (int i = 0; i < 20; ++i) {
        update_controller_rumble();
        VirtualPad::update();
    }
    EXPECT_EQ(pad.rumbles, (Rumbles{{51400, 65535}, {0, 0}}));
}

TEST_F(Feedback, SilenceAfterRumbleSendsExactlyOneStop) {
    VirtualPad pad("Pad A");
    use_gamepad();
    g_mod_rumble = ModRumble{0, 10, 1, g_rumble_vblank};
    update_controller_rumble();
    // Withdrawing the request makes the first of the five updates send {0, 0}; the other four stay
    // silent. Strength 10 gave 10 * 257 = 2570 before that.
    g_mod_rumble = {};
    for (int i = 0; i < 5; ++i)
        update_controller_rumble();
    EXPECT_EQ(pad.rumbles, (Rumbles{{2570, 0}, {0, 0}}));
}

TEST_F(Feedback, JogconCommandsPlayThroughTheBackEnd) {
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, PAD_MODE_JOGCON, 0x80, 0x80, 0x80, 0x80);
    g_jogcon_ffb = 1;
    g_jogcon_ffb_invert = 1;
    guest_jogcon_motor(0x1F); // command 1 (push), strength 15
    update_controller_rumble();
    guest_jogcon_motor(0x3F); // a spring
    update_controller_rumble();
    guest_jogcon_motor(0x0F); // command 0 stops
    update_controller_rumble();
    update_controller_rumble();
    // Strength 15 is full scale, 32767. Inversion turns the push negative but leaves the spring
    // positive. Two updates follow the stop command, yet one "stop" is recorded, as nothing plays
    // by the second.
    EXPECT_EQ(s_ffb.calls,
              (std::vector<std::string>{"play -32767 0 120", "play 0 32767 120", "stop"}));
}

TEST_F(Feedback, LeavingJogconModeStopsAPlayingEffect) {
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, PAD_MODE_JOGCON, 0x80, 0x80, 0x80, 0x80);
    g_jogcon_ffb = 1;
    guest_jogcon_motor(0x28); // command 2 (pull), strength 8
    update_controller_rumble();
    // No further motor command arrives, so the change of pad type alone has to end the effect. The
    // force was 8 * 32767 / 15, cut to 17475, and a pull is negative without inversion.
    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    update_controller_rumble();
    EXPECT_EQ(s_ffb.calls, (std::vector<std::string>{"play -17475 0 120", "stop"}));
}

TEST_F(Feedback, ThePlayerSettingReportsChangesOnly) {
    testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(1);
    // A 5 counts as on, so it changes nothing and prints nothing.
    psx_jogcon_ffb_set_player_enabled(5);
    psx_jogcon_ffb_set_player_enabled(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fenwarp: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"
              "fenwarp: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
}

TEST_F(Feedback, HapticOpenFailsQuietlyWithoutADevice) {
    PlayerInput p;
    EXPECT_EQ(psx_jogcon_haptic_open(&p, nullptr), 0);
    // SDL numbers effects from 0, so -1 is what marks that none exists.
    EXPECT_EQ(p.jogcon_constant_effect, -1);
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, nullptr), 0);
    const PsxJogconFfb command{100, 0};
    ffb_play(&p, &command, 120); // no device: nothing
    ffb_stop(&p);
}

class DebugPush : public InputTest {
  protected:
    // Video brings up the key map that names key codes.
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << SDL_GetError();
        // Throws away what starting video queued, so the first drain of a test holds just what it
        // pushed.
        drain();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        InputTest::TearDown();
    }
    // Every queued event (SDL ends one polling pass at its sentinel, so poll until empty twice).
    static std::vector<SDL_Event> drain() {
        std::vector<SDL_Event> events;
        SDL_Event e;
        // The filter keeps key-down, controller button-up and mouse events, so window events don't
        // upset the counts. A test that pushes a key release or a button press must widen it
        // first.
        for (int pass = 0; pass < 2; ++pass)
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN || e.type == SDL_CONTROLLERBUTTONUP ||
                    (e.type >= SDL_MOUSEMOTION && e.type <= SDL_MOUSEWHEEL))
                    events.push_back(e);
        return events;
    }
    // Reading empties the queue, so a second call sees just the events pushed since the first.
    static std::vector<Uint32> types() {
        std::vector<Uint32> t;
        for (const SDL_Event& e : drain())
            t.push_back(e.type);
        return t;
    }
};

TEST_F(DebugPush, AMouseClickIsThreeEventsAWheelTwo) {
    EXPECT_EQ(psx_debug_push_host_mouse(10, 20, 0), 1);
    EXPECT_EQ(types(),
              (std::vector<Uint32>{SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));
    // The third argument picks the action: 0 gave a click, -1 gives a wheel step. The motion comes
    // first in both.
    EXPECT_EQ(psx_debug_push_host_mouse(10, 20, -1), 1);
    EXPECT_EQ(types(), (std::vector<Uint32>{SDL_MOUSEMOTION, SDL_MOUSEWHEEL}));
}

TEST_F(DebugPush, KeysAndButtonsByName) {
    EXPECT_EQ(psx_debug_push_host_key("Return", 1, 0x3), 1);
    std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 1u);
    SDL_Event e = events[0];
    EXPECT_EQ(e.type, SDL_KEYDOWN);
    EXPECT_EQ(e.key.keysym.scancode, SDL_SCANCODE_RETURN);
    EXPECT_EQ(e.key.keysym.sym, SDLK_RETURN);
    EXPECT_EQ(e.key.keysym.mod, 0x3);
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKey", 1, 0), 0);
    EXPECT_EQ(psx_debug_push_host_key(nullptr, 1, 0), 0);
    // State 0 is a release, hence the button-up event below.
    EXPECT_EQ(psx_debug_push_host_button("south", 0), 1);
    events = drain();
    ASSERT_EQ(events.size(), 1u);
    e = events[0];
    EXPECT_EQ(e.type, SDL_CONTROLLERBUTTONUP);
    EXPECT_EQ(e.cbutton.button, 0);
    EXPECT_EQ(psx_debug_push_host_button("nobutton", 1), 0);
}

} // namespace
