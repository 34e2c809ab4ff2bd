// The Settings view's display and audio panels, the dashboard's controller card and the Controller
// view's mapping editor in ImGui frames of the test's own (no OpenGL): which rows each host gets,
// the rows' edits through the model, disabled rows, the audio-buffer option written through a small
// fake provider, the slider text of stored buffer values, the player tabs, pad modes, the gamepad
// source list, the binding table, captures started from it, the deadzone slider's range and the
// other consoles' bindings box (columns, layout, captures, Auto Map) and saved-gamepad controls.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pad_binds.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_setup.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screen_test_imgui.h"
#include "screens/launcher_assist_page.h"
#include "screens/launcher_audio_panel.h"
#include "screens/launcher_controller_panel.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_info_pages.h"
#include "screens/launcher_mapping_editor.h"
#include "screens/launcher_mod_options.h"
#include "screens/launcher_pad_label.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_system_panels.h"
#include "screens/launcher_video_panel.h"
#include "screens/launcher_widgets.h"
#include "scripted_mods.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frame size in pixels. `frame()` gives the same size to the display and to the "body" window, so
// a panel sees it as the room it may fill. At 520 the bindings box of another console fits a
// single column of 160-pixel buttons.
constexpr float kWide = 520.0f;
constexpr float kHigh = 900.0f;
// The binding table's three columns need a window wider than one settings column.
constexpr float kEditorWide = 1400.0f;
constexpr int kSettleFrames = 6;

// One feature with the options a test gives, answering and logging like a provider.
struct FakeFeature {
    RecompLauncherCModFeature feature{};
    // `add()` hands out references into this vector, so a second `add()` may move the options and
    // leave an earlier reference dangling. Set an option's bounds and flags before adding the next
    // one.
    std::vector<RecompLauncherCModOption> options;
    // Refused writes are logged too. A test can therefore tell a click that asked and was turned
    // down from a disabled row that did not ask at all.
    std::vector<std::string> writes; // "option=value"
    bool refuse = false;

    // The context pointer is the one `table()` stored, so the callbacks can be plain static
    // functions with no global behind them.
    static FakeFeature& self(void* c) { return *static_cast<FakeFeature*>(c); }
    static int count(void*) { return 1; }
    static int get(void* c, int i, RecompLauncherCModFeature* out) {
        if (i != 0) return 0;
        *out = self(c).feature;
        // The count is taken from the vector at the time of the call, so a test can add options
        // without keeping `feature.option_count` in step.
        out->option_count = static_cast<int32_t>(self(c).options.size());
        return 1;
    }
    // Ignores the package and feature ids, as the fake has a single feature. The caller gets a
    // copy of the option, so what a test changes in `options` shows the next time the option is
    // asked for.
    static int option_get(void* c, const char*, const char*, int i, RecompLauncherCModOption* out) {
        const FakeFeature& f = self(c);
        if (i < 0 || i >= static_cast<int>(f.options.size())) return 0;
        *out = f.options[static_cast<size_t>(i)];
        return 1;
    }
    static int set_option(void* c, const char*, const char*, const char* o, const char* v) {
        FakeFeature& f = self(c);
        // Logged ahead of the refusal check, so that "count=70" appears in `writes` even when the
        // stored value stays 60.
        f.writes.push_back(std::string(o) + "=" + v);
        if (f.refuse) return 0;
        // The value is changed in place and the vector keeps its size, which matters because
        // `draw_fake_options` may be walking this same vector when a widget writes. An unknown id
        // changes nothing and still reports success.
        for (RecompLauncherCModOption& x : f.options)
            if (std::strcmp(x.id, o) == 0) std::snprintf(x.value, sizeof x.value, "%s", v);
        return 1;
    }
    // The fixed text that tests look for in `mod_notice` after a refused write.
    static const char* error(void*) { return "option refused"; }

    // Builds the C table over this object. Its context is `this`, so the fake has to stay at its
    // address for as long as a model uses the table. Callbacks not named here stay zero from the
    // `{}`.
    RecompLauncherCModProvider table() {
        RecompLauncherCModProvider p{};
        p.context = this;
        // The slots share one generic function pointer type. A call is only defined after casting
        // back to the callback's real signature, so the signatures above must match the ones the
        // launcher calls with.
        p.feature_count = reinterpret_cast<LauncherModProviderSlot>(&count);
        p.feature_get = reinterpret_cast<LauncherModProviderSlot>(&get);
        p.feature_option_get = reinterpret_cast<LauncherModProviderSlot>(&option_get);
        p.feature_set_option = reinterpret_cast<LauncherModProviderSlot>(&set_option);
        p.error = reinterpret_cast<LauncherModProviderSlot>(&error);
        return p;
    }
    FakeFeature(const char* package_id, const char* id) {
        std::snprintf(feature.package_id, sizeof feature.package_id, "%s", package_id);
        std::snprintf(feature.id, sizeof feature.id, "%s", id);
        feature.enabled = 1;
    }
    // The id doubles as the label. Bounds, step and the disabled flag start at zero, and the
    // returned reference lets the caller fill them in.
    RecompLauncherCModOption& add(const char* id, uint32_t type, const char* value) {
        RecompLauncherCModOption o{};
        std::snprintf(o.id, sizeof o.id, "%s", id);
        std::snprintf(o.label, sizeof o.label, "%s", id);
        std::snprintf(o.value, sizeof o.value, "%s", value);
        o.type = type;
        options.push_back(o);
        return options.back();
    }
};

// Base fixture: a fresh model, a theme and a list of panel functions that `frame()` draws into one
// window. Tests change the model directly, draw, and then read what the text recorder saw. Derived
// fixtures swap the panel list and the width.
class SettingsPanels : public testing::Test {
  protected:
    // Derived fixtures call this first and then override `panels`, `width` or the profile, since
    // the model they change is created here.
    void SetUp() override {
        screen_test_imgui_start(&theme);
        // These are globals that outlive a test. Without the resets, a chosen player tab, a
        // running Auto Map or a plugged pad would carry over into the next test.
        rui::g_settings_two_col = false;
        rui::controller_panel_reset();
        rui::mapping_editor_reset();
        rui::mod_option_widgets_reset();
        rui::g_pad_count = 0;
        // The console name stands for the PS1 here. Several tests rely on that, for example on the
        // hidden sample rate and on the hotkey mask of its profile.
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.title = "Fenwarp Demo";
        g.player_count = 2;
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // The binding files (and input.ini beside them) live in the test's own folder.
        forget_binds();
        config = (dir / "config.ini").string();
        keybinds = (dir / "keybinds.ini").string();
        // Has to follow `forget_binds()`, so that nothing loaded under the previous test's paths
        // is still held. The strings passed are members because they must outlive this call.
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    // Drops what the three binding modules hold. It runs before a load and again at the end of the
    // test, because the paths they keep point into strings that die with the fixture.
    static void forget_binds() {
        rui_psx_binds_forget_for_test();
        rui_pad_binds_forget_for_test();
        launcher_binds_forget_for_test();
    }
    // Undoes the global state while the fixture's members are still alive. The language is among
    // it because the help test switches to Portuguese. ImGui is stopped last.
    void TearDown() override {
        forget_binds();
        launcher_i18n_set_language(nullptr);
        rui::g_pad_count = 0;
        screen_test_imgui_stop();
    }

    // Draws one complete frame. The display size and a time step above zero are set before
    // `NewFrame()`, which ImGui requires. The recorder is restarted first, so the texts a test
    // reads afterwards belong to this frame and not to an earlier one.
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, kHigh);
        io.DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, kHigh));
        ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
        for (PanelDraw draw : panels)
            draw(m.get(), &theme);
        ImGui::End();
        // Nothing is painted from the result. The call closes the frame, which ImGui needs before
        // the next `NewFrame()`.
        ImGui::Render();
    }

    // Fitted children take their height from earlier frames: a few frames settle the layout.
    // Then the item is clicked at its centre, or at `right_end` pixels from its right edge.
    void click(const std::string& label, const std::string& window = "", float right_end = 0) {
        for (int i = 0; i < kSettleFrames; ++i)
            frame();
        const rui::RecordedText* item = find(label, window);
        // A fatal assertion in a helper returns from the helper only. The test itself goes on, so
        // a missing item may be followed by further failures that have the same cause.
        ASSERT_NE(item, nullptr) << label;
        // `right_end` reaches parts of a wide item that its centre misses: 1 hits the far end of a
        // slider, and half the height of a number field hits its "+" button.
        const float x = right_end > 0 ? item->max.x - right_end : (item->min.x + item->max.x) / 2;
        press_at(ImVec2(x, (item->min.y + item->max.y) / 2));
        // Drawn after the click is over, so the texts a caller reads next come from the model as
        // the click left it.
        frame();
    }
    // A left click at `at`, then the mouse leaves the window.
    void press_at(ImVec2 at) {
        // Parking the mouse outside the window keeps a hover or a tooltip from the click out of
        // the frames that follow.
        screen_test_click_at(at, ImVec2(-100, -100), [&] { frame(); });
    }

    // The first item with this text (in `window` when one is named).
    const rui::RecordedText* find(const std::string& label, const std::string& window = "") const {
        // Plain texts are skipped, so a heading with the same words as a button is not taken for
        // it. The pointer leads into the recorder's list and describes the frame drawn last.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label && (window.empty() || t.window == window)) return &t;
        return nullptr;
    }
    // Compares whole texts, and takes items and plain texts of whatever window. Use `find()` when
    // it matters that the text is a control or where it stands.
    bool has_text(const std::string& text) const {
        const auto& all = rui::text_recorder_texts();
        return std::any_of(all.begin(), all.end(),
                           [&](const rui::RecordedText& t) { return t.text == text; });
    }
    // The text recorded right after the item (a combo's preview).
    std::string after(const std::string& label) const {
        const auto& all = rui::text_recorder_texts();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i].item && all[i].text == label) return all[i + 1].text;
        return "<none>";
    }

    // A host offering nothing but the given switches.
    void offer_nothing() {
        // Clears by byte range instead of by name, so the result depends on the declaration order
        // in `LauncherModel`. The first field must stay ahead of the second, and what lies between
        // them must be plain data for which zero bytes are valid. `open_lobby_at_start` itself is
        // not touched.
        const size_t from = offsetof(LauncherModel, offer_window_size);
        const size_t to = offsetof(LauncherModel, open_lobby_at_start);
        std::memset(reinterpret_cast<char*>(m.get()) + from, 0, to - from);
        // Cleared by name, so these do not depend on the byte range above.
        m->offer_widescreen = 0;
        m->offer_affine_filter = 0;
        m->aspect_mask = 0;
        m->aspect_label_count = 0;
        m->display_layout_count = 0;
        m->language_count = 0;
    }

    using PanelDraw = void (*)(LauncherModel*, const LauncherTheme*);
    fenwarp_test::TempDir dir{"panels"};
    std::string config; // the binding facade keeps these paths, not copies
    std::string keybinds;
    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    std::vector<PanelDraw> panels{panel_video_draw, panel_audio_draw};
    // May be changed between frames. Call `settle()` or `click()` afterwards, because fitted
    // children need a few frames to follow the new width.
    float width = kWide;
};

// The dashboard's controller card on its own.
class ControllerCard : public SettingsPanels {
  protected:
    void SetUp() override {
        SettingsPanels::SetUp();
        panels = {panel_controller_draw};
    }
    void plug(int slot, uint32_t id, const char* name, const char* guid) {
        rui::g_pads[slot] = LauncherPadInfo{};
        rui::g_pads[slot].id = id;
        std::snprintf(rui::g_pads[slot].name, sizeof rui::g_pads[slot].name, "%s", name);
        std::snprintf(rui::g_pads[slot].guid, sizeof rui::g_pads[slot].guid, "%s", guid);
        // The count grows to cover the slot and does not shrink. Plug pads from slot 0 upward
        // without gaps: plugging slot 3 alone gives a count of 4 and exposes whatever slots 0 to 2
        // last held, since `SetUp()` resets the count but not the slots.
        rui::g_pad_count = std::max(rui::g_pad_count, slot + 1);
    }
    // Opens the source combo and answers the recorded entries of its list.
    std::vector<const rui::RecordedText*> open_sources() {
        click("##src");
        std::vector<const rui::RecordedText*> out;
        // ImGui draws an open combo's list in a popup window of its own, named "##Combo_" and a
        // number, so the prefix separates the entries from the card behind them. The list stays
        // open, and a following `click()` can pick an entry.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.window.starts_with("##Combo")) out.push_back(&t);
        return out;
    }
    // Counts items and plain texts alike, so a name that is both in the list and elsewhere on the
    // card counts twice.
    int count_text(const std::string& text) const {
        const auto& all = rui::text_recorder_texts();
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const rui::RecordedText& t) { return t.text == text; }));
    }
};

// The tab row depends on the player count and the multitap together. With eight players and the
// multitap, PLAYER 8 has a tab; without the multitap, PLAYER 3 has none although the count is
// still 8.
TEST_F(ControllerCard, TabsFollowTheVisiblePlayers) {
    m->player_count = 8;
    m->settings.multitap = 1;
    frame();
    ASSERT_NE(find("PLAYER 8"), nullptr);
    // The distance between two left edges is one tab's width plus a gap of 4 pixels.
    EXPECT_EQ(find("PLAYER 2")->min.x - find("PLAYER 1")->min.x,
              find("PLAYER 1")->max.x - find("PLAYER 1")->min.x + 4.0f);
    click("PLAYER 5");
    EXPECT_EQ(rui::controller_player_tab(), 4);
    EXPECT_TRUE(has_text("PLAYER 5")) << "the card's heading";
    // The chosen tab, index 4, no longer exists after this, so the card must fall back to index 0
    // instead of showing a player without a tab.
    launcher_model_toggle_multitap(m.get());
    frame();
    EXPECT_EQ(rui::controller_player_tab(), 0) << "tab 5 is gone without the multitap";
    EXPECT_EQ(find("PLAYER 3"), nullptr);
    m->player_count = 1;
    frame();
    EXPECT_EQ(find("PLAYER 1"), nullptr) << "one player draws no tab row";
    // Configure leads to view 2 and hands over the card's player, here index 0, as the editor's
    // tab.
    click("Configure");
    EXPECT_EQ(m->view, 2);
    EXPECT_EQ(m->settings_tab, 0);
}

TEST_F(ControllerCard, BuiltInPadModesKeepAnalogFromTheKeyboard) {
    // With no console profile to name the pad modes, the card has to use its own list.
    m->profile = nullptr;
    m->pad_mode_per_player = 1;
    m->pad_mode_free = 1;
    m->settings.input_source[0] = 1;
    m->settings.pad_mode[0] = 2;
    click("Analog");
    EXPECT_EQ(m->settings.pad_mode[0], 2) << "a keyboard player cannot choose Analog";
    ASSERT_NE(find("D-Pad"), nullptr);
    // The same click now works and turns 2 into 1. This also shows that the first click reached
    // the button and was refused there, and did not simply miss it.
    m->settings.input_source[0] = 0;
    click("Analog");
    EXPECT_EQ(m->settings.pad_mode[0], 1);
}

TEST_F(ControllerCard, SourceListHasOneEntryPerGamepad) {
    // Player 1 stays on the keyboard while the list is read, so the combo's own preview does not
    // add a pad name to the counts below.
    m->settings.input_source[0] = 1;
    // The first two pads share name and GUID but have different instance ids. The list must merge
    // them by GUID, and choosing the merged entry must take the first pad's id, 0.
    plug(0, 0, "Test Pad", "0300aa");
    plug(1, 1, "Test Pad", "0300aa");
    plug(2, 2, "", "0300bb");
    plug(3, 3, "Spare", "");
    open_sources();
    EXPECT_EQ(count_text("Test Pad"), 1) << "two pads with one GUID give one entry";
    EXPECT_EQ(count_text("Controller"), 1) << "a nameless pad reads Controller";
    EXPECT_EQ(count_text("Spare"), 0) << "a pad without a GUID is not listed";
    EXPECT_TRUE(has_text("None"));
    EXPECT_TRUE(has_text("Keyboard"));

    click("Test Pad");
    EXPECT_EQ(m->settings.input_source[0], 2);
    // The setting named `gamepad_name` holds the GUID and not the display name, so it fits pads
    // that share a GUID.
    EXPECT_STREQ(m->settings.gamepad_name[0], "0300aa");
    EXPECT_EQ(m->gamepad_instance[0], 0) << "the first joystick is instance 0";
}

TEST_F(ControllerCard, GamepadOfAnotherPlayerIsDisabled) {
    m->settings.input_source[0] = 1;
    // Gives player 2 the pad with instance 7, the same id and GUID that is plugged in next. That
    // match is what lets the list see the pad as taken.
    launcher_model_set_source(m.get(), 1, 2, 7, "Other", "0300cc");
    plug(0, 7, "Other", "0300cc");
    open_sources();
    click("Other");
    EXPECT_EQ(m->settings.input_source[0], 1) << "player 2 uses it";
}

TEST_F(SettingsPanels, HostOffersDecideTheLayoutAndItsRows) {
    // Starts from a host with no offers, so the rows that appear can be traced to the switches set
    // below.
    offer_nothing();
    m->offer_vsync = 1;
    m->settings.window_scale = 0;
    frame();
    EXPECT_TRUE(has_text("Window scale")) << "the compact layout starts with the scale";
    EXPECT_EQ(after("##window_scale"), "1x") << "a scale of 0 shows as 1x";
    EXPECT_NE(find("##vsync"), nullptr) << "the compact layout's VSync is a checkbox";
    EXPECT_EQ(find("##vsync_mode"), nullptr);
    EXPECT_FALSE(has_text("Window size"));

    // Offering the window size is what moves the panel from the compact to the full layout. VSync
    // is offered in both halves, yet its control has a different id in each, so the two lookups
    // tell the layouts apart.
    m->offer_window_size = 1;
    m->offer_vsync = 1;
    m->offer_vrr = 1;
    m->offer_run_ahead = 1;
    // A stored value may lie outside the list. The combo must show an empty preview for it and not
    // read past its labels.
    m->settings.run_ahead = 9;
    frame();
    EXPECT_TRUE(has_text("Window size"));
    EXPECT_FALSE(has_text("Window scale"));
    EXPECT_NE(find("##vsync_mode"), nullptr) << "the full layout's VSync is a combo";
    EXPECT_EQ(after("##run_ahead"), "") << "a run-ahead outside 0..4 has an empty preview";
    EXPECT_TRUE(has_text("DISPLAY"));
    EXPECT_TRUE(has_text("AUDIO"));
    EXPECT_FALSE(has_text("Sample rate")) << "the PS1 profile hides the sample rate";
}

TEST_F(SettingsPanels, MediaRowsOfOtherConsoles) {
    m->offer_window_size = 1; // the full layout
    m->offer_integer_scale = 1;
    m->offer_hd_pack = 1;
    // The trailing slash belongs to the case: the last part of "/packs/city/" is "city/", not the
    // empty text after the final slash.
    std::strcpy(m->settings.hd_pack_dir, "/packs/city/");
    click("##intscale");
    EXPECT_EQ(m->settings.integer_scale, 1);
    EXPECT_TRUE(has_text("city/")) << "the full layout names the folder's last part";
    EXPECT_EQ(find("Browse"), nullptr) << "and has no Browse button";
    click("HD textures");
    EXPECT_EQ(m->settings.hd_pack, 1);

    // Also withdraws the window size offer, so the same texture pack now appears in the compact
    // layout, with a Browse button and "(not set)" for the empty folder.
    offer_nothing();
    m->offer_hd_pack = 1;
    m->settings.hd_pack_dir[0] = '\0';
    frame();
    EXPECT_NE(find("HD texture pack"), nullptr) << "the compact layout's row";
    EXPECT_TRUE(has_text("(not set)"));
    EXPECT_NE(find("Browse", "disp"), nullptr);

    // The last name holds "##", which cuts off an ImGui label, and "%n", which a format string
    // would act on. Finding the name unchanged shows that it was passed as data. The empty name
    // checks that a nameless device does not upset the list.
    const char* const devices[] = {"Speakers", "", "USB ##x %n"};
    m->audio_devices = devices;
    m->audio_device_count = 3;
    m->offer_msu1 = 1;
    m->msu1_help = "Music files named after the game.";
    frame();
    EXPECT_TRUE(has_text("Output device"));
    EXPECT_TRUE(has_text("(system default)")) << "the preview without a device";
    EXPECT_NE(find("Enable MSU-1 music"), nullptr);
    EXPECT_TRUE(has_text("(?)"));
    click("##audiodev");
    EXPECT_NE(find("USB ##x %n"), nullptr) << "device names are drawn as data";
    click("Speakers");
    EXPECT_STREQ(m->settings.audio_device, "Speakers");
    click("Enable MSU-1 music");
    EXPECT_EQ(m->settings.msu1_enabled, 1);
}

// Renderer 0 hides the interpolation and pipeline rows completely, while a missing render thread
// only disables the present-thread row. The present-thread row is clicked before and after the
// render thread is switched on, so the first click is known to have hit a disabled row.
TEST_F(SettingsPanels, SoftwareRendererHidesInterpolationAndPipeline) {
    m->offer_renderer = 1;
    m->offer_frame_interpolation = 1;
    m->offer_render_pipeline = 1;
    m->settings.renderer = 0;
    frame();
    EXPECT_EQ(find("##fi"), nullptr);
    EXPECT_EQ(find("##render_thread"), nullptr);
    m->settings.renderer = 1;
    m->settings.render_thread = 0;
    frame();
    EXPECT_NE(find("##fi"), nullptr);
    ASSERT_NE(find("##render_thread"), nullptr);
    click("##present_thread");
    EXPECT_EQ(m->settings.present_thread, 0) << "disabled without the render thread";
    click("##render_thread");
    EXPECT_EQ(m->settings.render_thread, 1);
    click("##present_thread");
    EXPECT_EQ(m->settings.present_thread, 1);
}

TEST_F(SettingsPanels, DependentRowsFollowTheirSwitchInTheSameFrame) {
    m->offer_scanlines = 1;
    m->settings.scanlines = 0;
    frame();
    EXPECT_EQ(find("##scanline_strength"), nullptr);
    click("##scanlines");
    EXPECT_EQ(m->settings.scanlines, 1);
    EXPECT_NE(find("##scanline_strength"), nullptr);

    // Rewind treats its dependent rows differently from scanlines: the strength row disappears
    // with its switch, whereas the depth row stays in place and is disabled.
    m->offer_rewind = 1;
    m->settings.rewind = 0;
    frame();
    const rui::RecordedText* depth = find(launcher_model_rewind_depth_label(m.get()));
    ASSERT_NE(depth, nullptr) << "rewind rows stay visible while rewind is off";
    const int32_t before = m->settings.rewind_depth;
    click(depth->text);
    EXPECT_EQ(m->settings.rewind_depth, before) << "and cannot be clicked";
}

TEST_F(SettingsPanels, FmvFilteringReadsNearestWhileAntialiasingIsOff) {
    m->offer_fmv_filter = 1;
    m->offer_antialiasing = 1;
    m->settings.antialiasing = 0;
    const int32_t before = m->settings.fmv_filter;
    // The click looks the button up by its text, so it fails if the row does not read "Nearest".
    // The check after it shows that the row is disabled as well.
    click("Nearest");
    EXPECT_EQ(m->settings.fmv_filter, before);
}

TEST_F(SettingsPanels, VolumeStepsByFiveAndStaysInRange) {
    struct Case {
        int32_t start;
        const char* button;
        int32_t want;
        const char* shown;
    };
    // Covers a step that lands exactly on the limit (95 + 5 = 100), steps that start at a limit,
    // and a partial step: 3 - 5 would be -2 and must stop at 0.
    const Case cases[] = {
        {95, "+", 100, "100%"}, {100, "+", 100, "100%"}, {100, "-", 95, "95%"},
        {3, "-", 0, "0%"},      {0, "-", 0, "0%"},
    };
    for (const Case& c : cases) {
        m->settings.volume = c.start;
        click(c.button);
        EXPECT_EQ(m->settings.volume, c.want) << c.start << " " << c.button;
        EXPECT_TRUE(has_text(c.shown)) << c.shown;
    }
    const rui::RecordedText* minus = find("-");
    const rui::RecordedText* plus = find("+");
    ASSERT_TRUE(minus && plus);
    EXPECT_EQ(plus->min.x - minus->min.x, 118.0f) << "32 + 6 + 74 + 6";
    EXPECT_EQ(plus->max.x - plus->min.x, 32.0f);
    EXPECT_EQ(plus->max.y - plus->min.y, 30.0f);
}

TEST_F(SettingsPanels, AudioBufferIsWrittenThroughTheProvider) {
    // The panel recognises the option by its ids, its type and its bounds together. The end of
    // this test changes only the step from 5 to 10, and the buffer row is gone.
    FakeFeature fake{"psx.audio.low-latency", "low-latency-audio"};
    RecompLauncherCModOption& buffer = fake.add("target_ms", kLauncherModOptionInteger, "70");
    buffer.minimum = 20;
    buffer.maximum = 180;
    buffer.step = 5;
    const RecompLauncherCModProvider table = fake.table();
    m->mod_provider = &table;
    frame();
    // The button is drawn although it is disabled. If it were missing, the click would fail, and
    // the empty log would prove nothing.
    click("Reset to Defaults");
    EXPECT_TRUE(fake.writes.empty()) << "mods cannot change before an accepted disc";
    // These three fields together make up an accepted disc, which is what unlocks edits to mods.
    m->rom_set = 1;
    std::strcpy(m->rom_path, "game.cue");
    m->disc_verdict = kDiscVerdictAccepted;
    frame();
    EXPECT_TRUE(has_text("70 ms - Recommended"));
    EXPECT_TRUE(has_text("Applies at next game start."));
    click("Reset to Defaults");
    ASSERT_EQ(fake.writes.size(), 1u);
    // The stored value was 70 already, so a reset writes the default without comparing first.
    EXPECT_EQ(fake.writes[0], "target_ms=70");

    // Goes straight into the provider's data and past the panel. The text falls back to the
    // option's minimum, 20, and must not print what cannot be read.
    std::strcpy(fake.options[0].value, "not a number");
    frame();
    EXPECT_TRUE(has_text("20 ms - Experimental / Unstable")) << "unreadable reads as 20";

    fake.refuse = true;
    click("Reset to Defaults");
    EXPECT_STREQ(m->mod_notice, "option refused") << "a refusal reaches the status line";

    fake.refuse = false;
    fake.writes.clear();
    // Turned off in the provider, while the option itself is still there: the row stays visible
    // with its note, but its button no longer writes.
    fake.feature.enabled = 0;
    click("Reset to Defaults");
    EXPECT_TRUE(fake.writes.empty()) << "disabled while the feature is off";
    EXPECT_TRUE(has_text("Applies at next game start."));

    fake.feature.enabled = 1;
    fake.options[0].step = 10;
    frame();
    EXPECT_EQ(find("##buffer"), nullptr) << "other bounds are not this option";
}

// The Controller view on its own.
class MappingEditor : public SettingsPanels {
  protected:
    // Player 1 starts on the keyboard, so the editor opens with key bindings. Tests that need pad
    // cells set the source to 2.
    void SetUp() override {
        SettingsPanels::SetUp();
        panels = {panel_controller_config_draw};
        width = kEditorWide;
        m->settings.input_source[0] = 1;
    }
};

TEST(MappingTable, CellsFollowThePadLayout) {
    struct Case {
        int column, row, button;
    };
    // The button numbers do not simply run down the columns. In the first column, rows 0 and 3 are
    // buttons 0 and 3, while rows 4 and 7 jump to 16 and 19. The second column begins 6, 5, 7, 4.
    // A capture stores its key under this number, so a wrong cell would bind another button.
    const Case cases[] = {{0, 0, 0},  {0, 3, 3},  {0, 4, 16}, {0, 7, 19}, {1, 0, 6},
                          {1, 1, 5},  {1, 2, 7},  {1, 3, 4},  {1, 7, 23}, {2, 0, 8},
                          {2, 4, 14}, {2, 5, 15}, {2, 6, 12}, {2, 7, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(rui::psx_bind_cell_button(c.column, c.row), c.button) << c.column << c.row;
}

TEST_F(MappingEditor, DeadzoneRangeFollowsTheStoredValue) {
    struct Case {
        int stored, right_end;
    };
    // The slider ends at 50 unless the stored value is above that, in which case it ends at 100.
    // Otherwise a stored 60 could not be shown. 50 and 51 check both sides of the boundary.
    const Case cases[] = {{60, 100}, {40, 50}, {50, 50}, {51, 100}};
    for (const Case& c : cases) {
        m->settings.deadzone_pct[0] = c.stored;
        click("##dz", "", 1.0f); // the far right end of the slider
        EXPECT_EQ(m->settings.deadzone_pct[0], c.right_end) << c.stored;
    }
}

TEST_F(MappingEditor, MouseBoxForAKeyboardPlayer) {
    frame();
    EXPECT_FALSE(has_text("MOUSE")) << "the host offers no mouse";
    EXPECT_FALSE(has_text("CONTROLLER PAK")) << "the PS1 has no pak ports";
    m->offer_mouse = 1;
    // An index past the profile's button list. The preview must read "None" and not index the list
    // with 99.
    m->settings.mouse_bind[0] = 99;
    frame();
    EXPECT_TRUE(has_text("MOUSE"));
    EXPECT_EQ(after("##mbtn"), "None") << "a binding outside the button list";
    click("Invert Y");
    EXPECT_EQ(m->settings.mouse_invert_y, 1);
    click("##mbtn");
    ASSERT_GT(m->profile->button_count, 2);
    // The name is taken from the profile, so the test follows that list if its names change. The
    // size check before it guards this access.
    const std::string third = m->profile->buttons[2];
    click(third);
    EXPECT_EQ(m->settings.mouse_bind[0], 2);
    m->settings.input_source[0] = 2;
    frame();
    EXPECT_FALSE(has_text("MOUSE")) << "only for a keyboard player";
}

TEST_F(MappingEditor, PakBoxOfAConsoleWithAccessoryPorts) {
    m->profile = &kSystemProfileN64;
    // Two ports serve the first two players. Tab 1 is the second player and gets the box; tab 3 is
    // the fourth and does not.
    m->pak_port_count = 2;
    m->settings_tab = 1;
    frame();
    EXPECT_TRUE(has_text("CONTROLLER PAK"));
    m->settings_tab = 3;
    frame();
    EXPECT_FALSE(has_text("CONTROLLER PAK")) << "the fourth player's port has no pak";
}

TEST_F(MappingEditor, CameraBoxWhileACameraModIsOn) {
    std::string error;
    ASSERT_TRUE(
        scripted_mods::load_text("feature package_id=v id=voxel enabled=0 reserved=1\n", &error));
    scripted_mods::set_print(false);
    RecompLauncherCModProvider provider{};
    scripted_mods::fill(&provider);
    m->mod_provider = &provider;
    frame();
    EXPECT_FALSE(has_text("3D CAMERA")) << "the camera mod is off";
    // The same feature is loaded again with only its enabled flag changed, and the provider table
    // is filled again after the load. The box must react to the flag and not just to the mod being
    // present.
    ASSERT_TRUE(
        scripted_mods::load_text("feature package_id=v id=voxel enabled=1 reserved=1\n", &error));
    scripted_mods::fill(&provider);
    frame();
    EXPECT_TRUE(has_text("3D CAMERA"));
    EXPECT_TRUE(has_text("Toggle Voxel 3D"));
    EXPECT_TRUE(has_text("Right stick left"));
    EXPECT_NE(find("Reset Camera Bindings", "cfg_camera"), nullptr);
    // Sets the capture state by hand to look at the drawing alone: row 2 must show the prompt in
    // place of its key.
    m->camera_capture_active = 1;
    m->camera_capture_index = 2;
    frame();
    EXPECT_NE(find("[ press a key... ]", "cfg_camera"), nullptr) << "the pending row";
    EXPECT_TRUE(has_text("Listening... (Esc cancels, Backspace unbinds)"));
    // `provider` is a local and the model outlives the test body, so the pointer is cleared before
    // its target goes away.
    m->mod_provider = nullptr;
}

TEST_F(MappingEditor, MotionAndLightGunBoxes) {
    m->offer_gyro = 1;
    m->settings.gyro_sensitivity = 1.0f;
    frame();
    EXPECT_TRUE(has_text("No gyro controller detected"));
    EXPECT_TRUE(has_text("Output +0 / 1536   Sensor +0.00 rad/s"));
    rui::g_pads[0] = LauncherPadInfo{};
    // The pad's id and the player's `gamepad_instance` are both 5, which ties this pad to player
    // 1. Its rate of +20 rad/s is far beyond the output range and shows two things: the output is
    // held at 1536, and its sign is opposite to the sensor's.
    rui::g_pads[0].id = 5;
    std::snprintf(rui::g_pads[0].name, sizeof rui::g_pads[0].name, "%s", "Motion Pad");
    rui::g_pads[0].gyro_valid = 1;
    rui::g_pads[0].gyro_rate = 20.0f;
    rui::g_pad_count = 1;
    m->settings.input_source[0] = 2;
    m->gamepad_instance[0] = 5;
    frame();
    EXPECT_TRUE(has_text("Motion Pad"));
    EXPECT_TRUE(has_text("Output -1536 / 1536   Sensor +20.00 rad/s")) << "clamped output";
    m->settings_tab = 1;
    frame();
    EXPECT_FALSE(has_text("MOTION")) << "player 1 only";

    m->settings_tab = 0;
    EXPECT_FALSE(has_text("ZAPPER (LIGHT GUN)"));
    m->profile = &kSystemProfileNes; // a console with a light gun, and a shorter editor
    m->offer_gyro = 0;
    m->offer_light_gun = 1;
    click("Mouse acts as the Zapper");
    EXPECT_EQ(m->light_gun_mouse_on, 1);
    EXPECT_TRUE(has_text("ZAPPER (LIGHT GUN)"));
    // Hides the boxes that edit bindings, the light gun and the shortcuts included, but the player
    // can still choose an input source.
    m->hide_bindings = 1;
    frame();
    EXPECT_FALSE(has_text("ZAPPER (LIGHT GUN)")) << "a host that hides the bindings";
    EXPECT_FALSE(has_text("HOST SHORTCUTS"));
    EXPECT_TRUE(has_text("Input source")) << "the source box stays";
}

TEST_F(MappingEditor, KeyboardSlotsStartCapturesAndShowSharedKeys) {
    // Gives the 24 buttons distinct labels, so that a key found on two buttons can come only from
    // the change below. Empty alternates must be drawn as "-".
    for (int b = 0; b < 24; ++b) {
        std::snprintf(m->key_label[0][b], sizeof m->key_label[0][b], "K%d", b);
        m->key_label_alt[0][b][0] = '\0';
    }
    std::strcpy(m->key_label[0][5], "K6"); // Circle shares Cross's key
    frame();
    EXPECT_TRUE(has_text("KEYBOARD BINDINGS - PLAYER 1"));
    int slots = 0;
    // In this window the width of 112 pixels marks a binding slot: 24 buttons with a main and an
    // alternate slot make 48.
    for (const rui::RecordedText& t : rui::text_recorder_texts())
        if (t.item && t.window == "cfg_binds" && t.max.x - t.min.x == 112.0f) ++slots;
    EXPECT_EQ(slots, 48);
    EXPECT_NE(find("-"), nullptr) << "an unbound alternate slot";

    // A tooltip names the other button holding the key.
    for (int i = 0; i < kSettleFrames; ++i)
        frame();
    // Two slots now read "K6". The first one drawn is Cross, button 6, because the second column
    // starts with 6 and has Circle, button 5, one row below. The click on "K6" further down relies
    // on the same order.
    const rui::RecordedText* cross = find("K6");
    ASSERT_NE(cross, nullptr);
    // The mouse is placed without a click, because a click would start a capture and replace the
    // key text.
    ImGui::GetIO().MousePos = ImVec2(cross->min.x + 4, cross->min.y + 4);
    frame();
    frame();
    bool named = false;
    for (const rui::RecordedText& t : rui::text_recorder_texts())
        named = named || t.text.find("Also bound to: Circle") != std::string::npos;
    EXPECT_TRUE(named);
    ImGui::GetIO().MousePos = ImVec2(-100, -100);

    click("K6");
    EXPECT_TRUE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_EQ(m->capture_button, 6);
    EXPECT_EQ(m->capture_slot, 0);
    frame();
    EXPECT_NE(find("[ press... ]"), nullptr);
    EXPECT_TRUE(has_text("Map a key to Cross (Esc cancels, Backspace unbinds)"));
}

TEST_F(MappingEditor, ShortcutBoxHidesTheControllerColumnWithoutAGamepad) {
    static const char* const kLabels[] = {"Rewind", "Save states"};
    m->shortcut_labels = kLabels;
    m->shortcut_count = 2;
    m->ff_speed_scale = 1;
    frame();
    EXPECT_TRUE(has_text("HOST SHORTCUTS"));
    EXPECT_TRUE(has_text("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    EXPECT_FALSE(has_text("FAST FORWARD"));
    // The Keyboard cells are the host's [KeyMap] hotkeys: a key there, or none.
    const int rewind = launcher_shortcut_hotkey(0);
    ASSERT_GE(rewind, 0);
    // A shortcut and its hotkey have different indices. The label must be stored under the index
    // that `launcher_shortcut_hotkey` returned, which is checked for being negative first.
    std::snprintf(m->hotkey_label[rewind], sizeof(m->hotkey_label[rewind]), "F8");
    frame();
    EXPECT_NE(find("(unbound)"), nullptr) << "Save states has no key";
    click("F8", "cfg_assist_binds");
    // A shortcut starts a hotkey capture, which has its own flag and index. The capture used for
    // pad buttons must stay off, or the next key would be bound to a game button as well.
    EXPECT_TRUE(m->hotkey_capture_active && m->hotkey_capture_index == rewind);
    EXPECT_FALSE(m->capture_active);
    frame();
    EXPECT_TRUE(has_text("Listening... (Esc cancels, Backspace unbinds)"));
}

// The bindings box of a console other than the PS1, on a copy of its profile a test may change.
class OtherConsoleEditor : public MappingEditor {
  protected:
    void SetUp() override {
        MappingEditor::SetUp();
        use(kSystemProfileSnes);
    }
    // Copies the profile, so a test can change flags and layout without touching the shared
    // constant. A second call replaces the whole copy and with it the changes made so far.
    void use(const SystemProfile& base) {
        profile = base;
        m->profile = &profile;
    }
    // The binding buttons of the box, in drawing order.
    std::vector<const rui::RecordedText*> slots(float width) const {
        std::vector<const rui::RecordedText*> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.window == "cfg_binds" && t.max.x - t.min.x == width) out.push_back(&t);
        return out;
    }
    // Counts distinct left edges, so rows of different length do not matter.
    size_t columns(float width) const {
        std::vector<float> xs;
        for (const rui::RecordedText* t : slots(width))
            if (std::find(xs.begin(), xs.end(), t->min.x) == xs.end()) xs.push_back(t->min.x);
        return xs.size();
    }
    // The cell labels of the box (texts that are no items, after the title), in drawing order.
    std::vector<std::string> cell_labels() const {
        std::vector<std::string> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (!t.item && t.window == "cfg_binds") out.push_back(t.text);
        // The first plain text is the box's title. What remains are the button names beside the
        // cells.
        if (!out.empty()) out.erase(out.begin());
        return out;
    }
    void settle() {
        for (int i = 0; i < kSettleFrames; ++i)
            frame();
    }
    // Clicks the `n`-th binding button of this width after the layout settled.
    void click_slot(float width, size_t n) {
        settle();
        const std::vector<const rui::RecordedText*> all = slots(width);
        ASSERT_LT(n, all.size());
        press_at(ImVec2((all[n]->min.x + all[n]->max.x) / 2, (all[n]->min.y + all[n]->max.y) / 2));
    }
    SystemProfile profile{};
};

TEST_F(OtherConsoleEditor, TitleFollowsTheGamepadFlagAndTheHost) {
    frame();
    EXPECT_TRUE(has_text("INPUT BINDINGS - PLAYER 1")) << "the SNES maps gamepads";
    EXPECT_FALSE(has_text("GAMEPAD BINDINGS - PLAYER 1"));
    // The title follows two things. Without gamepad mapping it reads KEYBOARD, and when the host
    // keeps the bindings it reads INPUT again although this flag is still 0.
    profile.gamepad_bindings = 0;
    frame();
    EXPECT_TRUE(has_text("KEYBOARD BINDINGS - PLAYER 1"));
    m->bindings_file_owner = 1;
    m->settings_tab = 1;
    m->settings.input_source[1] = 1;
    frame();
    EXPECT_TRUE(has_text("INPUT BINDINGS - PLAYER 2")) << "the host keeps the bindings";
    EXPECT_TRUE(has_text("Auto Map All"));
    EXPECT_TRUE(has_text("Reset to Defaults"));
}

TEST_F(OtherConsoleEditor, ColumnsFollowTheWidthOrTheLayout) {
    settle();
    EXPECT_EQ(slots(160.0f).size(), 12u) << "one 160-wide button per SNES button";
    EXPECT_EQ(columns(160.0f), 4u) << "a wide box is held to four columns";
    width = kWide;
    settle();
    EXPECT_EQ(columns(160.0f), 1u) << "a 520-wide box fits one column";

    // Three columns of four rows, each cell through the layout table.
    static const int32_t kLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    profile.button_layout = kLayout;
    // The table is read row by row, as entry row * 3 + column, but the cells are drawn column by
    // column. The first column is therefore buttons 0, 3, 6 and 9 (up, right, x, r) and the second
    // 1, 4, 7 and 10 (down, a, y, start).
    profile.layout_columns = 3;
    profile.layout_rows = 4;
    width = kEditorWide;
    settle();
    EXPECT_EQ(columns(160.0f), 3u);
    const std::vector<std::string> want = {"up", "right", "x",    "r", "down", "a",
                                           "y",  "start", "left", "b", "l",    "select"};
    EXPECT_EQ(cell_labels(), want);
    profile.layout_rows = 3; // 3 x 3 is not the button count: the layout is not used
    // With the layout refused, the cells return to plain button order, so the second label is
    // button 1, "down", and no longer button 3.
    settle();
    EXPECT_EQ(cell_labels().front(), "up");
    EXPECT_EQ(cell_labels()[1], "down");
}

TEST_F(OtherConsoleEditor, CellsStartTheirCaptures) {
    // One key per button: the click captures the button's key.
    click_slot(160.0f, 3);
    EXPECT_TRUE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_EQ(m->capture_button, 3);
    frame();
    EXPECT_NE(find("[ press a key... ]", "cfg_binds"), nullptr);
    EXPECT_TRUE(has_text("Listening... (Esc cancels, Backspace unbinds)"));
    // Ends the capture, so that the next part starts with no cell waiting for input.
    launcher_model_cancel_capture(m.get());

    // Two keys per button: the second button's alternate slot.
    profile.key_slots = 2;
    settle();
    EXPECT_EQ(slots(118.0f).size(), 24u);
    // Two buttons are drawn per game button, main slot first. Index 3 is therefore button 3 / 2 =
    // 1 and slot 3 % 2 = 1.
    click_slot(118.0f, 3);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 1);
    EXPECT_EQ(m->capture_slot, 1);
    launcher_model_cancel_capture(m.get());

    // A gamepad player of the N64: pad cells.
    use(kSystemProfileN64);
    m->settings.input_source[0] = 2;
    settle();
    // One pad cell for each of the N64's 18 buttons. The second key slot set above is gone,
    // because `use()` copied a new profile.
    EXPECT_EQ(slots(160.0f).size(), 18u);
    click_slot(160.0f, 0);
    EXPECT_TRUE(m->capture_active && m->capture_pad);
    EXPECT_EQ(m->capture_button, 0);
    frame();
    EXPECT_NE(find("[ press a button... ]", "cfg_binds"), nullptr);
}

TEST_F(OtherConsoleEditor, HostBindingsShowCodesAndResetFromTheHostDefaults) {
    RecompLauncherCSettings defaults{};
    // The default (4) and the current key (5) differ, so the reset is visible. With equal values
    // the check after it would pass even if the button did nothing.
    defaults.key_binding[0][0] = 4; // A
    m->default_settings = &defaults;
    m->bindings_file_owner = 1;
    m->settings.key_binding[0][0] = 5; // B
    m->settings.key_binding[0][1] = 0;
    frame();
    EXPECT_NE(find("B", "cfg_binds"), nullptr) << "the scancode's name";
    EXPECT_NE(find("(unbound)", "cfg_binds"), nullptr);
    click("Reset to Defaults", "cfg_binds");
    EXPECT_EQ(m->settings.key_binding[0][0], 4);
    m->settings.input_source[0] = 2;
    m->settings.pad_binding[0][0] = 1003;
    frame();
    char chord[96];
    // The expected text comes from the label function itself. The check is that the cell shows the
    // label of the code 1003, whatever wording that function gives it.
    rui::settings_pad_label(1003, chord, sizeof chord);
    EXPECT_NE(find(chord, "cfg_binds"), nullptr) << "the pad code's label";
    // The defaults are a local of this test, so the model must not keep pointing at them.
    m->default_settings = nullptr;
}

TEST_F(OtherConsoleEditor, AutoMapStepsThroughTheButtonsUntilEscape) {
    static const int32_t kLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    profile.button_layout = kLayout;
    profile.layout_columns = 3;
    profile.layout_rows = 4;
    click("Auto Map All", "cfg_binds");
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 0);
    frame();
    EXPECT_TRUE(has_text("Auto Map 1/12 - press up"));
    EXPECT_TRUE(has_text("Cancel Auto Map"));
    // Ending a capture from outside looks to Auto Map like a binding that was taken, as long as
    // Escape is not pressed. The next frame then starts a capture for the next cell.
    launcher_model_cancel_capture(m.get()); // the input was taken
    frame();
    EXPECT_EQ(m->capture_button, 3) << "the second cell of the layout";
    frame();
    EXPECT_TRUE(has_text("Auto Map 2/12 - press right"));

    // Escape ends the capture and Auto Map with it.
    launcher_model_cancel_capture(m.get());
    constexpr int kEscapeKey = 27;
    ImGuiIO& io = ImGui::GetIO();
    // Maps ImGui's Escape to a key slot of the test and holds it for one frame. The capture has
    // ended as in the step before; the pressed Escape is the difference that makes Auto Map stop
    // instead of going on to the next button.
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeysDown[kEscapeKey] = true;
    frame();
    io.KeysDown[kEscapeKey] = false;
    frame();
    EXPECT_FALSE(m->capture_active);
    EXPECT_TRUE(has_text("Auto Map All"));

    // Run to the end: after the last button it disarms.
    click("Auto Map All", "cfg_binds");
    // Each round finds a running capture, ends it and draws the frame that starts the next one.
    // The twelfth round ends the last button, and no thirteenth capture may follow.
    for (int step = 0; step < 12; ++step) {
        ASSERT_TRUE(m->capture_active) << step;
        launcher_model_cancel_capture(m.get());
        frame();
    }
    EXPECT_FALSE(m->capture_active);
    frame();
    EXPECT_TRUE(has_text("Auto Map All"));

    // "Cancel Auto Map" disarms as well.
    click("Auto Map All", "cfg_binds");
    ASSERT_TRUE(m->capture_active);
    click("Cancel Auto Map", "cfg_binds");
    // Ends the capture that was still pending. If the button had not disarmed Auto Map, the next
    // frame would start a capture for the next button.
    launcher_model_cancel_capture(m.get());
    frame();
    EXPECT_FALSE(m->capture_active);
    EXPECT_TRUE(has_text("Auto Map All"));
}

TEST_F(OtherConsoleEditor, SavedGamepadControlsOfTheSnesAndTheN64) {
    frame();
    EXPECT_NE(find("Save Profile", "cfg_src"), nullptr);
    EXPECT_NE(find("Delete Profile", "cfg_src"), nullptr);
    // The button is drawn but disabled, since a keyboard player has no gamepad to name. The
    // dialog's title must not appear.
    click("Rename", "cfg_src");
    EXPECT_FALSE(has_text("Rename Controller")) << "disabled for a keyboard player";

    m->settings.input_source[0] = 2;
    std::snprintf(m->settings.gamepad_name[0], sizeof m->settings.gamepad_name[0], "%s",
                  "03000000aaaa0000bbbb000000000000");
    std::snprintf(m->gamepad_label[0], sizeof m->gamepad_label[0], "%s", "Pad One");
    click("Rename", "cfg_src");
    EXPECT_TRUE(has_text("Display name for this controller:"));
    // The click lands to the right of the short name, which puts the caret at its end. The typed X
    // then gives "Pad OneX" and shows that the field opened with the current name.
    click("##snes_rename_pad");
    ImGui::GetIO().AddInputCharacter('X');
    frame();
    click("OK");
    EXPECT_STREQ(m->gamepad_label[0], "Pad OneX");
    EXPECT_FALSE(has_text("Display name for this controller:")) << "OK closes the dialog";

    use(kSystemProfileN64);
    frame();
    EXPECT_NE(find("Rename Gamepad", "cfg_src"), nullptr);
    EXPECT_NE(find("Delete Gamepad", "cfg_src"), nullptr);
    // Checked before the click, so the message after it is known to come from saving.
    EXPECT_FALSE(has_text("Input Profile Saved!"));
    click("Save Profile", "cfg_src");
    EXPECT_TRUE(has_text("Input Profile Saved!"));
}

TEST_F(SettingsPanels, HotkeysOfTheProfileAndTheirSharedKeys) {
    // One bit per hotkey index. 0xEC391 has bits 0, 4, 7, 8, 9, 14, 15, 17, 18 and 19 set. Bit 1
    // is clear, which is why the cases below treat hotkey 1 as hidden.
    EXPECT_EQ(rui::visible_hotkey_mask(m.get()), 0xEC391u);
    const LauncherModel* none = m.get();
    m->profile = nullptr;
    EXPECT_EQ(rui::visible_hotkey_mask(none), 0x7FFu) << "hotkeys 0 to 10 without a profile";

    char labels[rui::kHotkeyCount][32] = {};
    // Four hotkeys hold F5, but number 1 is not in the mask. Hotkey 0 must therefore answer 18 and
    // not 1, while 18, 19 and the hidden 1 answer 0, the lowest visible holder.
    std::strcpy(labels[0], "F5");
    std::strcpy(labels[18], "F5");
    std::strcpy(labels[19], "F5");
    std::strcpy(labels[4], "(unbound)");
    std::strcpy(labels[7], "(unbound)");
    std::strcpy(labels[1], "F5"); // hidden on the PS1
    struct Case {
        int hotkey, other;
    };
    const Case cases[] = {
        {0, 18},  // the lowest other index
        {18, 0},  // each names the other
        {19, 0},  // a third names the lowest of the others
        {4, -1},  // "(unbound)" never conflicts
        {9, -1},  // nor does an empty text
        {1, 0},   // even a hidden hotkey sees the visible ones
        {-1, -1}, // outside the table
        {20, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::hotkey_conflict(labels, 0xEC391u, c.hotkey), c.other) << c.hotkey;
}

TEST_F(SettingsPanels, SolarPanelSourcesAndPlaceEdits) {
    // The panel keeps its own edit state, which is not among the things `SetUp()` resets.
    rui::solar_panel_reset();
    m->offer_solar_sensor = 1;
    // 0x3800 adds bits 11, 12 and 13 to the console's own hotkeys once the host offers the sensor.
    EXPECT_EQ(rui::visible_hotkey_mask(m.get()), 0xEC391u | 0x3800u) << "the solar hotkeys";
    panels = {panel_solar_draw};
    m->settings.solar_source = 1;
    m->settings.solar_manual_step = 3;
    frame();
    EXPECT_TRUE(has_text("3 / 8"));
    EXPECT_NE(find("Fixed \u2713"), nullptr);
    click("Live");
    EXPECT_EQ(m->settings.solar_source, 0);
    frame();
    EXPECT_TRUE(has_text("(not set \u2014 sensor stays dark)"));
    EXPECT_TRUE(has_text("us")) << "the country's placeholder";
    EXPECT_TRUE(has_text("900 W/m\u00b2")) << "an unset full sun reads 900";
    EXPECT_EQ(find("##solarlevel"), nullptr);

    // The postal code and country rows each have an "Edit" button, and `click()` takes the first
    // one drawn, the postal code's. While that row is being edited, the "Edit" still found belongs
    // to the country.
    std::strcpy(m->settings.solar_zip, "1234");
    click("Edit");
    ASSERT_NE(find("##solarzip"), nullptr);
    EXPECT_NE(find("Edit"), nullptr) << "the country row keeps its own button";
    click("##solarzip");
    // The character goes into the field being edited. The setting is checked after Save, and the
    // Cancel at the end must leave it as it was.
    ImGui::GetIO().AddInputCharacter('5');
    frame();
    click("Save");
    EXPECT_STREQ(m->settings.solar_zip, "12345");
    EXPECT_EQ(find("##solarzip"), nullptr) << "saving leaves the edit";
    click("Edit");
    click("Cancel");
    EXPECT_EQ(find("##solarzip"), nullptr);
    EXPECT_STREQ(m->settings.solar_zip, "12345");
}

TEST_F(SettingsPanels, SystemPanelSwitchesBackToOpenBios) {
    panels = {panel_system_draw, panel_hotkeys_draw};
    // A BIOS change would write the setup sidecars into the working folder and beside the test
    // program; this host setting keeps them unwritten.
    m->bios_change_needs_generate = 1;
    // The path is empty already, so this click has nothing to drop and must leave it empty. The
    // second click starts from a chosen file and has a visible effect.
    click("Use OpenBIOS");
    EXPECT_TRUE(has_text("OpenBIOS")) << "no BIOS chosen";
    EXPECT_STREQ(m->settings.bios_path, "");
    std::strcpy(m->settings.bios_path, "/bios/scph.bin");
    click("Use OpenBIOS");
    EXPECT_STREQ(m->settings.bios_path, "") << "a chosen BIOS is dropped";

    std::strcpy(m->hotkey_label[0], "F5");
    click("F5");
    EXPECT_TRUE(m->hotkey_capture_active);
    EXPECT_EQ(m->hotkey_capture_index, 0);
    frame();
    EXPECT_NE(find("[ press... ]", "hotkeys"), nullptr);
}

// A file refused as a BIOS leaves the row on OpenBIOS and says why on a line under it, above
// "Use OpenBIOS"; the next check, which refuses nothing, takes the line away.
TEST_F(SettingsPanels, SystemPanelSaysWhyAFileIsNoBios) {
    static constexpr const char* kRefused = "That is no BIOS this build can use.";
    panels = {panel_system_draw};
    m->bios_selectable = 1;
    // The lambda becomes a plain C callback, so it may capture nothing. `kRefused` can still be
    // used inside because it is static. An empty path means the bundled BIOS and passes; a path
    // with text is refused, so the file need not exist.
    m->bios_verify = [](const char* path, RecompLauncherCBiosVerify* out) -> int32_t {
        out->usable = path[0] ? 0 : 1;
        std::snprintf(out->message, sizeof out->message, "%s",
                      path[0] ? kRefused : "Using bundled OpenBIOS.");
        return 1;
    };
    launcher_model_request_bios_path(m.get(), (dir / "random.bin").c_str());
    for (int i = 0; i < kSettleFrames; ++i)
        frame();
    std::vector<std::string> shown;
    for (const rui::RecordedText& t : rui::text_recorder_texts())
        if (t.window == "system") shown.push_back(t.text);
    const std::vector<std::string> want = {"BIOS", "OpenBIOS", "Browse", kRefused, "Use OpenBIOS"};
    // Looks for the five texts as one unbroken run, which checks the order and also that nothing
    // stands between the row, the reason and the button. Other texts may come before or after.
    EXPECT_TRUE(std::search(shown.begin(), shown.end(), want.begin(), want.end()) != shown.end())
        << testing::PrintToString(shown);
    EXPECT_STREQ(m->settings.bios_path, "") << "the refused file is not chosen";

    // Checks the still empty path again. The verifier accepts it and returns a message, which must
    // not be shown because it is no refusal.
    launcher_model_refresh_bios_status(m.get());
    frame();
    EXPECT_FALSE(has_text(kRefused));
    EXPECT_FALSE(has_text("Using bundled OpenBIOS.")) << "only a refusal gets the line";
}

TEST_F(SettingsPanels, HelpBoxesStackAndFollowTheLanguage) {
    panels = {draw_help};
    frame();
    frame();
    for (const char* text : {"ABOUT", "Marrowline Radavidevu", "v0.2.1", "GETTING STARTED",
                             "IF SOMETHING GOES WRONG", "Report a problem",
                             "\"Not available in this executable\": an old marrowline is open. "
                             "Use the newest release."})
        EXPECT_TRUE(has_text(text)) << text;
    launcher_i18n_set_language("pt");
    frame();
    // The split literal is needed: a hex escape takes in every hex digit that follows, so the "A"
    // of "AR" would become part of \x87. The other escapes are followed by a space or an "o",
    // which end them.
    for (const char* text :
         {"SOBRE",
          "COMO COME\xC3\x87"
          "AR",
          "SE ALGO DER ERRADO", "Marrowline Radavidevu", "v0.2.1", "Relatar um problema",
          "\"Not available in this executable\": um marrowline antigo est\xC3\xA1 aberto. Use a "
          "vers\xC3\xA3o mais recente."})
        EXPECT_TRUE(has_text(text)) << text;
    EXPECT_FALSE(has_text("ABOUT"));
    EXPECT_FALSE(has_text("GETTING STARTED"));
}

TEST_F(SettingsPanels, CreditsShowTheHostTextOrSayItIsMissing) {
    panels = {draw_credits};
    struct Case {
        const char* credits;
        const char* shown;
    };
    // A missing text and an empty one get the same sentence. The last case shows that the host's
    // text is not used as a format string, since its percent signs come out unchanged.
    const Case cases[] = {{nullptr, "Credits have not been supplied for this title."},
                          {"", "Credits have not been supplied for this title."},
                          {"Made by us", "Made by us"},
                          {"100%s %n", "100%s %n"}};
    for (const Case& c : cases) {
        m->credits_text = c.credits;
        frame();
        EXPECT_TRUE(has_text(c.shown)) << c.shown;
        EXPECT_TRUE(has_text("CREDITS"));
    }
}

TEST_F(SettingsPanels, AssistPageSwitchSpeedAndShortcuts) {
    panels = {draw_assist_tools};
    static const char* const kLabels[] = {"Rewind", "Save states", "Fast-forward",
                                          "Fast-forward toggle"};
    m->shortcut_labels = kLabels;
    m->shortcut_count = 4;
    m->bindings_file_owner = 1;
    // A scale of 10 means a scaled speed, for which this page leaves out the speed box. Setting
    // the scale to 1 further down brings the box back.
    m->ff_speed_scale = 10;
    m->ff_speed_min = 10;
    m->ff_speed_max = 50;
    m->settings.input_source[0] = 1;
    m->settings.shortcut_key[0] = 0x7FFF; // a scancode without a name
    click("Enable Assist Tools / Cheats");
    EXPECT_EQ(m->settings.assist_tools, 1);
    EXPECT_FALSE(has_text("FAST-FORWARD SPEED")) << "a scaled speed is edited elsewhere";
    EXPECT_TRUE(has_text("HOST SHORTCUTS"));
    EXPECT_TRUE(has_text("Press a controller button or chord."));
    EXPECT_TRUE(has_text("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    EXPECT_TRUE(has_text("Reset Host Shortcuts"));
    int buttons = 0;
    // The width of 170 pixels marks a shortcut button. Four labels with a keyboard column alone
    // give 4; a controller column would add to the count.
    for (const rui::RecordedText& t : rui::text_recorder_texts())
        if (t.item && t.window == "assist_tools_page" && t.max.x - t.min.x == 170.0f) ++buttons;
    EXPECT_EQ(buttons, 4) << "one keyboard button per action, no controller column";
    EXPECT_NE(find("(unbound)"), nullptr);

    m->ff_speed_scale = 1;
    // Player 1 now has a gamepad as source, but no pad is plugged in. The controller column stays
    // hidden, and the reason given changes from the wrong source to the missing pad.
    m->settings.input_source[0] = 2;
    std::strcpy(m->settings.gamepad_name[0], "0300aa");
    frame();
    EXPECT_TRUE(has_text("FAST-FORWARD SPEED"));
    EXPECT_TRUE(has_text("Controller shortcuts hidden: Player 1's gamepad is not connected."));

    m->bindings_file_owner = 0;
    frame();
    EXPECT_FALSE(has_text("HOST SHORTCUTS")) << "only the switch and the description";
}

TEST(HotkeyTable, ColumnsFollowTheWidth) {
    struct Case {
        float width;
        int columns;
    };
    // The second column comes at exactly 560, as 559 still gives one. 839 still gives two, 900
    // gives three, and 4000 shows that three is the most.
    const Case cases[] = {{100, 1}, {470, 1}, {559, 1}, {560, 2}, {839, 2}, {900, 3}, {4000, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(rui::hotkey_columns(c.width), c.columns) << c.width;
}

// A panel is a plain function pointer and cannot carry data, so the feature to draw reaches
// `draw_fake_options` through this global. The fixture sets it before the first frame and clears
// it at the end.
FakeFeature* g_options = nullptr;

void draw_fake_options(LauncherModel* m, const LauncherTheme*) {
    // Walks the live options by reference. A widget may write a value during the loop, but nothing
    // may add an option then, as that could move the vector.
    for (const RecompLauncherCModOption& o : g_options->options)
        rui::draw_mod_feature_option(m, g_options->feature, o);
}

class ModOptions : public SettingsPanels {
  protected:
    void SetUp() override {
        SettingsPanels::SetUp();
        table = fake.table();
        m->mod_provider = &table;
        g_options = &fake;
        panels = {draw_fake_options};
        width = kEditorWide; // the three binding slots sit right of a 260-pixel label column
    }
    void TearDown() override {
        g_options = nullptr;
        SettingsPanels::TearDown();
    }
    // A right click at the item's centre.
    void right_click(const std::string& label) {
        for (int i = 0; i < kSettleFrames; ++i)
            frame();
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        constexpr int kRightButton = 1;
        screen_test_click_at(
            screen_test_centre(*item), ImVec2(-100, -100), [&] { frame(); }, kRightButton);
    }
    // The number field's "+" step button: the last frame-high square of the field.
    void click_plus() {
        frame();
        const rui::RecordedText* field = find("##integer");
        ASSERT_NE(field, nullptr);
        // Half the field's height from the right edge is the centre of a square button as high as
        // the field: 10 pixels in for a field 20 high.
        click("##integer", "", (field->max.y - field->min.y) / 2);
    }
    FakeFeature fake{"pk.o", "opts"};
    RecompLauncherCModProvider table{};
};

TEST_F(ModOptions, BooleansTickOnlyOnExactTrue) {
    // Wrong in case and with a trailing space. The box reads it as false, so the first click
    // writes "true"; that exact text is then read as ticked, and the second click writes "false".
    fake.add("flag", kLauncherModOptionBoolean, "TRUE ");
    click("##bool");
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], "flag=true") << "an inexact true reads unticked";
    click("##bool");
    EXPECT_EQ(fake.writes.back(), "flag=false");
}

TEST_F(ModOptions, DisabledOptionsNeverReachTheProvider) {
    fake.add("flag", kLauncherModOptionBoolean, "false").disabled = 1;
    RecompLauncherCModOption& n = fake.add("count", kLauncherModOptionInteger, "50");
    // The minimum stays at zero from `add()`. With a value of 50 the step up to 60 would be
    // allowed, so the empty log is due to the disabled flag and not to a limit.
    n.maximum = 100;
    n.step = 10;
    n.disabled = 1;
    click("##bool");
    click_plus();
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(ModOptions, IntegerStepsCommitAndResynchroniseAfterARefusal) {
    RecompLauncherCModOption& n = fake.add("count", kLauncherModOptionInteger, "50");
    n.maximum = 100;
    n.step = 10;
    click_plus();
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], "count=60");
    fake.refuse = true;
    // The provider holds 60 and the field asks for 70, which is refused. If the field kept its
    // refused 70, the next step would ask for 80; asking for 70 again shows that it went back to
    // the provider's value.
    click_plus();
    EXPECT_EQ(fake.writes.back(), "count=70");
    EXPECT_STREQ(m->mod_notice, "option refused");
    fake.refuse = false;
    frame();
    click_plus();
    EXPECT_EQ(fake.writes.back(), "count=70") << "the edit restarts from the provider's 60";
}

TEST_F(ModOptions, BindingSlotsShowCaptionsAndClearWithARightClick) {
    // There are three slots and the second is empty. Clearing the third leaves key:4, none, none,
    // and the two empty slots at the end are cut, so "key:4" is written.
    fake.add("keys", kLauncherModOptionBinding, "key:4,none,mouse:3,key:5");
    frame();
    EXPECT_NE(find("A"), nullptr);
    EXPECT_NE(find("Add..."), nullptr);
    EXPECT_NE(find("Right mouse"), nullptr);
    EXPECT_EQ(find("B"), nullptr) << "a fourth part is ignored";
    right_click("Right mouse");
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], "keys=key:4") << "trailing empty slots are dropped";
}

TEST_F(ModOptions, BindingCaptureTakesTheInputOrLapses) {
    fake.add("keys", kLauncherModOptionBinding, "none");
    click("Add...");
    ASSERT_NE(rui::s_mod_binding_capture.id, 0u);
    EXPECT_NE(find("Press..."), nullptr);
    // Stands for the input that would answer the capture. The next frame's widget takes it, writes
    // it and sets the id to 0, which means that no capture is running.
    rui::s_mod_binding_capture.captured = "key:9";
    frame();
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], "keys=key:9");
    EXPECT_EQ(rui::s_mod_binding_capture.id, 0u);

    click("F");
    ASSERT_NE(rui::s_mod_binding_capture.id, 0u);
    const std::vector<PanelDraw> drawn = panels;
    // With no panels the waiting slot is not drawn, as when the user leaves the page. The input
    // that arrives afterwards must be thrown away and not written to the slot once it is drawn
    // again.
    panels = {};
    frame();
    frame(); // the widget was not drawn for two frames
    panels = drawn;
    rui::s_mod_binding_capture.captured = "key:10";
    frame();
    EXPECT_EQ(rui::s_mod_binding_capture.id, 0u) << "a stale capture is dropped";
    EXPECT_EQ(fake.writes.size(), 1u);
}

TEST(ModBindingCaption, SlotTexts) {
    struct Case {
        const char* slot;
        const char* caption;
    };
    // Known forms get a readable caption. A button or key number outside the known range, a
    // missing number and unknown text are returned as they are, so a stored value that cannot be
    // named still shows.
    const Case cases[] = {
        {"", "Add..."},
        {"none", "Add..."},
        {"wheel:up", "Wheel up"},
        {"wheel:down", "Wheel down"},
        {"mouse:1", "Left mouse"},
        {"mouse:5", "Mouse X2"},
        {"mouse:6", "mouse:6"},
        {"mouse:", "mouse:"},
        {"key:4", "A"},
        {"key:512", "key:512"},
        {"key:x", "key:x"},
        {"%n##x", "%n##x"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_STREQ(rui::mod_binding_caption(c.slot, out, sizeof out), c.caption) << c.slot;
    }
}

TEST(AudioBuffer, TextAndPositionOfStoredValues) {
    struct Case {
        int ms;
        int position;
        const char* text;
    };
    // The position counts steps of 5 from 20 and is held to 0 to 32: (70 - 20) / 5 = 10, while 500
    // stops at 32. The text uses the stored number and not the position, so 72 shares position 10
    // with 70 but is not called Recommended, and 5 is not given the wording reserved for exactly
    // 20.
    const Case cases[] = {
        {20, 0, "20 ms - Experimental / Unstable"},
        {25, 1, "25 ms - Experimental"},
        {65, 9, "65 ms - Experimental"},
        {70, 10, "70 ms - Recommended"},
        {75, 11, "75 ms - More reserve"},
        {180, 32, "180 ms - More reserve"},
        {5, 0, "5 ms - Experimental"},
        {500, 32, "500 ms - More reserve"},
        {72, 10, "72 ms - More reserve"},
    };
    for (const Case& c : cases) {
        char text[96];
        rui::audio_buffer_text(c.ms, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(rui::audio_buffer_position(c.ms), c.position) << c.ms;
    }
}

} // namespace
