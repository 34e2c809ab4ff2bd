// The launcher's option operations and labels: each row sets a field, runs one operation and
// checks the field and the label; the cycle-label lister; the name tables and relay texts.
#include "launcher/launcher_labels.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Baseline game for the tests. The braces leave each field not set here at its default, so a test
// or row switches on just the extra it needs, such as offer_rewind or aspect_mask. A change here
// shifts many expectations at once: offer_vrr, for one, decides whether cycling vsync from 3 gives
// 4 or 1.
RecompLauncherCGameInfo psx_game() {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.pad_mode_per_player = 1;
    g.offer_window_size = 1;
    g.offer_renderer = 1;
    g.offer_deadzone_steps = 1;
    g.offer_vsync = 1;
    g.offer_vrr = 1;
    return g;
}

// Init receives the address of g, so g should live as long as the model. The tests keep to this by
// declaring g first, which makes it the last to be destroyed. The model sits on the heap, so
// returning it moves a pointer and its address stays the same.
std::unique_ptr<LauncherModel> model_for(const RecompLauncherCGameInfo& g) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

TEST(LauncherOptions, CyclesTogglesAndSets) {
    // One row is one run: game edits the offers before the model is built, before writes the
    // starting settings, act is the operation under test, and field reads back the value compared
    // with want.
    struct Row {
        const char* what;
        std::function<void(RecompLauncherCGameInfo&)> game;
        std::function<void(RecompLauncherCSettings&)> before;
        std::function<void(LauncherModel*)> act;
        std::function<int32_t(const RecompLauncherCSettings&)> field;
        int32_t want;
    };
    // Rows that keep the baseline game still need a callable here, because calling an empty
    // std::function throws std::bad_function_call.
    const auto none = [](RecompLauncherCGameInfo&) {};
    const auto aa = [](const RecompLauncherCSettings& s) { return s.antialiasing; };
    const auto rate = [](const RecompLauncherCSettings& s) { return s.sample_rate; };
    const auto vsync = [](const RecompLauncherCSettings& s) { return s.vsync; };
    const auto dz = [](const RecompLauncherCSettings& s) { return s.deadzone_pct[0]; };
    // Starting values include ones outside the cycle, to pin where those land: deadzone 47 goes up
    // to 50, window width 1000 to 1280, interpolation 7 to 90, and antialiasing 1 to 0. The
    // "deadzone 47" row writes slot 0 but reads slot 1, so it also proves that the cycle sets both
    // slots. In the aspect rows mask 4 is bit 2, so the cycle goes 0, 2, 0 and skips 1.
    const Row rows[] = {
        {"aa 1", none, [](auto& s) { s.antialiasing = 1; }, launcher_model_cycle_aa, aa, 0},
        {"aa 0", none, [](auto& s) { s.antialiasing = 0; }, launcher_model_cycle_aa, aa, 2},
        {"aa 8", none, [](auto& s) { s.antialiasing = 8; }, launcher_model_cycle_aa, aa, 0},
        {"rate 22050", none, [](auto& s) { s.sample_rate = 22050; }, launcher_model_cycle_freq,
         rate, 32000},
        {"rate 48000", none, [](auto& s) { s.sample_rate = 48000; }, launcher_model_cycle_freq,
         rate, 32040},
        {"window 1000", none, [](auto& s) { s.window_width = 1000; },
         launcher_model_cycle_window_size, [](const auto& s) { return s.window_width; }, 1280},
        {"rewind 15", [](auto& g) { g.offer_rewind = 1; }, [](auto& s) { s.rewind_interval = 15; },
         launcher_model_cycle_rewind_interval, [](const auto& s) { return s.rewind_interval; }, 30},
        {"rewind not offered", none, [](auto& s) { s.rewind_interval = 15; },
         launcher_model_cycle_rewind_interval, [](const auto& s) { return s.rewind_interval; }, 15},
        {"vsync 3 vrr", none, [](auto& s) { s.vsync = 3; }, launcher_model_cycle_vsync, vsync, 4},
        {"vsync 3 no vrr", [](auto& g) { g.offer_vrr = 0; }, [](auto& s) { s.vsync = 3; },
         launcher_model_cycle_vsync, vsync, 1},
        {"vsync 0", none, [](auto& s) { s.vsync = 0; }, launcher_model_cycle_vsync, vsync, 2},
        {"toggle vsync 3", none, [](auto& s) { s.vsync = 3; }, launcher_model_toggle_vsync, vsync,
         2},
        {"set vsync 5", none, [](auto& s) { s.vsync = 3; },
         [](LauncherModel* m) { launcher_model_set_vsync(m, 5); }, vsync, 3},
        {"set vsync 4 no vrr", [](auto& g) { g.offer_vrr = 0; }, [](auto& s) { s.vsync = 3; },
         [](LauncherModel* m) { launcher_model_set_vsync(m, 4); }, vsync, 3},
        {"set vsync 4 vrr", none, [](auto& s) { s.vsync = 3; },
         [](LauncherModel* m) { launcher_model_set_vsync(m, 4); }, vsync, 4},
        {"deadzone 47", none, [](auto& s) { s.deadzone_pct[0] = 47; },
         launcher_model_cycle_deadzone_pct, [](const auto& s) { return s.deadzone_pct[1]; }, 50},
        {"deadzone 50", none, [](auto& s) { s.deadzone_pct[0] = 50; },
         launcher_model_cycle_deadzone_pct, dz, 0},
        {"deadzone -3", none, [](auto& s) { s.deadzone_pct[0] = -3; },
         launcher_model_cycle_deadzone_pct, dz, 5},
        {"fullscreen -1", none, [](auto& s) { s.fullscreen = -1; }, launcher_model_cycle_fullscreen,
         [](const auto& s) { return s.fullscreen; }, 1},
        {"fullscreen 2", none, [](auto& s) { s.fullscreen = 2; }, launcher_model_cycle_fullscreen,
         [](const auto& s) { return s.fullscreen; }, 0},
        {"aspect 0 mask 4", [](auto& g) { g.aspect_mask = 4; }, [](auto& s) { s.aspect = 0; },
         launcher_model_cycle_aspect, [](const auto& s) { return s.aspect; }, 2},
        {"aspect 2 mask 4", [](auto& g) { g.aspect_mask = 4; }, [](auto& s) { s.aspect = 2; },
         launcher_model_cycle_aspect, [](const auto& s) { return s.aspect; }, 0},
        {"scale 6", none, [](auto& s) { s.window_scale = 6; }, launcher_model_cycle_scale,
         [](const auto& s) { return s.window_scale; }, 1},
        {"scale 0", none, [](auto& s) { s.window_scale = 0; }, launcher_model_cycle_scale,
         [](const auto& s) { return s.window_scale; }, 1},
        {"interp 7", none, [](auto& s) { s.interpolation_fps = 7; },
         launcher_model_cycle_interp_fps, [](const auto& s) { return s.interpolation_fps; }, 90},
        {"fmv filter 9", [](auto& g) { g.offer_fmv_filter = 1; }, [](auto& s) { s.fmv_filter = 9; },
         launcher_model_cycle_fmv_filter, [](const auto& s) { return s.fmv_filter; }, 1},
        {"supersampling 4", none, [](auto& s) { s.supersampling = 4; },
         launcher_model_cycle_supersampling, [](const auto& s) { return s.supersampling; }, 1},
        {"volume +30 from 90", none, [](auto& s) { s.volume = 90; },
         [](LauncherModel* m) { launcher_model_volume_delta(m, 30); },
         [](const auto& s) { return s.volume; }, 100},
        {"renderer wraps", none, [](auto& s) { s.renderer = 1; }, launcher_model_toggle_renderer,
         [](const auto& s) { return s.renderer; }, 0},
    };
    for (const Row& row : rows) {
        // A new game and model for each row keep one row's offers and settings from leaking into
        // the next.
        RecompLauncherCGameInfo g = psx_game();
        row.game(g);
        const auto m = model_for(g);
        // The fields are written directly and not through the setters, so values a setter might
        // refuse, such as fullscreen -1, still reach the operation. This has to follow model_for,
        // since the settings live inside the model.
        row.before(m->settings);
        row.act(m.get());
        EXPECT_EQ(row.field(m->settings), row.want) << row.what;
    }
}

TEST(LauncherOptions, Labels) {
    RecompLauncherCGameInfo g = psx_game();
    const auto m = model_for(g);
    // A reference into the model, so each write below is seen by the next label call. Values carry
    // over from one check to the next, which is why the aspect is set again along with the width.
    RecompLauncherCSettings& s = m->settings;
    s.window_width = 1000;
    s.aspect = 2;
    // The height is derived from the width and the aspect and rounds down: aspect 2 is 21:9, and
    // 1000 * 9 / 21 = 428.57 gives 428.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1000 \u00d7 428");
    s.window_width = 0;
    s.aspect = 0;
    // Width 0 falls back to 960, and aspect 0 is 4:3, so the height is 960 * 3 / 4 = 720.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \u00d7 720");
    s.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "30");
    s.rewind_interval = 7;
    // An interval with no entry of its own shows the label for 15, so the caller still gets a
    // usable text for a damaged setting.
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    s.window_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
    s.sample_rate = 44100;
    EXPECT_STREQ(launcher_model_freq_label(m.get()), "44100 Hz");
    s.fullscreen = 7;
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
    s.vsync = 4;
    EXPECT_STREQ(launcher_model_vsync_label(m.get()), "VRR");
    s.deadzone_pct[0] = 80;
    // Out-of-range values are pulled to the nearest end for display: 80 reads as 50%, just as
    // supersampling 9 reads as 4x further down.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    s.interpolation_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
    s.supersampling = 9;
    EXPECT_STREQ(launcher_model_supersampling_label(m.get()), "4x");
    // The baseline game supplies no renderer list, so this name comes from the launcher's built-in
    // set.
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
    EXPECT_STREQ(launcher_model_screen_kind_name(m.get(), 9), "Trinitron");
    // These three accept a null model and answer with a default, so they can be asked before a
    // model exists.
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
}

// The mask picks the family of names. With mask 0 the modes are "Native" and "16:9 fixed"; with a
// mask, 4:3 comes first and each set bit adds a ratio, so 6 (bits 1 and 2) gives 16:9 and 21:9.
// "Adaptive" comes last in both families when it is offered. Each list ends with its first label
// again, to prove the cycle wraps.
TEST(LauncherOptions, ViewModeFamilies) {
    struct Case {
        const char* what;
        uint32_t mask;
        int32_t widescreen_offered;
        int32_t adaptive_offered;
        std::vector<std::string> labels; // from the start, one per cycle step
    };
    const Case cases[] = {
        {"plain", 0, 1, 0, {"Native", "16:9 fixed", "Native"}},
        {"plain adaptive", 0, 1, 1, {"Native", "16:9 fixed", "Adaptive", "Native"}},
        {"mask 16:9 21:9",
         6,
         0,
         0,
         {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}},
        {"mask 21:9 adaptive",
         4,
         0,
         1,
         {"4:3 (Native)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
    };
    for (const Case& c : cases) {
        RecompLauncherCGameInfo g = psx_game();
        g.aspect_mask = c.mask;
        g.offer_widescreen = c.widescreen_offered;
        g.offer_adaptive_view = c.adaptive_offered;
        const auto m = model_for(g);
        for (const std::string& want : c.labels) {
            // The label is checked before the step, so the first entry tests the mode a new model
            // starts in.
            EXPECT_EQ(launcher_model_view_mode_label(m.get()), want) << c.what;
            launcher_model_cycle_view_mode(m.get());
        }
    }
}

TEST(LauncherOptions, RendererFamilies) {
    // The third renderer has a label but no id, and the second an id but an empty label, so both
    // kinds of gap are covered. The game struct stores bare pointers to these arrays; static
    // storage keeps them valid throughout.
    static const char* const kIds[] = {"sw", "gl", nullptr};
    static const char* const kLabels[] = {"Soft", "", "Vulkan"};
    RecompLauncherCGameInfo g = psx_game();
    g.renderer_ids = kIds;
    g.renderer_labels = kLabels;
    g.renderer_count = 3;
    const auto m = model_for(g);
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);
    // Selecting by id looks up the position in the list and stores that as well: "gl" is entry 1.
    launcher_model_set_renderer_id(m.get(), "gl");
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_STREQ(launcher_model_renderer_id(m.get()), "gl");
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "gl") << "an empty label shows the id";
    launcher_model_toggle_renderer(m.get());
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");
    // Entry 2 has a null id, which must be stored as an empty string. Keeping the old "gl" would
    // leave the id and the index naming different renderers.
    EXPECT_STREQ(m->settings.renderer_id, "");
    launcher_model_set_renderer(m.get(), 9);
    // Index 9 is past the three entries, so the selection stays on the last one, 2. The unknown id
    // below leaves it there too.
    EXPECT_EQ(m->settings.renderer, 2);
    launcher_model_set_renderer_id(m.get(), "none");
    EXPECT_EQ(m->settings.renderer, 2);
    // An index outside the list gives an empty string and not null, so the result can be drawn
    // without a check.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 5), "");
}

TEST(LauncherOptions, ShaderPathRefusesWhatDoesNotFit) {
    static const char* const kIds[] = {"sw", "gl"};
    RecompLauncherCGameInfo g = psx_game();
    g.offer_shader = 1;
    g.renderer_ids = kIds;
    g.renderer_count = 2;
    const auto m = model_for(g);
    launcher_model_set_shader_path(m.get(), "/shaders/crt.glslp");
    EXPECT_STREQ(m->settings.shader_path, "/shaders/crt.glslp");
    // Setting a path changes more than the path: the output method becomes 2 and the renderer
    // switches to "gl", so a caller must expect all three settings to move together.
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    // 512 characters need 513 bytes with the terminator. The path is refused whole and the earlier
    // one stays, because a shortened path would name a different file.
    const std::string long_path(512, 'a');
    launcher_model_set_shader_path(m.get(), long_path.c_str());
    EXPECT_STREQ(m->settings.shader_path, "/shaders/crt.glslp");
}

// Callback for the label lister. The user pointer must be a std::vector<std::string>, as the cast
// cannot check it. The text is copied into a std::string, so the list stays right even if a later
// label reuses the same storage.
void collect(const char* label, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(label);
}

TEST(LauncherOptions, EachCycleLabelListsWithoutChangingTheModel) {
    RecompLauncherCGameInfo g = psx_game();
    const auto m = model_for(g);
    std::vector<std::string> got;
    // From 0 the steps are 0, 2, 4, 8 and back to 0, which gives four labels.
    m->settings.antialiasing = 0;
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), launcher_model_cycle_aa,
                                              launcher_model_aa_label, collect, &got),
              4);
    EXPECT_EQ(got, (std::vector<std::string>{"Off", "2x", "4x", "8x"}));
    // collect only appends, so the earlier labels must be dropped before the second listing.
    got.clear();
    // Value 1 lies outside the cycle: the steps run 1, 0, 2, 4, 8, 0 and never come back to 1. The
    // lister must therefore stop at a repeated entry, not only at the starting one. That gives
    // five labels.
    m->settings.antialiasing = 1;
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), launcher_model_cycle_aa,
                                              launcher_model_aa_label, collect, &got),
              5);
    EXPECT_EQ(got, (std::vector<std::string>{"On", "Off", "2x", "4x", "8x"}));
    // The lister walks the cycle, yet the setting the user had must still be in place afterwards.
    EXPECT_EQ(m->settings.antialiasing, 1);
    EXPECT_EQ(
        launcher_model_each_cycle_label(m.get(), nullptr, launcher_model_aa_label, collect, &got),
        0);
}

// The part of a mod feature that the vsync lookup depends on. The strings are borrowed; the tests
// use literals.
struct FakeFeature {
    const char* id;
    const char* name;
    uint32_t enabled;
    uint32_t vsync_off;
};
// Lives at namespace scope because the provider callbacks below capture nothing, so they can
// become plain function pointers. They read the list at each call, so a test can replace it after
// the model is built.
std::vector<FakeFeature> s_features;

TEST(LauncherOptions, VsyncForcedOffByTheFirstEnabledFeature) {
    RecompLauncherCModProvider provider{};
    // The provider stores its callbacks as untyped pointers. The unary plus turns the lambda into
    // a function pointer that can be cast, and after that the compiler no longer checks the
    // signature: it must match what the launcher calls.
    provider.feature_count = reinterpret_cast<const void*>(
        +[](void*) -> int32_t { return static_cast<int32_t>(s_features.size()); });
    provider.feature_get = reinterpret_cast<const void*>(
        +[](void*, int32_t i, RecompLauncherCModFeature* out) -> int32_t {
            // There is no bounds check, so the index has to stay below the value feature_count
            // returns.
            const FakeFeature& f = s_features[static_cast<size_t>(i)];
            // snprintf cuts an overlong text to the size of the field and still terminates it.
            std::snprintf(out->id, sizeof(out->id), "%s", f.id);
            std::snprintf(out->name, sizeof(out->name), "%s", f.name);
            out->enabled = f.enabled;
            out->vsync_off = f.vsync_off;
            return 1;
        });
    RecompLauncherCGameInfo g = psx_game();
    g.mod_provider = &provider;
    const auto m = model_for(g);
    s_features = {{"a", "Alpha", 0, 1}, {"b", "", 1, 1}, {"c", "Gamma", 1, 1}};
    // "a" asks for vsync off but is disabled. "b" and "c" both qualify, and the first wins; as "b"
    // has an empty name, its id is returned instead.
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(m.get()), "b");
    s_features = {{"a", "Alpha", 1, 0}};
    // A feature that is enabled but does not ask for vsync off must not be reported.
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
    EXPECT_EQ(launcher_model_vsync_forced_off_by(nullptr), nullptr);
}

TEST(LauncherLabels, NamesSourcesAndRelayTexts) {
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    // The name tables answer "?" outside their range, both past the end and below zero.
    EXPECT_STREQ(launcher_hotkey_name(20), "?");
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(-1), "?");
    EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
                 "A match carried by the host can't include spectators. Remove them and press "
                 "Play again.");
    // Unlike the name tables, an unknown or null relay code gives null, so the caller can tell
    // that there is no text for it.
    EXPECT_EQ(launcher_model_relay_error_text("nope", 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
    // The second argument selects between two texts for the same code; the test looks for a
    // distinctive phrase in each and not for the whole sentence.
    EXPECT_NE(std::strstr(launcher_model_relay_error_text("relay_unavailable", 1), "no connection"),
              nullptr);
    EXPECT_NE(std::strstr(launcher_model_relay_error_text("relay_unavailable", 0), "UPnP"),
              nullptr);

    RecompLauncherCGameInfo g = psx_game();
    g.offer_mouse = 1;
    const auto m = model_for(g);
    m->settings.input_source[0] = m->settings.input_source[1] = 1;
    // Both players use the keyboard, but mouse_source 1 gives the mouse to player index 0 alone,
    // so just that label mentions it.
    m->settings.mouse_source = 1;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
    m->settings.input_source[2] = 2;
    // Both names are filled in on purpose: the name saved in the settings has to win over the
    // model's own label.
    std::strcpy(m->gamepad_label[2], "Gamepad");
    std::strcpy(m->settings.gamepad_name[2], "Arcade Stick");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 2), "Arcade Stick");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 5), "None");
}

TEST(LauncherTexts, LanguagesAndLookups) {
    struct Case {
        const char* language;
        const char* english;
        const char* want;
    };
    // Keys and language codes match exactly, including case: "play", "IT" and "pt-BR" all fall
    // back to the English text. A missing translation does the same, as "Render thread" does in
    // Italian. The part from ## on belongs to the key and is kept in the translation.
    const Case cases[] = {
        {"it", "Native", "Nativa"},
        {"it", "PLAY", "GIOCA"},
        {"it", "Render thread", "Render thread"},
        {"it", "Actions##np_footer", "Azioni##np_footer"},
        {"it", "Keyboard + Mouse", "Tastiera + mouse"},
        {"pt", "PLAY", "JOGAR"},
        {"pt", "Actions##np_footer", "Actions##np_footer"},
        {"pt", "DISPLAY", "VÍDEO"},
        {"pt", "Optimize FMV Playback", "Otimizar reprodução dos vídeos"},
        {"pt-BR", "PLAY", "PLAY"},
        {"IT", "PLAY", "PLAY"},
        {"it", "play", "play"},
    };
    for (const Case& c : cases) {
        // The language is shared state and not an argument, so it must be set before each lookup.
        launcher_i18n_set_language(c.language);
        EXPECT_STREQ(launcher_i18n_text(c.english), c.want) << c.language << " " << c.english;
    }
    launcher_i18n_set_language("pt");
    EXPECT_STRNE(launcher_i18n_text("Render thread"), "Render thread");
    // The pair form takes both texts from the caller: the second is for "pt", and "pt-BR" gets the
    // first, as the exact match applies here too.
    EXPECT_STREQ(launcher_i18n_pair("Help", "Ajuda"), "Ajuda");
    launcher_i18n_set_language("pt-BR");
    EXPECT_STREQ(launcher_i18n_pair("Help", "Ajuda"), "Help");
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    launcher_i18n_set_language("a-code-longer-than-fifteen");
    // The stored code keeps at most 15 characters, and a longer one is cut rather than refused.
    EXPECT_STREQ(launcher_i18n_language(), "a-code-longer-t");
    // Null returns to "en", which also leaves the shared language at English for whatever test
    // runs next.
    launcher_i18n_set_language(nullptr);
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

} // namespace
