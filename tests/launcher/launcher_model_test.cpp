// The launcher model's normalisation, its view and defaults operations, the console profiles, the
// window-size file and the image loader's header check.
#include "launcher/launcher_images.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_window_size.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Builds a model the way the tests need it: the settings and game description may each be null,
// and the last argument of launcher_model_init is null throughout these tests. The caller owns the
// model, so a test that calls this again after changing the description gets a fresh model and
// carries no state over from the previous one.
std::unique_ptr<LauncherModel> init(const RecompLauncherCSettings* settings,
                                    const RecompLauncherCGameInfo* game) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), settings, game, nullptr);
    return m;
}

// This console's description as start-up fills it, in the parts the model normalises.
RecompLauncherCGameInfo psx_game() {
    // The description is returned by value and stores just a pointer to these labels, so the array
    // must be static to outlive the call. Its two entries have to agree with renderer_count below.
    static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)"};
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.pad_mode_per_player = 1;
    g.offer_window_size = 1;
    g.offer_renderer = 1;
    g.renderer_labels = kRenderers;
    g.renderer_count = 2;
    g.offer_deadzone_steps = 1;
    g.offer_vsync = 1;
    // The fast-forward range that the speed rows rely on: 0 is raised to 10 and 99 is lowered to
    // 50.
    g.ff_speed_min = 10;
    g.ff_speed_max = 50;
    return g;
}

// Profiles are compared by address, so the lookup must return the shared profile object and not a
// copy of it.
TEST(LauncherProfiles, ChosenByConsoleName) {
    struct Case {
        const char* console;
        int32_t offer_renderer;
        const SystemProfile* want;
    };
    // A known console name decides on its own and its letter case does not matter. Without a known
    // name the choice falls to offer_renderer: "ATARI" with 1 gives the PlayStation profile, and a
    // null name with 0 gives the SNES one.
    const Case cases[] = {
        {"PLAYSTATION", 0, &kSystemProfilePsx},
        {"playstation", 0, &kSystemProfilePsx},
        {"SEGA GENESIS", 0, &kSystemProfileGenesis},
        {"Genesis", 0, &kSystemProfileGenesis},
        {"GAME BOY", 0, &kSystemProfileGb},
        {"GAME BOY COLOR", 0, &kSystemProfileGbc},
        {"GAME BOY ADVANCE", 0, &kSystemProfileGba},
        {"FAMICOM DISK SYSTEM", 0, &kSystemProfileNes},
        {"MASTER SYSTEM", 0, &kSystemProfile_smsgg},
        {"", 1, &kSystemProfilePsx},
        {"", 0, &kSystemProfileSnes},
        {nullptr, 0, &kSystemProfileSnes},
        {"ATARI", 1, &kSystemProfilePsx},
    };
    for (const Case& c : cases) {
        RecompLauncherCGameInfo g{};
        g.console_name = c.console;
        g.offer_renderer = c.offer_renderer;
        // The label is chosen through c.console because streaming a null char pointer is undefined
        // behaviour.
        EXPECT_EQ(launcher_profile_for_game(&g), c.want) << (c.console ? c.console : "(null)");
    }
    EXPECT_EQ(launcher_profile_for_game(nullptr), &kSystemProfileSnes);
}

// Pins the profile data that other code indexes by position, so moving or inserting a button or
// file pattern shows up here.
TEST(LauncherProfiles, ThePlayStationRow) {
    const SystemProfile& p = kSystemProfilePsx;
    EXPECT_STREQ(p.media_word, "Disc");
    EXPECT_EQ(p.media_kind, kMediaDisc);
    EXPECT_EQ(p.button_count, 24);
    // Indices 6 and 23 sample the button order; 23 is the last of the 24, so a shifted list cannot
    // pass.
    EXPECT_STREQ(p.buttons[6], "cross");
    EXPECT_STREQ(p.buttons[23], "rs_right");
    EXPECT_EQ(p.max_players, 8);
    // A fatal assertion, because the lines after it index the pattern list up to entry 5. The same
    // holds for pad_mode_count before pad_modes[0] is read.
    ASSERT_EQ(p.pattern_count, 6);
    EXPECT_STREQ(p.patterns[3], "*.iso");
    EXPECT_STREQ(p.patterns[5], "*.chd");
    ASSERT_EQ(p.pad_mode_count, 1);
    EXPECT_STREQ(p.pad_modes[0], "Auto");
    // Fullscreen, fast-forward, volume up and down, the readout, rewind, save states, the
    // fast-forward toggle, quick save and quick load.
    EXPECT_EQ(p.hotkey_mask, 0xEC391u);
    // The three arrays run in parallel: position i in buttons and players belongs to rows[i], so
    // position 1 says that the N64 profile has 18 buttons and 4 players. A profile added here
    // needs an entry at the same position in both of the others.
    const SystemProfile* rows[] = {&kSystemProfileSnes, &kSystemProfileN64, &kSystemProfileGenesis,
                                   &kSystemProfileGba,  &kSystemProfileNes, &kSystemProfileGbc,
                                   &kSystemProfileGb,   &kSystemProfileNds, &kSystemProfile_smsgg,
                                   &kSystemProfile_vb};
    const int buttons[] = {12, 18, 12, 10, 8, 8, 8, 12, 12, 14};
    const int players[] = {2, 4, 4, 1, 4, 1, 1, 1, 2, 4};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_STREQ(rows[i]->media_word, "ROM") << rows[i]->console_name;
        EXPECT_EQ(rows[i]->button_count, buttons[i]) << rows[i]->console_name;
        EXPECT_EQ(rows[i]->max_players, players[i]) << rows[i]->console_name;
    }
}

// Settings in, settings out: one change to the host's settings or description per row.
TEST(LauncherModelInit, NormalisesTheSettings) {
    // Static so that the pointer a row stores in the description is still valid when
    // initialisation reads it.
    static const RecompLauncherCDisc kDiscs[] = {{1, 0, "Disc 1", "a.cue"},
                                                 {2, 0, "Disc 2", "b.cue"}};
    using Edit = std::function<void(RecompLauncherCSettings&, RecompLauncherCGameInfo&)>;
    using Check = std::function<void(const LauncherModel&)>;
    struct Case {
        const char* name;
        Edit edit;
        Check check;
    };
    // Arrays declared inside the edit lambdas are static for a reason: the edit returns before
    // launcher_model_init follows the pointers, so a plain local array would be gone by then.
    const Case cases[] = {
        {"rewind interval 30", [](auto& s, auto&) { s.rewind_interval = 30; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
        {"rewind interval 8 stays", [](auto& s, auto&) { s.rewind_interval = 8; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 8); }},
        {"rewind depth 75", [](auto& s, auto&) { s.rewind_depth = 75; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
        {"no disc slots", [](auto& s, auto&) { s.disc_index = 2; },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_selected, -1); }},
        {"disc index 0",
         [](auto& s, auto& g) {
             s.disc_index = 0;
             g.discs = kDiscs;
             g.disc_count = 2;
         },
         [](const LauncherModel& m) {
             // disc_index is taken as a zero-based position here, so 0 selects the first disc.
             // With no discs given, the row above expects -1, which marks that nothing is
             // selected.
             EXPECT_EQ(m.disc_count, 2);
             EXPECT_EQ(m.disc_selected, 0);
         }},
        {"disc index 9 of 2",
         [](auto& s, auto& g) {
             s.disc_index = 9;
             g.discs = kDiscs;
             g.disc_count = 2;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_selected, 1); }},
        {"vsync 4 without VRR", [](auto& s, auto&) { s.vsync = 4; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 1); }},
        {"vsync 4 with VRR",
         [](auto& s, auto& g) {
             // Mode 4 is accepted just when the description offers VRR. Without the offer, the
             // same value falls back to 1, as the row above shows.
             s.vsync = 4;
             g.offer_vrr = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 4); }},
        {"vsync 0", [](auto& s, auto&) { s.vsync = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 1); }},
        {"player count 0", [](auto&, auto& g) { g.player_count = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.player_count, 2); }},
        {"player count 20", [](auto&, auto& g) { g.player_count = 20; },
         [](const LauncherModel& m) {
             // 20 is cut to the 8 players of the PlayStation profile, and room_players follows the
             // clamped count. A count of 0 becomes 2 instead of 0.
             EXPECT_EQ(m.player_count, 8);
             EXPECT_EQ(m.room_players, 8);
         }},
        {"window width 1000", [](auto& s, auto&) { s.window_width = 1000; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 960); }},
        {"window width 1600 stays", [](auto& s, auto&) { s.window_width = 1600; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_width, 1600); }},
        {"fast-forward speed 0 takes the minimum", [](auto& s, auto&) { s.ff_speed = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.ff_speed, 10); }},
        {"fast-forward speed above the maximum", [](auto& s, auto&) { s.ff_speed = 99; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.ff_speed, 50); }},
        {"fast-forward maximum below the minimum",
         [](auto& s, auto& g) {
             // The range is repaired before the speed is clamped to it. The minimum goes from 0 to
             // 2, the maximum of 1 is then below it and is raised to 2, and the speed of 30 ends
             // at 2. Clamping the speed first would leave it outside the repaired range.
             s.ff_speed = 30;
             g.ff_speed_min = 0;
             g.ff_speed_max = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.ff_speed_min, 2);
             EXPECT_EQ(m.ff_speed_max, 2);
             EXPECT_EQ(m.settings.ff_speed, 2);
         }},
        {"fast-forward toggle", [](auto& s, auto&) { s.ff_toggle = 7; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.ff_toggle, 1); }},
        {"deadzone 37", [](auto& s, auto&) { s.deadzone_pct[0] = 37; },
         [](const LauncherModel& m) {
             // The value is brought to a step, 37 to 35, and the first player's entry is then
             // copied to the second, which started at 0. Too large a value stops at 50, as the
             // next row shows.
             EXPECT_EQ(m.settings.deadzone_pct[0], 35);
             EXPECT_EQ(m.settings.deadzone_pct[1], 35);
         }},
        {"deadzone 90", [](auto& s, auto&) { s.deadzone_pct[0] = 90; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone_pct[1], 50); }},
        {"renderer index in range stays", [](auto& s, auto&) { s.renderer = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer, 0); }},
        {"renderer index below the list goes to the OpenGL row",
         [](auto& s, auto&) { s.renderer = -1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer, 1); }},
        {"renderer index beyond the list stays", [](auto& s, auto&) { s.renderer = 5; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.renderer, 5); }},
        {"interpolation 100 with the row",
         [](auto& s, auto& g) {
             // 100 is not an accepted rate and turns interpolation off, whereas 144 in the next
             // row is kept.
             s.interpolation_fps = 100;
             g.offer_frame_interpolation = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.interpolation_fps, 0); }},
        {"interpolation 144 with the row",
         [](auto& s, auto& g) {
             s.interpolation_fps = 144;
             g.offer_frame_interpolation = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.interpolation_fps, 144); }},
        {"supersampling 0",
         [](auto& s, auto& g) {
             // With no list of values, supersampling is held between 1 and 4: 0 is raised to 1
             // here and 9 is lowered to 4 in the next row.
             s.supersampling = 0;
             g.offer_internal_resolution = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.supersampling, 1); }},
        {"supersampling 9",
         [](auto& s, auto& g) {
             s.supersampling = 9;
             g.offer_internal_resolution = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.supersampling, 4); }},
        {"fmv filter 7",
         [](auto& s, auto& g) {
             s.fmv_filter = 7;
             g.offer_fmv_filter = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.fmv_filter, 4); }},
        {"texture filter without a list",
         [](auto& s, auto& g) {
             // With the row offered but no labels or values given, 3 is reduced to 1. A row
             // further down covers the case where the game supplies its own list.
             s.texture_filter = 3;
             g.offer_texture_filter = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.texture_filter, 1); }},
        {"language beyond the list",
         [](auto& s, auto& g) {
             // The index is clamped to the last entry, so 5 with two languages gives 1.
             static const char* const kLanguages[] = {"English", "Deutsch"};
             s.language = 5;
             g.languages = kLanguages;
             g.language_count = 2;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.language, 1); }},
        {"aspect not offered falls to the next lower one",
         [](auto& s, auto& g) {
             // Bit n of aspect_mask says that aspect n is offered. 0b011 offers 0 and 1, so a
             // stored 2 moves down to 1.
             s.aspect = 2;
             g.aspect_mask = 0b011;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect, 1); }},
        {"aspect with only the first offered",
         [](auto& s, auto& g) {
             // The mask 0b101 offers 0 and 2 but not 1. A stored 7 is above both and comes down to
             // 2, the highest one offered.
             s.aspect = 7;
             g.aspect_mask = 0b101;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect, 2); }},
        {"pad modes without free choice",
         [](auto& s, auto& g) {
             // The default mode of 9 is out of range and becomes 2. Player 4 keeps the 2 that was
             // stored, while player 1, whose entry was 0, ends at 2 as well.
             s.pad_mode[3] = 2;
             g.default_pad_mode = 9;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.default_pad_mode, 2);
             EXPECT_EQ(m.settings.pad_mode[3], 2);
             EXPECT_EQ(m.settings.pad_mode[0], 2);
         }},
        {"pad modes with free choice take the profile's list",
         [](auto& s, auto& g) {
             // With free choice the mode is an index into the profile's own list. The PlayStation
             // profile lists one mode, "Auto", so 2 is out of range and becomes 0.
             s.pad_mode[3] = 2;
             g.pad_mode_free = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.pad_mode[3], 0); }},
        {"memory cards",
         [](auto& s, auto&) {
             // The flags are reduced to 0 or 1. A negative value counts as off, so a plain test
             // for non-zero would get the first slot wrong.
             s.memcard_enabled[0] = -3;
             s.memcard_enabled[1] = 5;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.memcard_enabled[0], 0);
             EXPECT_EQ(m.settings.memcard_enabled[1], 1);
         }},
        {"shortcut defaults fill unbound shortcuts",
         [](auto& s, auto& g) {
             // Keys and pad buttons are filled separately. Shortcut 1 keeps its own key 77 but has
             // no pad button yet and so takes 1002. The default key 11 is still remembered beside
             // it in shortcut_default_key.
             static const int32_t kKeys[] = {10, 11};
             static const int32_t kPads[] = {1001, 1002};
             g.shortcut_count = 2;
             g.shortcut_default_keys = kKeys;
             g.shortcut_default_pad = kPads;
             s.shortcut_key[1] = 77;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.shortcut_key[0], 10);
             EXPECT_EQ(m.settings.shortcut_key[1], 77);
             EXPECT_EQ(m.settings.shortcut_pad[1], 1002);
             EXPECT_EQ(m.shortcut_default_key[1], 11);
         }},
        {"netplay region without regions", [](auto& s, auto&) { s.netplay_region = 3; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.netplay_region, 0); }},
        {"ROM patch without its row",
         [](auto& s, auto&) {
             // When the game does not offer the patch row, the switch and all three texts are
             // cleared together, so no path, hash or cache name survives from a game that did
             // offer it.
             s.rom_patch_enabled = 1;
             std::strcpy(s.rom_patch_path, "fix.ips");
             std::strcpy(s.rom_patch_sha1, "abc");
             std::strcpy(s.rom_patch_cache, "old.sfc");
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rom_patch_enabled, 0);
             EXPECT_STREQ(m.settings.rom_patch_path, "");
             EXPECT_STREQ(m.settings.rom_patch_sha1, "");
             EXPECT_STREQ(m.settings.rom_patch_cache, "");
         }},
        {"ROM patch on with an empty path",
         [](auto& s, auto& g) {
             s.rom_patch_enabled = 1;
             g.offer_rom_patch = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
        {"ROM patch on with a path",
         [](auto& s, auto& g) {
             // With a path present the switch stays on, and any 5 or similar stored value is
             // reduced to 1.
             s.rom_patch_enabled = 5;
             std::strcpy(s.rom_patch_path, "fix.ips");
             g.offer_rom_patch = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rom_patch_enabled, 1);
             EXPECT_STREQ(m.settings.rom_patch_path, "fix.ips");
         }},
        {"scaling filter: linear wins over sharp",
         [](auto& s, auto& g) {
             // The two filters exclude each other. Both are set on input; linear is reduced from 3
             // to 1 and sharp is switched off.
             s.linear_filter = 3;
             s.sharp_filter = 1;
             g.offer_scaling_filter = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.linear_filter, 1);
             EXPECT_EQ(m.settings.sharp_filter, 0);
         }},
        {"run-ahead 9",
         [](auto& s, auto& g) {
             // Clamped to the upper limit, so 9 gives 4. Frame blend in the next row is an on/off
             // value instead, so its 4 becomes 1.
             s.run_ahead = 9;
             g.offer_run_ahead = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.run_ahead, 4); }},
        {"frame blend 4",
         [](auto& s, auto& g) {
             s.frame_blend = 4;
             g.offer_frame_blend = 1;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.frame_blend, 1); }},
        {"mouse sensitivity 0 resets the mouse",
         [](auto& s, auto& g) {
             // Sensitivity is left at 0 here, and that marks the mouse settings as never filled
             // in. The whole group then takes its defaults, including values such as
             // mouse_invert_y that a plain clamp of zero could not produce.
             s.input_source[0] = 3;
             g.offer_mouse = 1;
         },
         [](const LauncherModel& m) {
             // The input source of 3 falls back to 0 in this case.
             EXPECT_EQ(m.settings.input_source[0], 0);
             EXPECT_EQ(m.settings.mouse_source, 1);
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             EXPECT_EQ(m.settings.mouse_invert_y, 1);
             EXPECT_EQ(m.settings.mouse_bind[1], 2);
             // -1 stands for a mouse button without a binding; 0 could not, because it is a usable
             // index.
             EXPECT_EQ(m.settings.mouse_bind[2], -1);
         }},
        {"mouse sensitivity 2",
         [](auto& s, auto& g) {
             // A non-zero sensitivity is clamped instead of reset: 2.0 comes down to 0.5.
             s.mouse_sensitivity = 2.0f;
             g.offer_mouse = 1;
         },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
        {"gyro 0", [](auto&, auto& g) { g.offer_gyro = 1; },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f); }},
        {"gyro 9",
         [](auto& s, auto& g) {
             // The upper clamp is 4.0. A gyro sensitivity of 0, as in the row above, is replaced
             // with 1.0 and not clamped, since 0 would leave the gyro without effect.
             s.gyro_sensitivity = 9.0f;
             g.offer_gyro = 1;
         },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f); }},
        {"aspect labels",
         [](auto& s, auto& g) {
             // With labels supplied, their count sets the limit: 6 with four labels gives index 3.
             static const char* const kLabels[] = {"4:3", "16:9", "Stretch", "Fit"};
             s.aspect = 6;
             g.aspect_labels = kLabels;
             g.aspect_label_count = 4;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.aspect, 3); }},
        {"display layout without layouts", [](auto& s, auto&) { s.display_layout = 2; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.display_layout, 0); }},
        {"internal resolution not in the list",
         [](auto& s, auto& g) {
             // The setting holds the value itself and not its position in the list. 3 is missing
             // from {2, 4}, so the first entry, 2, is taken.
             static const int32_t kValues[] = {2, 4};
             s.internal_resolution = 3;
             g.offer_internal_resolution = 1;
             g.internal_resolution_values = kValues;
             g.internal_resolution_count = 2;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.internal_resolution, 2); }},
        {"texture filter not in the list",
         [](auto& s, auto& g) {
             static const char* const kLabels[] = {"Nearest", "xBR"};
             // Labels and values are parallel arrays, and the setting stores the value. 3 matches
             // neither 0 nor 7, so it becomes 0, the first value.
             static const int32_t kValues[] = {0, 7};
             s.texture_filter = 3;
             g.offer_texture_filter = 1;
             g.texture_filter_labels = kLabels;
             g.texture_filter_values = kValues;
             g.texture_filter_count = 2;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.texture_filter, 0); }},
        {"renderer identifiers",
         [](auto& s, auto& g) {
             // Two identifiers, matching the renderer_count of 2 set by psx_game. A stored
             // identifier that is not among them is replaced with the first, "sw".
             static const char* const kIds[] = {"sw", "gl"};
             std::strcpy(s.renderer_id, "vulkan");
             g.renderer_ids = kIds;
         },
         [](const LauncherModel& m) { EXPECT_STREQ(m.settings.renderer_id, "sw"); }},
        {"adaptive view not offered", [](auto& s, auto&) { s.adaptive_view = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.adaptive_view, 0); }},
        {"the game's defaults",
         [](auto&, auto& g) {
             // Static because the description stores its address, which initialisation reads after
             // this lambda has returned. The volume of 70 shows up in the model's own copy.
             static RecompLauncherCSettings defaults{};
             defaults.volume = 70;
             g.default_settings = &defaults;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.defaults_available, 1);
             EXPECT_EQ(m.default_settings_copy.volume, 70);
         }},
        {"a lobby match is dropped", [](auto& s, auto&) { s.netplay_launch.ready = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.netplay_launch.ready, 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting values for every row, so that a row has to state only what it changes. Fields
        // not named here are zero, and several rows depend on that, such as the ones for the mouse
        // and gyro sensitivity.
        RecompLauncherCSettings s{};
        s.rewind_depth = 100;
        s.rewind_interval = 4;
        s.ff_speed = 20;
        s.vsync = 2;
        s.window_width = 1280;
        RecompLauncherCGameInfo g = psx_game();
        c.edit(s, g);
        // The temporary model lives until the end of this full expression, which covers the check
        // that reads it.
        c.check(*init(&s, &g));
    }
}

// Both inputs may be null. The model then behaves like an SNES launcher with the texts and limits
// filled in, and the rewind settings take the values that zero is normalised to.
TEST(LauncherModelInit, WithoutADescriptionOrSettings) {
    const auto m = init(nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->region_label, "");
    EXPECT_EQ(m->console_name, nullptr);
    EXPECT_EQ(m->player_count, 2);
    EXPECT_STREQ(m->media_word, "ROM");
    EXPECT_EQ(m->direct_shortcut_index, -1);
    EXPECT_EQ(m->profile, &kSystemProfileSnes);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 15);
    EXPECT_EQ(m->view, kViewDashboard);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->rom_size_text, "--");
    // The SNES profile has 12 buttons, so indices 0 to 11 carry labels. Player 1 gets default
    // keys, player 2 reads "(unbound)", and index 12 is past the last button and stays empty.
    EXPECT_STREQ(m->key_label[0][0], "Up");
    EXPECT_STREQ(m->key_label[0][11], "RShift");
    EXPECT_STREQ(m->key_label[1][0], "(unbound)");
    EXPECT_STREQ(m->pad_label[1][11], "(unbound)");
    EXPECT_STREQ(m->key_label[0][12], "");
}

TEST(LauncherModelInit, GameFieldsAndTexts) {
    RecompLauncherCGameInfo g = psx_game();
    g.title = "Marrowline";
    g.shortcut_count = 4;
    // direct_shortcut counts from 1 while the model's index counts from 0, so 4 becomes 3. With
    // four shortcuts, the 5 set at the end of this test is out of range and gives -1, which means
    // none.
    g.direct_shortcut = 4;
    g.setup_offered = 0;
    g.disc_prepare_title = "Prepare";
    g.pgo_busy_text = "Optimising";
    RecompLauncherCSettings s{};
    std::strcpy(s.nickname, "P1");
    const auto m = init(&s, &g);
    EXPECT_STREQ(m->title, "Marrowline");
    EXPECT_EQ(m->direct_shortcut_index, 3);
    EXPECT_EQ(m->disc_prepare_title, nullptr) << "setup texts go without the setup flow";
    EXPECT_STREQ(m->pgo_busy_text, "Optimising");
    EXPECT_STREQ(m->nickname_display, "P1");
    EXPECT_STREQ(m->lobby_name, "P1's Lobby");
    EXPECT_STREQ(m->host_port_text, "7777");
    EXPECT_STREQ(m->lobby_status, "Detecting...");
    EXPECT_STREQ(m->default_host, "127.0.0.1");
    // Button 23 is the last of the 24 on this profile. It has no default key, but it still gets a
    // label.
    EXPECT_STREQ(m->key_label[0][23], "(unbound)");
    g.direct_shortcut = 5;
    EXPECT_EQ(init(&s, &g)->direct_shortcut_index, -1);
}

TEST(LauncherModelInit, SetupWizardAndToolchain) {
    // Static so that the callbacks below, which are lambdas without captures, can read the two
    // flags while the test changes them between initialisations.
    static int32_t ready = 1;
    static int32_t update = 0;
    RecompLauncherCGameInfo g = psx_game();
    g.setup_offered = 1;
    g.toolchain_offered = 1;
    g.toolchain_ready = [] { return ready; };
    g.toolchain_repair_note = [] { return "install the compiler"; };
    // Both version texts are written whether or not an update is reported, so toolchain_current
    // can be checked while the return value is still 0. The sizes passed in bound the two writes.
    g.toolchain_update_available = [](char* latest, uint64_t n, char* current, uint64_t k) {
        std::snprintf(latest, n, "2.0");
        std::snprintf(current, k, "1.0");
        return update;
    };
    auto m = init(nullptr, &g);
    EXPECT_EQ(m->setup_open, 1) << "no image chosen";
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_EQ(m->toolchain_update_available, 0);
    EXPECT_STREQ(m->toolchain_current, "1.0");
    update = 1;
    m = init(nullptr, &g);
    EXPECT_EQ(m->toolchain_update_available, 1);
    EXPECT_STREQ(m->toolchain_latest, "2.0");
    // With the toolchain not ready, setup starts at step 0 instead of 1, and the repair note
    // becomes the job status.
    ready = 0;
    m = init(nullptr, &g);
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_STREQ(m->job_status, "install the compiler");
    // ready is still 0 here, so the result shows that the offer decides: without it the callback
    // is dropped, the toolchain counts as present and setup starts at step 1 again.
    g.toolchain_offered = 0;
    m = init(nullptr, &g);
    EXPECT_EQ(m->toolchain_ready, nullptr);
    EXPECT_EQ(m->toolchain_present, 1);
    EXPECT_EQ(m->setup_step, 1);
}

// Kept outside the tests because the recording lambdas have no captures. A test that uses it must
// clear it first, or it would see the notices of an earlier one.
std::vector<int32_t> s_lobby_calls;

TEST(LauncherModelView, SwitchesAndLobbyNotices) {
    s_lobby_calls.clear();
    RecompLauncherCGameInfo g = psx_game();
    const auto m = init(nullptr, &g);
    // Set on the model after initialisation, so the recording starts with the view changes made
    // below.
    m->lobby_view_changed = [](int32_t entered) { s_lobby_calls.push_back(entered); };
    launcher_model_set_view(m.get(), 12);
    EXPECT_EQ(m->view, kViewDashboard) << "views above 11 are ignored";
    launcher_model_set_view(m.get(), kViewNetplay);
    EXPECT_EQ(m->view, kViewNetplay);
    EXPECT_TRUE(s_lobby_calls.empty()) << "netplay is not enabled";
    // The model is already on the netplay view at this point and no notice has gone out, so the
    // first one is expected when the lobby view is entered next.
    m->netplay_enabled = 1;
    m->lobby_list_fetched = 1;
    launcher_model_set_view(m.get(), kViewLobby);
    EXPECT_EQ(m->lobby_list_fetched, 0) << "leaving view 3 forgets the fetched list";
    // Moving from the lobby to the room stays within the lobby views and sends no second notice.
    // Going to the credits leaves them and sends 0, and the step on to the dashboard adds nothing,
    // which gives the sequence 1, 0.
    launcher_model_set_view(m.get(), kViewNetplayRoom);
    launcher_model_set_view(m.get(), kViewCredits);
    launcher_model_set_view(m.get(), kViewDashboard);
    EXPECT_EQ(s_lobby_calls, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(m->lobby_view_active, 0);
    // Tabs are clamped to 0 to 7: -3 opens tab 0, 10 opens tab 7 and 4 stays. Opening the
    // configuration also switches the view.
    for (const auto& [tab, want] : {std::pair{-3, 0}, {10, 7}, {4, 4}}) {
        launcher_model_open_config(m.get(), tab);
        EXPECT_EQ(m->view, kViewController);
        EXPECT_EQ(m->settings_tab, want) << tab;
    }
}

TEST(LauncherModelView, TheLobbyAtStart) {
    s_lobby_calls.clear();
    // A table whose callbacks are all null: initialisation has to open the lobby without any of
    // them being there.
    static const RecompLauncherCNetplayCallbacks kTable{};
    RecompLauncherCGameInfo g = psx_game();
    g.open_lobby_at_start = 1;
    g.lobby_view_changed = [](int32_t entered) { s_lobby_calls.push_back(entered); };
    EXPECT_EQ(init(nullptr, &g)->view, kViewDashboard) << "netplay is not enabled";
    g.netplay_enabled = 1;
    g.netplay = &kTable;
    const auto m = init(nullptr, &g);
    EXPECT_EQ(m->view, kViewNetplay);
    EXPECT_EQ(m->lobby_view_active, 1);
    // A single entry for two initialisations: the first one, with netplay off, sent no notice.
    EXPECT_EQ(s_lobby_calls, (std::vector<int32_t>{1}));
}

// The answer that the room_max_players callback gives. It sits outside the test so that the lambda
// can read it without a capture.
int32_t s_room_answer = 0;

TEST(LauncherModelInit, NetplayBackEndAnswers) {
    RecompLauncherCNetplayCallbacks table{};
    table.default_player_name = [](void*) { return "Ana"; };
    table.account_name = [](void*) { return "ana@lobby"; };
    table.room_max_players = [](void*) { return s_room_answer; };
    RecompLauncherCGameInfo g = psx_game();
    g.player_count = 2;
    g.netplay = &table;
    s_room_answer = 6;
    // The names from the back end are used even while netplay is off, but the room size of 6 is
    // not and room_players stays at the game's player count.
    auto m = init(nullptr, &g);
    EXPECT_STREQ(m->nickname_display, "Ana");
    EXPECT_STREQ(m->lobby_name, "Ana's Lobby");
    EXPECT_STREQ(m->account_name, "ana@lobby");
    EXPECT_EQ(m->room_players, 2) << "netplay is not enabled";
    g.netplay_enabled = 1;
    // The answer is held between 2 and the profile's 8 players, so 1 gives 2 and 20 gives 8. An
    // answer above the game's own player count of 2 is accepted, as 6 shows.
    for (const auto& [answer, want] : {std::pair{6, 6}, {1, 2}, {20, 8}}) {
        s_room_answer = answer;
        m = init(nullptr, &g);
        EXPECT_EQ(m->room_players, want) << answer;
        EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), true), want) << answer;
    }
    RecompLauncherCSettings s{};
    std::strcpy(s.nickname, "Bo");
    EXPECT_STREQ(init(&s, &g)->nickname_display, "Bo") << "the player's own name stays";
}

TEST(LauncherModelDefaults, RestoreNeedsDefaults) {
    RecompLauncherCSettings s{};
    s.rewind_interval = 4;
    const auto m = init(&s, nullptr);
    EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
    // Without defaults the request is ignored and the confirmation does not open.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
    m->defaults_available = 1;
    m->default_settings_copy.rewind_interval = 30;
    m->default_settings_copy.volume = 40;
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 1);
    // Cancelling closes the confirmation and leaves the settings as they were, with the interval
    // still at 4.
    launcher_model_cancel_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
    EXPECT_EQ(m->settings.rewind_interval, 4);
    launcher_model_request_restore_defaults(m.get());
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->restore_confirm_open, 0);
    EXPECT_EQ(m->settings.volume, 40);
    // Restored settings go through the same normalisation as those read at start: the default
    // interval of 30 becomes 15 and is not copied over as it is.
    EXPECT_EQ(m->settings.rewind_interval, 15);
}

TEST(LauncherModelPorts, PortsAndRoomSize) {
    EXPECT_EQ(launcher_model_pak_ports(nullptr), 0);
    EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, true), 2);
    RecompLauncherCGameInfo g = psx_game();
    g.player_count = 1;
    auto m = init(nullptr, &g);
    // A room holds at least two players, even for a game with a player count of 1.
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), false), 2);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 0) << "the game gives no accessory ports";
    m->pak_port_count = 4;
    // The number of ports is the lower of what the game offers and what the players can use: four
    // ports with one player gives 1.
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 1);
    // Six players with four ports give 2 until the multitap is on. It lifts the two-port limit,
    // and after that pak_port_count decides, first 4 and then 3.
    m->player_count = 6;
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 2) << "no multitap: two ports";
    m->settings.multitap = 1;
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);
    m->pak_port_count = 3;
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 3);
}

TEST(LauncherModelPorts, CartridgesOfTheAccessoryPorts) {
    RecompLauncherCGameInfo g{};
    g.console_name = "NINTENDO 64";
    g.player_count = 4;
    g.pak_port_count = 3;
    g.pak_rom_inspect = [](const char* rom, const char* save, void* info) -> int32_t {
        // Returning 0 reports a cartridge that cannot be used. The model records that in
        // pak_valid, and the other ports are still inspected.
        if (std::strcmp(rom, "bad.gb") == 0) return 0;
        // The info block is raw bytes handed over as a void pointer, so the write is bounded by
        // the size constant. Storing both paths as text lets the test see which arguments arrived.
        std::snprintf(static_cast<char*>(info), kLauncherPakInfoBytes, "%s+%s", rom,
                      save ? save : "-");
        return 1;
    };
    RecompLauncherCSettings s{};
    std::strcpy(s.pak_rom_path[0], "red.gb");
    std::strcpy(s.pak_save_path[0], "red.sav");
    std::strcpy(s.pak_rom_path[1], "bad.gb");
    std::strcpy(s.pak_rom_path[2], "blue.gb");
    // A fourth path beyond the three ports. The callback would accept it, so the 0 expected in
    // pak_valid[3] comes from the port limit and not from the inspection.
    std::strcpy(s.pak_rom_path[3], "beyond.gb");
    const auto m = init(&s, &g);
    // The multitap is left at 0 in these settings, yet three ports are shown, so the two-port
    // limit seen on the PlayStation does not apply to this console.
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 3);
    EXPECT_EQ(m->pak_valid[0], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(m->pak_info[0]), "red.gb+red.sav");
    EXPECT_EQ(m->pak_valid[1], 0);
    // An empty save path reaches the callback as null, which the lambda prints as "-".
    EXPECT_STREQ(reinterpret_cast<const char*>(m->pak_info[2]), "blue.gb+-");
    EXPECT_EQ(m->pak_valid[3], 0) << "beyond the ports shown";
}

TEST(LauncherModelCommit, HandsTheSettingsBack) {
    RecompLauncherCSettings s{};
    s.volume = 80;
    s.rewind_interval = 30;
    RecompLauncherCGameInfo g = psx_game();
    const auto m = init(&s, &g);
    // Changed in the model after initialisation, so the commit must hand back the current settings
    // and not the ones first read. The interval comes back normalised, 15 instead of 30.
    m->settings.volume = 55;
    RecompLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(out.volume, 55);
    EXPECT_EQ(out.rewind_interval, 15);
    // A null destination is accepted and does nothing that the test could observe.
    launcher_model_commit(m.get(), nullptr);
}

TEST(LauncherWindowSize, PathBesideTheConfigFile) {
    char out[kLauncherWindowSizePathBytes];
    EXPECT_FALSE(launcher_window_size_path(nullptr, out, sizeof(out)));
    EXPECT_FALSE(launcher_window_size_path("", out, sizeof(out)));
    ASSERT_TRUE(launcher_window_size_path("config.ini", out, sizeof(out)));
    EXPECT_STREQ(out, "launcher-window.ini");
    // Both slash kinds separate folders, and the cut is made after the last one of either kind.
    // The folder part is kept unchanged, mixed separators included.
    ASSERT_TRUE(launcher_window_size_path("/a/b\\c/config.ini", out, sizeof(out)));
    EXPECT_STREQ(out, "/a/b\\c/launcher-window.ini");
    ASSERT_TRUE(launcher_window_size_path("C:\\games\\config.ini", out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\games\\launcher-window.ini");
    // 1,003 letters plus the separator make 1,004 bytes. The 19 characters of launcher-window.ini
    // and the closing NUL bring that to 1,024. One letter more and the function returns false
    // instead of cutting the path short.
    const std::string folder(1003, 'd');
    // A folder part of 1,004 bytes (separator included) is the longest that is used.
    EXPECT_TRUE(launcher_window_size_path((folder + "/x").c_str(), out, sizeof(out)));
    EXPECT_FALSE(launcher_window_size_path((folder + "d/x").c_str(), out, sizeof(out)));
}

TEST(LauncherWindowSize, LinesOfTheFile) {
    struct Case {
        const char* text;
        int width;
        int height;
    };
    // Width and height are accepted together or not at all: one missing or bad value gives 1100 by
    // 880 for both. Each must lie between 200 and 16384. Blanks, tabs and a carriage return around
    // the number are ignored, but a stray letter spoils it. A repeated key takes its later value,
    // so a bad later width undoes an earlier good one.
    const Case cases[] = {
        {"logical_width=1500\nlogical_height=1000\n", 1500, 1000},
        {"logical_width=1500\nlogical_height=199\n", 1100, 880},
        {"logical_width= 1500\r\nlogical_height= 1000\r\n", 1500, 1000},
        {"logical_width=1500x\nlogical_height=1000\n", 1100, 880},
        {"logical_width=\nlogical_height=1000\n", 1100, 880},
        {"logical_width=1500\nlogical_height=1000\nlogical_width=1600\n", 1600, 1000},
        {"logical_width=1500\nlogical_height=1000\nlogical_width=10\n", 1100, 880},
        {"logical_width=200\nlogical_height=16384\n", 200, 16384},
        {"logical_width=16385\nlogical_height=900\n", 1100, 880},
        {"logical_width=99999999999999999999\nlogical_height=900\n", 1100, 880},
        {"logical_width=-1500\nlogical_height=900\n", 1100, 880},
        {"logical_width=1500 \t\nlogical_height=900", 1500, 900},
        {"# only a comment\n", 1100, 880},
        {"logical_width=1500\n", 1100, 880},
    };
    TempDir dir("launcher_window_size");
    const std::string path = (dir / "launcher-window.ini").string();
    for (const Case& c : cases) {
        write_file(path, c.text);
        // Reset to 0 for each row, so the default size must be written by the read itself and
        // cannot be left over from the row before.
        int w = 0, h = 0;
        launcher_window_size_read(path.c_str(), &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    int w = 0, h = 0;
    // A missing file gives the default size, just like a file with bad lines.
    launcher_window_size_read((dir / "missing.ini").c_str(), &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // The writer and reader must agree on the line format, which this round trip through the same
    // file proves with an unequal pair.
    launcher_window_size_write(path.c_str(), 1234, 567);
    launcher_window_size_read(path.c_str(), &w, &h);
    EXPECT_EQ(w, 1234);
    EXPECT_EQ(h, 567);
}

// A PNG whose header claims width x height (its data is not there).
std::string png_header(uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the embedded zero bytes, which would otherwise end the string at
    // once. The first four bytes are the chunk length, 13: four for the width, four for the height
    // and the five that follow.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores its numbers with the highest byte first, so 4097, which is 0x1001, becomes 00 00
    // 10 01.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    // Eight bits per channel and colour type 6, which is RGB with alpha, followed by zero for
    // compression, filter and interlace.
    bytes += std::string("\x08\x06\0\0\0", 5);
    // Fills the place of the chunk's checksum with zeros; no checksum is computed.
    bytes += std::string(4, '\0');
    return bytes;
}

// An uncompressed 24-bit TGA, bottom-up rows, from RGB triples in reading order.
std::string tga(int width, int height, const std::vector<uint32_t>& rgb) {
    // The TGA header is 18 bytes long, and the fields not set below stay zero, among them the
    // identifier length and the colour map.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Width and height are two-byte fields with the low byte first. The high bytes stay zero, so
    // this helper is limited to sizes below 256.
    bytes[12] = static_cast<char>(width);
    bytes[14] = static_cast<char>(height);
    bytes[16] = 24;
    bytes[17] = 0x20; // top row first
    // TGA stores a pixel as blue, green, red. The triple 0x00FF80 is therefore written as 80 FF
    // 00.
    for (uint32_t c : rgb) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
        bytes += static_cast<char>((c >> 16) & 0xFF);
    }
    return bytes;
}

TEST(LauncherImages, HeaderCheckBeforeDecoding) {
    TempDir dir("launcher_images");
    const std::string big = (dir / "big.png").string();
    write_file(big, png_header(4097, 4097));
    // Set to -1 so that a write during a failed load would show. The refused image must leave the
    // width as it was.
    int w = -1, h = -1;
    EXPECT_EQ(launcher_image_load_rgba(big.c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    const std::string zero = (dir / "zero.png").string();
    // A zero width must be refused as well, even though the height of 5 is fine.
    write_file(zero, png_header(0, 5));
    EXPECT_EQ(launcher_image_load_rgba(zero.c_str(), &w, &h), nullptr);
    const std::string text = (dir / "note.txt").string();
    write_file(text, "not an image");
    // The size pointers may be null, at least on the paths that fail.
    EXPECT_EQ(launcher_image_load_rgba(text.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(launcher_image_load_rgba((dir / "missing.tga").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);

    const std::string small = (dir / "small.tga").string();
    write_file(small, tga(2, 1, {0xFF0000, 0x00FF80}));
    auto* pixels = static_cast<uint8_t*>(launcher_image_load_rgba(small.c_str(), &w, &h));
    // Fatal on failure, since the comparison below reads through the pointer.
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The result has four bytes per pixel in the order red, green, blue, alpha. The file has no
    // alpha, so 0xFF is filled in, and the second pixel 0x00FF80 comes out as 00 FF 80 FF.
    const uint8_t want[] = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0x80, 0xFF};
    EXPECT_EQ(std::memcmp(pixels, want, sizeof(want)), 0);
    // The caller owns the pixels and gives them back through the loader's own release function,
    // which also accepts null.
    launcher_image_free(pixels);
    launcher_image_free(nullptr);
}

} // namespace
