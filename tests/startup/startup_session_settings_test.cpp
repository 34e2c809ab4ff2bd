// The run's settings: each source over the ones below it, the notices of values that
// are dropped, and the hand-off to the host frame.
#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host/host_keymap.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "startup/startup_session_settings.h"
#include "support/scoped_env.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using fenwarp_test::ScopedEnv;

// A stream the notices are written to, read back as text.
class Notes {
  public:
    Notes() : stream_(open_memstream(&data_, &size_)) {}
    ~Notes() {
        // The close comes first, since it may still write into the buffer and move it. The buffer
        // belongs to the caller of open_memstream, so it is freed here once the stream is gone.
        std::fclose(stream_);
        std::free(data_);
    }
    // A copy would share the stream and the buffer, and the second destructor would close and free
    // them again.
    Notes(const Notes&) = delete;
    Notes& operator=(const Notes&) = delete;
    std::FILE* stream() { return stream_; }
    std::string text() {
        // With open_memstream the buffer address and the length are brought up to date by a flush
        // or a close. Without this line text() could hand back an older and shorter text than the
        // one written.
        std::fflush(stream_);
        return std::string(data_, size_);
    }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    // This member is declared last on purpose of order: members are initialised from top to
    // bottom, and open_memstream stores through the addresses of data_ and size_. Placed above
    // them, it would have its results overwritten by their initialisers.
    std::FILE* stream_;
};

// The presentation variables unset, so the machine's environment does not take part.
struct NoPresentationEnv {
    // A test creates this object before its own ScopedEnv objects. Locals are destroyed in reverse
    // order, so a value the test sets for the same name lies on top of the unset one and ends
    // before it.
    ScopedEnv fov{"PSX_GTE_FOV_SCALE", nullptr};
    ScopedEnv latency{"PSX_LOW_LATENCY_INPUT", nullptr};
    ScopedEnv vsync{"PSX_VSYNC", nullptr};
    ScopedEnv smooth{"PSX_SMOOTH_60FPS", nullptr};
    ScopedEnv interpolation{"PSX_FRAME_INTERPOLATION", nullptr};
    ScopedEnv interpolation_fps{"PSX_FRAME_INTERPOLATION_FPS", nullptr};
};

// Null streams make the merge silent. Tests that look at the settings alone go through here, while
// those that check the notices call session_settings_merge with a stream of their own.
SessionSettings merge_quietly(const SessionSettingsSources& sources) {
    return session_settings_merge(sources, nullptr, nullptr);
}

TEST(SessionSettings, WithoutSourcesTheBuiltInValuesHold) {
    NoPresentationEnv env;
    // Empty sources leave the merge with no game, settings, launcher or command line to read, so
    // the checks below see the built-in values alone. With vsync at 1 and the scale at 1.0, later
    // tests can pick other numbers to show that a source took part.
    const SessionSettings m = merge_quietly({});
    EXPECT_EQ(m.renderer, 0);
    EXPECT_EQ(m.window_width, kSessionDefaultWindowWidth);
    EXPECT_EQ(m.fullscreen, 0);
    EXPECT_EQ(m.aspect_num, kSessionAspect43Num);
    EXPECT_EQ(m.aspect_den, kSessionAspect43Den);
    EXPECT_EQ(m.fov_scale, 1.0);
    EXPECT_EQ(m.vsync, 1);
    EXPECT_FALSE(m.low_latency_input);
    EXPECT_FALSE(m.frame_interpolation);
    EXPECT_FALSE(m.render_thread);
}

// Each source, added in turn, wins over the ones below it: game.toml, settings.toml, the
// environment, game mode, the launcher's choices, the command line.
TEST(SessionSettings, EachSourceWinsOverTheOnesBelowIt) {
    NoPresentationEnv env;
    FenwarpV4::RuntimeConfig game;
    game.renderer = 0;
    game.vsync = 0;
    game.window_width = 960;
    game.low_latency_input = false;
    FenwarpV4::UserSettings settings;
    // The has_ flags mark what a settings source holds, and a field without its flag falls through
    // to the source below. The launcher further down leaves has_window_width unset, so the 1600
    // given here still holds in the last two stages.
    settings.has_vsync = settings.has_renderer = settings.has_window_width = true;
    settings.vsync = 2;
    settings.renderer = 1;
    settings.window_width = 1600;
    settings.has_fullscreen = true;
    // An explicit 0 is set so that the later change to 1 can come from game mode alone.
    settings.fullscreen = 0;
    FenwarpV4::UserSettings launcher;
    launcher.has_vsync = launcher.has_renderer = launcher.has_fullscreen = true;
    launcher.vsync = 1;
    launcher.renderer = 0;
    launcher.fullscreen = 2;
    StartupOptions command_line;
    command_line.renderer = RendererChoice::opengl;

    struct Stage {
        const char* name;
        int32_t renderer, vsync, window_width, fullscreen;
        bool low_latency;
    };
    // Reading one column downwards gives the trace of one setting. The vsync value is 0 from
    // game.toml, 2 from settings.toml, -1 from PSX_VSYNC, still -1 in game mode, which does not
    // touch it, then 1 from the launcher; the command line names no vsync, so 1 stays.
    const Stage stages[] = {
        {"game.toml", 0, 0, 960, 0, false},    {"settings.toml", 1, 2, 1600, 0, false},
        {"environment", 1, -1, 1600, 0, true}, {"game mode", 1, -1, 1600, 1, true},
        {"launcher", 0, 1, 1600, 2, true},     {"command line", 1, 1, 1600, 2, true},
    };
    SessionSettingsSources sources;
    // The two variables must appear in the middle of the loop and stay set for the later stages.
    // An optional declared outside the loop allows that: emplace sets the variable at stage 2, and
    // the end of the test releases it.
    std::optional<ScopedEnv> vsync_env;
    std::optional<ScopedEnv> latency_env;
    for (size_t i = 0; i < std::size(stages); ++i) {
        const Stage& stage = stages[i];
        SCOPED_TRACE(stage.name);
        // The sources pile up: a pass adds one and keeps those of the passes before it, so a stage
        // shows the new source over everything already there.
        if (i == 0) sources.game = &game;
        if (i == 1) sources.settings = &settings;
        if (i == 2) {
            vsync_env.emplace("PSX_VSYNC", "-1");
            latency_env.emplace("PSX_LOW_LATENCY_INPUT", "1");
        }
        if (i == 3) sources.game_mode_fullscreen = true;
        if (i == 4) sources.launcher = &launcher;
        if (i == 5) sources.command_line = &command_line;
        const SessionSettings m = merge_quietly(sources);
        EXPECT_EQ(m.renderer, stage.renderer);
        EXPECT_EQ(m.vsync, stage.vsync);
        EXPECT_EQ(m.window_width, stage.window_width);
        EXPECT_EQ(m.fullscreen, stage.fullscreen);
        EXPECT_EQ(m.low_latency_input, stage.low_latency);
    }
}

// The player's pad, language, hotkeys, fast forward and rewind: built in, then game.toml (with its
// title shortcuts), settings.toml, the launcher. An invalid hotkey code takes the title's default.
TEST(SessionSettings, ThePlayersPadHotkeysAndRewindFollowTheSources) {
    NoPresentationEnv env;
    FenwarpV4::RuntimeConfig game;
    game.has_p1_device = game.has_deadzone = true;
    game.p1_device = "gamepad";
    game.p1_pad_mode = 2;
    game.deadzone = 4000;
    game.language = "de";
    FenwarpV4::UserSettings settings;
    // The launcher below flags neither the device nor the language, so the keyboard and "fr" set
    // here hold to the end. In turn this source has no pad mode flag, which lets the 2 of
    // game.toml through.
    settings.has_device[0] = settings.has_language = settings.has_rewind_pad = true;
    settings.device[0] = "keyboard";
    settings.language = "fr";
    settings.rewind_pad = 27; // invalid: the title's direct button
    settings.has_fast_forward_speed = settings.has_rewind = settings.has_rewind_depth = true;
    settings.fast_forward_speed = 2.5;
    settings.rewind = true;
    settings.rewind_depth = 80;
    FenwarpV4::UserSettings launcher;
    launcher.has_pad_mode[0] = launcher.has_deadzone = launcher.has_fast_forward_mode = true;
    launcher.pad_mode[0] = 1;
    launcher.deadzone = 5000;
    launcher.fast_forward_mode = true;
    launcher.has_fast_forward_pad = launcher.has_rewind_interval = true;
    launcher.fast_forward_pad = 7;
    launcher.rewind_interval = 30;

    struct Stage {
        const char* name;
        const char* controller;
        int32_t pad_mode, deadzone;
        const char* language;
        int32_t rewind_pad, fast_forward_pad;
        double speed;
        bool toggle, rewind;
        int32_t depth, interval;
    };
    // The fast forward button stays 0 until the launcher names 7, because no earlier source gives
    // a code for it. The rewind code survives settings.toml: 27 is invalid and is replaced by the
    // title's 1016, not by 0.
    const Stage stages[] = {
        {"built in", "keyboard", 1, 3277, "en", 0, 0, 4.0, false, false, 50, 15},
        {"game.toml", "gamepad", 2, 4000, "de", 1016, 0, 4.0, false, false, 50, 15},
        {"settings.toml", "keyboard", 2, 4000, "fr", 1016, 0, 2.5, false, true, 80, 15},
        {"launcher", "keyboard", 1, 5000, "fr", 1016, 7, 2.5, true, true, 80, 30},
    };
    SessionSettingsSources sources;
    // The shortcut is present from the first pass, yet the "built in" row expects rewind code 0.
    // It takes effect once the game source is there: 1000 plus bit 4 gives 1016.
    sources.title_shortcut = {true, kHotkeyRewind, 4}; // "rewind" on the Back button
    for (size_t i = 0; i < std::size(stages); ++i) {
        const Stage& stage = stages[i];
        SCOPED_TRACE(stage.name);
        if (i == 1) sources.game = &game;
        if (i == 2) sources.settings = &settings;
        if (i == 3) sources.launcher = &launcher;
        const SessionSettings m = merge_quietly(sources);
        EXPECT_EQ(m.controller, stage.controller);
        EXPECT_EQ(m.pad_mode, stage.pad_mode);
        EXPECT_EQ(m.deadzone, stage.deadzone);
        EXPECT_EQ(m.language, stage.language);
        EXPECT_EQ(m.hotkey_pads[kHotkeyRewind], stage.rewind_pad);
        EXPECT_EQ(m.hotkey_pads[kHotkeyFastForward], stage.fast_forward_pad);
        EXPECT_EQ(m.fast_forward_speed, stage.speed);
        EXPECT_EQ(m.fast_forward_toggle, stage.toggle);
        EXPECT_EQ(m.rewind, stage.rewind);
        EXPECT_EQ(m.rewind_depth, stage.depth);
        EXPECT_EQ(m.rewind_interval, stage.interval);
    }
}

// The threads', frame generation's and the BIOS's variables are read after the launcher: they do
// not seed it, and they win over its choices.
TEST(SessionSettings, TheVariablesReadAfterTheLauncherWinOverItsChoices) {
    NoPresentationEnv env;
    ScopedEnv render{"PSX_RENDER_THREAD", "1"};
    ScopedEnv present{"PSX_PRESENT_THREAD", "0"};
    ScopedEnv generation{"PSX_FRAME_GEN", nullptr};
    ScopedEnv hle{"PSX_BIOS_HLE", "1"};
    ScopedEnv intro{"PSX_BIOS_HLE_KEEP_INTRO", nullptr};
    FenwarpV4::UserSettings launcher;
    launcher.has_render_thread = launcher.has_present_thread = launcher.has_frame_generation = true;
    launcher.render_thread = false;
    launcher.present_thread = true;
    launcher.frame_generation = true;
    launcher.has_bios_hle = true;
    launcher.bios_hle = false;
    SessionSettingsSources sources;
    sources.launcher = &launcher;
    // This merge has no command line, which is the state the launcher is seeded from. The thread
    // and BIOS variables are already set, and the launcher's opposite choices must still come out.
    SessionSettings m = merge_quietly(sources);
    EXPECT_FALSE(m.render_thread) << "the launcher is seeded without them";
    EXPECT_TRUE(m.present_thread);
    EXPECT_FALSE(m.bios_hle);
    // The options are left at their defaults. The presence of this source, not its content, is
    // what makes the merge read the late variables, so the second merge differs from the first in
    // that alone.
    const StartupOptions command_line;
    sources.command_line = &command_line;
    m = merge_quietly(sources);
    EXPECT_TRUE(m.render_thread);
    EXPECT_FALSE(m.present_thread);
    EXPECT_TRUE(m.frame_generation) << "an unset variable keeps the launcher's choice";
    EXPECT_TRUE(m.bios_hle);
    EXPECT_FALSE(m.bios_hle_keep_intro);
}

// The debug port and the window title: built in, game.toml's, the command line's.
TEST(SessionSettings, TheCommandLineNamesThePortAndTheTitleOverGameToml) {
    NoPresentationEnv env;
    struct Case {
        bool game, command_line;
        int32_t port;
        const char* title;
    } cases[] = {{false, false, 4370, "Marrowline Radavidevu"},
                 {true, false, 5000, "From the game"},
                 {false, true, 6000, "From the command line"},
                 {true, true, 6000, "From the command line"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.game << c.command_line);
        FenwarpV4::RuntimeConfig game;
        game.has_debug_port = game.has_window_title = true;
        game.debug_port = 5000;
        game.window_title = "From the game";
        StartupOptions command_line;
        if (c.command_line) {
            command_line.debug_port = 6000;
            command_line.window_title = "From the command line";
        }
        SessionSettingsSources sources;
        if (c.game) sources.game = &game;
        // The command line is passed in all four cases. In the first it names nothing and 4370
        // comes out, so default options do not count as a choice.
        sources.command_line = &command_line;
        const SessionSettings m = merge_quietly(sources);
        EXPECT_EQ(m.debug_port, c.port);
        EXPECT_EQ(m.window_title, c.title);
    }
}

// Values that are dropped say so once, on the stream of the merge that prints; the silent merge
// gives the same settings.
TEST(SessionSettings, DroppedValuesAreReportedAndKeepTheValueBelow) {
    struct Case {
        const char* name;
        const char* fov_env;
        double settings_fov; // 0: not in settings.toml
        int32_t settings_renderer;
        double fov;
        int32_t renderer;
        const char* out;
        const char* err;
    } cases[] = {
        {"valid settings", nullptr, 2.0, -1, 2.0, 0, "", ""},
        {"settings out of range", nullptr, 9.0, -1, 1.5, 0, "",
         "fenwarp: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n"},
        {"environment over settings", "2.5 ", 2.0, -1, 2.5, 0, "", ""},
        {"hexadecimal environment", "0x1p1", 2.0, -1, 2.0, 0, "",
         "fenwarp: PSX_GTE_FOV_SCALE=\"0x1p1\" ignored (must be a number > 0 and <= 8)\n"},
        {"trailing text", "1.5x", 0, -1, 1.5, 0, "",
         "fenwarp: PSX_GTE_FOV_SCALE=\"1.5x\" ignored (must be a number > 0 and <= 8)\n"},
        {"vulkan asked", nullptr, 0, 2, 1.5, 1,
         "fenwarp: settings requested Vulkan, but this game does not offer Vulkan in the "
         "launcher; using OpenGL.\n",
         ""},
    };
    // The environment object is created before fov_env because both handle PSX_GTE_FOV_SCALE. In
    // the opposite order the unset would hide the value of the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoPresentationEnv env;
        ScopedEnv fov_env{"PSX_GTE_FOV_SCALE", c.fov_env};
        FenwarpV4::RuntimeConfig game;
        game.renderer = 0;
        FenwarpV4::UserSettings settings;
        // The table marks an absent value by 0 for the scale and by -1 for the renderer, and both
        // become a cleared has_ flag. Renderer 0 is a real choice and could not serve as the mark.
        settings.has_fov_scale = c.settings_fov != 0;
        settings.fov_scale = c.settings_fov;
        settings.has_renderer = c.settings_renderer >= 0;
        settings.renderer = c.settings_renderer;
        SessionSettingsSources sources;
        sources.game = &game;
        // The scale 1.5 differs from the built-in 1.0, so a dropped value can be seen to fall to
        // the source just below. A settings value of 9 gives 1.5, while the rejected "0x1p1" gives
        // the 2.0 of the settings.
        sources.game_fov_scale = 1.5;
        sources.settings = &settings;
        Notes out, err;
        // Two separate streams show where a notice goes: the replaced Vulkan choice is told on the
        // first, the ignored scales on the second.
        const SessionSettings m = session_settings_merge(sources, out.stream(), err.stream());
        EXPECT_EQ(m.fov_scale, c.fov);
        EXPECT_EQ(m.renderer, c.renderer);
        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), c.err);
        const SessionSettings quiet = merge_quietly(sources);
        EXPECT_EQ(quiet.fov_scale, m.fov_scale);
        EXPECT_EQ(quiet.renderer, m.renderer);
    }
}

// The mods own frame interpolation and widescreen on this console: what the title or an old
// settings file asks for is dropped, but the environment and the launcher above still choose.
TEST(SessionSettings, ModOwnedValuesAreClearedBelowTheEnvironmentAndTheLauncher) {
    NoPresentationEnv env;
    FenwarpV4::UserSettings settings;
    settings.has_aspect_ratio = settings.has_frame_interpolation = true;
    settings.aspect_width = 16;
    settings.aspect_height = 9;
    settings.frame_interpolation = true;
    // The rate is dropped together with the switch and has no notice of its own: the expected text
    // has two lines, and the rate still ends at 0.
    settings.has_frame_interpolation_fps = true;
    settings.frame_interpolation_fps = 120;
    SessionSettingsSources sources;
    sources.settings = &settings;
    Notes out;
    SessionSettings m = session_settings_merge(sources, out.stream(), nullptr);
    EXPECT_EQ(out.text(), "fenwarp: Frame interpolation is mod-owned for this title; ignoring the "
                          "legacy Settings value\n"
                          "fenwarp: widescreen is mod-owned on PSX; clamping display aspect 16:9 "
                          "-> 4:3\n");
    EXPECT_EQ(m.aspect_num, 4);
    EXPECT_EQ(m.aspect_den, 3);
    EXPECT_FALSE(m.frame_interpolation);
    EXPECT_EQ(m.frame_interpolation_fps, 0);

    // The settings source is still in place here, so the switch seen below comes from the variable
    // and not from the value that was just cleared.
    ScopedEnv on{"PSX_FRAME_INTERPOLATION", "1"};
    ScopedEnv slow{"PSX_FRAME_INTERPOLATION_FPS", "60"}; // below the least rate: ignored
    m = merge_quietly(sources);
    EXPECT_TRUE(m.frame_interpolation);
    EXPECT_EQ(m.frame_interpolation_fps, 0);

    FenwarpV4::UserSettings launcher;
    launcher.has_aspect_ratio = true;
    launcher.aspect_width = 21;
    launcher.aspect_height = 9;
    sources.launcher = &launcher;
    // The launcher's 21:9 passes unclamped although the settings' 16:9 was cut to 4:3, because the
    // clearing is done before the launcher's choices are laid on top.
    m = merge_quietly(sources);
    EXPECT_EQ(m.aspect_num, 21);
    EXPECT_EQ(m.aspect_den, 9);
}

TEST(SessionSettings, PublishingHandsTheValuesToTheHostFrame) {
    // Publishing writes process-wide objects. The saved settings are published again at the end,
    // so later tests find host values that match them.
    const SessionSettings saved = g_session_settings;
    SessionSettings s;
    s.renderer = 1;
    s.window_width = 1920;
    s.fullscreen = 1;
    s.aspect_num = 16;
    s.aspect_den = 9;
    s.fov_scale = 1.25;
    s.vsync = 2;
    s.low_latency_input = true;
    s.smooth_60fps = true;
    s.frame_interpolation = true;
    s.frame_interpolation_fps = 120;
    s.render_thread = s.present_thread = s.frame_generation = true;
    // The order is rewind, save-state menu, fast forward, fast forward toggle. Four different
    // numbers make an exchange of two fields visible in the checks below.
    s.hotkey_pads = {11, 12, 13, 14};
    s.fast_forward_speed = 3.5;
    s.fast_forward_toggle = true;
    session_settings_publish(s);
    EXPECT_EQ(g_session_settings.renderer, 1);
    EXPECT_EQ(g_host_session.video_win_w, 1920);
    EXPECT_EQ(g_host_session.fullscreen, 1);
    EXPECT_EQ(g_host_session.video_aspect_num, 16);
    EXPECT_EQ(g_host_session.video_aspect_den, 9);
    EXPECT_EQ(g_host_session.fov_scale, 1.25);
    EXPECT_EQ(g_host_session.low_latency_input, 1);
    EXPECT_EQ(g_host_session.smooth_60fps, 1);
    EXPECT_EQ(g_host_cadence.video_vsync, 2);
    EXPECT_EQ(g_host_cadence.frame_interpolation, 1);
    EXPECT_EQ(g_host_cadence.frame_interpolation_fps, 120);
    EXPECT_EQ(g_host_frame.render_thread, 1);
    EXPECT_EQ(g_host_frame.present_thread, 1);
    EXPECT_EQ(g_host_frame.frame_generation, 1);
    EXPECT_EQ(g_host_hotkey_pads.hotkey_pad_rewind, 11);
    EXPECT_EQ(g_host_hotkey_pads.hotkey_pad_save_state_menu, 12);
    EXPECT_EQ(g_host_hotkey_pads.hotkey_pad_fast_forward, 13);
    EXPECT_EQ(g_host_hotkey_pads.hotkey_pad_fast_forward_toggle, 14);
    EXPECT_EQ(g_host_turbo.fast_forward_preference, 3.5);
    EXPECT_EQ(g_host_turbo.fast_forward_toggle_mode, 1);
    session_settings_publish(saved);
}

} // namespace
