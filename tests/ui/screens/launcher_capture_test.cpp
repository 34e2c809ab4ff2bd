// The launcher's event routing and binding captures: SDL events against model states, with the
// binding files in a scratch folder and what the model shows afterwards.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_platform.h"
#include "platform/platform_sdl3.h"
#include "screens/launcher_routing.h"
#include "screens/launcher_statics.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using fenwarp_test::TempDir;

// Builds SDL events by hand and sends them through rui::route_event, or straight to
// rui::try_capture, then reads the outcome from the model's labels and capture flags. Bindings,
// the mod option capture and the navigation flag live partly outside the model, so the fixture
// resets them before each test and loads the bindings from a fresh scratch folder. Most tables
// begin a capture, send one event, and cancel whatever is still pending before the next row. The
// constants are target indices into the model's label rows, plus the instance id and GUID of the
// pretended pad.
constexpr int kCross = 6;
constexpr int kUp = 0;
constexpr int kStickTarget = 16;
constexpr int32_t kPad = 0;
constexpr char kGuid[] = "ff0047df506164204100000000007601";

// The event starts zeroed, so a field not set here reads as 0. The repeat flag is what tells a
// held key from a fresh press.
SDL_Event key(SDL_Scancode code, SDL_Keycode sym, bool repeat = false, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}

// In controller events `which` is the joystick's instance id, not its device index, and so it is
// matched against the model's gamepad_instance.
SDL_Event pad_button(int button, SDL_JoystickID which = kPad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// The value is narrowed to SDL's signed 16-bit axis range, -32768 to 32767.
SDL_Event pad_axis(int axis, int value, SDL_JoystickID which = kPad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

// With the flipped direction SDL reports the opposite sign, so y = 1 then means down.
SDL_Event wheel(int y, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

class LauncherCapture : public testing::Test {
  protected:
    static void SetUpTestSuite() { SDL_InitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override {
        // The forget functions take no model: what they drop outlives it, and bindings from an
        // earlier test would otherwise show up in this one's labels.
        forget();
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.pad_mode_per_player = 1;
        g.player_count = 2;
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        config = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        // Must follow launcher_model_init, since it fills the labels of an initialised model.
        // Neither file exists yet in the new folder, and the hotkey test relies on that for its
        // config file.
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
        rui::s_mod_binding_capture = rui::ModBindingCapture{};
        rui::s_pad_nav_armed = false;
        platform = LauncherPlatform{};
        // At scale 1 mouse positions pass through unchanged; the routing test sets 2 to see them
        // divided.
        platform.window_scale = 1.0f;
    }
    void TearDown() override { forget(); }

    static void forget() {
        rui_psx_binds_forget_for_test();
        rui_pad_binds_forget_for_test();
        launcher_binds_forget_for_test();
    }

    // Player 1 on the gamepad with instance `instance` (-1: unplugged).
    void on_pad(int32_t instance) {
        // Source 2 is the gamepad. The GUID and the instance go together: the first names the
        // chosen pad, the second is what incoming events are compared with.
        m->settings.input_source[0] = 2;
        std::snprintf(m->settings.gamepad_name[0], sizeof m->settings.gamepad_name[0], "%s", kGuid);
        m->gamepad_instance[0] = instance;
    }

    // The event is taken by value, so changes that routing makes to it stay in here. The gate is
    // new and idle on each call, so no preparation holds anything back.
    bool route(SDL_Event e) {
        rui::PreparationGate gate;
        return rui::route_event(&platform, m.get(), &e, &gate);
    }

    std::string pad_label(int target) const { return m->pad_label[0][target]; }
    std::string key_label(int target) const { return m->key_label[0][target]; }

    TempDir dir{"capture"};
    std::string config;
    std::string keybinds;
    std::unique_ptr<LauncherModel> m;
    LauncherPlatform platform{};
};

TEST_F(LauncherCapture, KeyboardCapturesBindUnbindAndCancel) {
    struct Case {
        const char* what;
        SDL_Event event;
        bool accepts_mouse;
        const char* label; // nullptr: unchanged
        bool still_pending;
    };
    const Case cases[] = {
        {"a key binds its scancode", key(SDL_SCANCODE_J, SDLK_j), false, "J", false},
        {"Backspace unbinds", key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), false, "(unbound)",
         false},
        {"Escape cancels", key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), false, nullptr, false},
        {"mouse button 3 with mouse accepted", mouse(3), true, "Mouse3", false},
        {"a mouse button without mouse", mouse(3), false, nullptr, true},
        {"mouse button 6 is not one of five", mouse(6), true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        launcher_model_begin_capture_slot(m.get(), kCross, 0);
        m->capture_accepts_mouse = c.accepts_mouse ? 1 : 0;
        // Read anew in each row, because the bindings carry over: at the Escape row it is
        // "(unbound)", left by the Backspace row before it.
        const std::string before = key_label(kCross);
        EXPECT_FALSE(route(c.event)) << "a pending capture keeps events from the page";
        EXPECT_EQ(key_label(kCross), c.label ? c.label : before);
        // A refused mouse button leaves the capture waiting, while Escape ends it without a
        // change.
        EXPECT_EQ(m->capture_active != 0, c.still_pending);
        // The last two rows end with a capture still pending, which must not reach the next test
        // step.
        launcher_model_cancel_capture(m.get());
    }
}

TEST_F(LauncherCapture, HeldKeyDuringMapAllBindsTheFirstPressOnly) {
    launcher_model_begin_map_all(m.get());
    // In map-all mode capture_button names the target now asked for, and a successful bind moves
    // it on to the next one.
    const int first = m->capture_button;
    rui::try_capture(m.get(), key(SDL_SCANCODE_K, SDLK_k));
    const int second = m->capture_button;
    ASSERT_NE(first, second);
    const std::string before = key_label(second);
    // The same key, now flagged as a repeat. If it counted, holding K a little too long would bind
    // K to the following target as well.
    rui::try_capture(m.get(), key(SDL_SCANCODE_K, SDLK_k, true));
    EXPECT_EQ(m->capture_button, second);
    EXPECT_EQ(key_label(second), before);
    EXPECT_EQ(key_label(first), "K");
}

TEST_F(LauncherCapture, HotkeysNeedAKeyBesideTheModifiers) {
    launcher_model_begin_hk_capture(m.get(), 0);
    rui::try_capture(m.get(), key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, KMOD_LCTRL));
    EXPECT_TRUE(m->hotkey_capture_active) << "Ctrl alone binds nothing";
    // Nothing is written until a hotkey is complete, so the file must not exist yet.
    EXPECT_FALSE(std::filesystem::exists(config));
    rui::try_capture(m.get(), key(SDL_SCANCODE_F5, SDLK_F5, false, KMOD_LCTRL));
    EXPECT_FALSE(m->hotkey_capture_active);
    // The whole file is compared: the hotkey at index 0 is stored as Fullscreen, with the modifier
    // in front of the key.
    EXPECT_EQ(fenwarp_test::read_file(config), "[KeyMap]\nFullscreen = Ctrl+F5\n");
}

TEST_F(LauncherCapture, EscapeEndsEveryKindOfCapture) {
    launcher_model_begin_capture_slot(m.get(), kCross, 0);
    // Both captures are now active at once, and a single Escape must end them together.
    launcher_model_begin_hk_capture(m.get(), 1);
    rui::try_capture(m.get(), key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_FALSE(m->camera_capture_active);
}

TEST_F(LauncherCapture, PadCapturesFollowThePlayStationRules) {
    struct Case {
        const char* what;
        int target;
        int32_t instance;
        SDL_Event event;
        bool binds;
    };
    // In SDL's numbering buttons 11, 12 and 13 are D-pad Up, Down and Left, button 0 is A, axis 1
    // is the left stick's vertical and axis 4 the left trigger. A direction takes only its own
    // D-pad button, and Cross takes face buttons and triggers but neither D-pad nor stick. An axis
    // counts from 20,000 on: 19,999 is refused.
    const Case cases[] = {
        {"D-pad Left while the target is Up", kUp, kPad, pad_button(13), false},
        {"D-pad Up on Up", kUp, kPad, pad_button(11), true},
        {"a D-pad button on Cross", kCross, kPad, pad_button(12), false},
        {"a face button on Cross", kCross, kPad, pad_button(0), true},
        {"the left stick on Cross", kCross, kPad, pad_axis(0, -20000), false},
        {"a trigger on Cross", kCross, kPad, pad_axis(4, 20000), true},
        {"a stick direction at -20,000", kStickTarget, kPad, pad_axis(1, -20000), true},
        {"a stick direction at 19,999", kStickTarget, kPad, pad_axis(1, 19999), false},
        {"another pad's button", kCross, kPad, pad_button(0, 7), false},
        {"an unplugged pad ignores every pad", kCross, kLauncherNoGamepad, pad_button(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on_pad(c.instance);
        launcher_model_begin_pad_capture(m.get(), c.target);
        // The capture starts for an unplugged pad too; the last row then shows that events from
        // other pads do not fill it.
        ASSERT_TRUE(m->capture_active && m->capture_pad);
        const std::string before = pad_label(c.target);
        rui::try_capture(m.get(), c.event);
        // A pad capture ends here only by binding, so the cleared flag stands for success.
        EXPECT_EQ(m->capture_active == 0, c.binds);
        if (!c.binds) {
            EXPECT_EQ(pad_label(c.target), before);
        }
        launcher_model_cancel_capture(m.get());
    }
}

TEST_F(LauncherCapture, ModOptionCaptureTexts) {
    struct Case {
        const char* what;
        SDL_Event event;
        bool allow_wheel;
        const char* captured;
        bool ended;
    };
    // The text for a key holds its SDL scancode number, and SDL_SCANCODE_A is 4. A mouse button or
    // wheel step is written with its own prefix.
    const Case cases[] = {
        {"a key", key(SDL_SCANCODE_A, SDLK_a), false, "key:4", false},
        {"a repeated key goes on", key(SDL_SCANCODE_A, SDLK_a, true), false, "", false},
        {"mouse button 5", mouse(5), false, "mouse:5", false},
        {"mouse button 6", mouse(6), false, "", false},
        {"the wheel up", wheel(1, false), true, "wheel:up", false},
        {"the flipped wheel up", wheel(1, true), true, "wheel:down", false},
        {"the wheel without wheel bindings", wheel(1, false), false, "", false},
        {"Escape", key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rui::s_mod_binding_capture = rui::ModBindingCapture{};
        // Any id other than 0 means an option is waiting for input.
        rui::s_mod_binding_capture.id = 42;
        rui::s_mod_binding_capture.allow_wheel = c.allow_wheel;
        route(c.event);
        EXPECT_EQ(rui::s_mod_binding_capture.captured, c.captured);
        // A captured text leaves the id in place; only Escape sets it back to 0.
        EXPECT_EQ(rui::s_mod_binding_capture.id == 0, c.ended);
    }
    // This state is global, so a capture left open here would swallow events elsewhere.
    rui::s_mod_binding_capture = rui::ModBindingCapture{};
}

TEST_F(LauncherCapture, RoutingClosesScalesAndArmsNavigation) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_TRUE(route(close));
    EXPECT_TRUE(platform.quit_requested);

    // The first flag marks a preparation as running. The close request is then noted in the gate
    // instead of the platform.
    rui::PreparationGate busy{true, false};
    // The window close above has set the flag, which would hide whether SDL_QUIT sets it too.
    platform.quit_requested = false;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_TRUE(rui::route_event(&platform, m.get(), &quit, &busy));
    EXPECT_TRUE(busy.close_requested) << "a close waits for the preparation";
    EXPECT_FALSE(platform.quit_requested);

    platform.window_scale = 2.0f;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 200;
    motion.motion.y = 101;
    route(motion);
    EXPECT_EQ(motion.motion.x, 200) << "the caller's event is a copy";
    rui::PreparationGate idle;
    // Called directly with the event's address, so the change can be seen: at scale 2, 200 becomes
    // 100 and 101 becomes 50, with the half cut off.
    rui::route_event(&platform, m.get(), &motion, &idle);
    EXPECT_EQ(motion.motion.x, 100);
    EXPECT_EQ(motion.motion.y, 50);

    // SetUp left navigation unarmed, and the first pad button below arms it.
    EXPECT_FALSE(rui::pad_navigation_allowed(m.get(), false));
    EXPECT_TRUE(route(pad_button(0)));
    EXPECT_TRUE(rui::s_pad_nav_armed);
    EXPECT_TRUE(rui::pad_navigation_allowed(m.get(), false));
    EXPECT_FALSE(rui::pad_navigation_allowed(m.get(), true));
    // While a capture waits, pad input is meant for the binding and must not move the focus as
    // well.
    launcher_model_begin_capture_slot(m.get(), kCross, 0);
    EXPECT_FALSE(rui::pad_navigation_allowed(m.get(), false));
}

TEST(LauncherPadLabel, ShortNames) {
    EXPECT_STREQ(rui::settings_pad_button_label(SDL_CONTROLLER_BUTTON_BACK), "select");
    EXPECT_STREQ(rui::settings_pad_button_label(SDL_CONTROLLER_BUTTON_LEFTSTICK), "l3");
    EXPECT_STREQ(rui::settings_pad_button_label(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), "r1");
    EXPECT_STREQ(rui::settings_pad_button_label(SDL_CONTROLLER_BUTTON_A), "a");
    // A number outside the known buttons falls back to a general word instead of a null pointer.
    EXPECT_STREQ(rui::settings_pad_button_label(-1), "button");
}

} // namespace
