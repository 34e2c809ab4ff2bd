// The launcher's screens in ImGui frames of the test's own (no OpenGL): the panel registry, asset
// paths and pictures, the text recorder, the header and its tabs, the layouts by window width,
// the footer's PLAY and the dialogs, and the font build.
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "platform/platform_sdl3.h"
#include "screen_test_imgui.h"
#include "screens/launcher_draw.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_footer.h"
#include "screens/launcher_layout.h"
#include "screens/launcher_panels.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;

// Default display size in pixels. frame() can take another width, but every frame it draws is 880
// high.
constexpr int kWide = 1100;
constexpr int kHigh = 880;

// Builds a fresh two-player model from a local description. That struct is gone once the function
// returns, but its strings are literals and stay valid for the life of the program. "Disc" comes
// back in the text DisabledPlayExplainsWhy expects.
std::unique_ptr<LauncherModel> psx_model() {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.title = "Fenwarp Demo";
    g.media_word = "Disc";
    g.pad_mode_per_player = 1;
    g.player_count = 2;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// What fake_commit returns: 0 makes play_clicked treat the commit as failed, 1 lets the launch go
// on. The callbacks are plain functions that can capture nothing, so their state is global. It
// outlives a test, and a test that uses it sets it first.
int g_commit_answer = 1;
int g_commits = 0;
int fake_commit(void*, const char*) {
    ++g_commits;
    return g_commit_answer;
}
// The play test looks for this text inside the model's mod_notice after a failed commit.
const char* fake_error(void*) {
    return "disk full";
}

// Draws whole launcher frames and answers questions about what was recorded. GoogleTest builds a
// new fixture object for each test, so the theme and model start afresh, while the statics in rui
// carry over from one test to the next.
class LauncherScreens : public testing::Test {
  protected:
    void SetUp() override {
        // This hook is a static shared by the whole program, so it is cleared here to keep
        // play_clicked independent of earlier tests.
        rui::s_launch_commit = nullptr;
        // ImGui::GetIO needs a current context, so this start call comes before any use of io.
        screen_test_imgui_start(&theme);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWide, kHigh);
        io.DeltaTime = 1.0f / 60.0f;
        m = psx_model();
    }
    void TearDown() override { screen_test_imgui_stop(); }

    // One frame of the launcher's screen at `width` x 880.
    void frame(int width = kWide) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(width), kHigh);
        // ImGui insists on a positive time step once the first frame has passed.
        io.DeltaTime = 1.0f / 60.0f;
        // Starts a new recording before anything is drawn, so find() and items_of() see just the
        // latest frame.
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        rui::draw_ui(m.get(), &theme, width, 0);
        ImGui::Render();
        // has_window() reads this list, so it describes the last frame() call and not frames a
        // test draws by hand. find() and items_of() read the recorder directly and do see those.
        windows = rui::text_recorder_windows();
    }

    // Clicks the recorded item's centre over three frames (move, press, release).
    void click(const std::string& label) {
        // The label must already be in the last recorded frame, so draw one before clicking. A
        // failed ASSERT here returns from click() alone; the calling test runs on.
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        // The centre is worked out before the call, so the item pointer is no longer needed when
        // the new frames replace the recording. Those frames use the default width: a position
        // taken from a narrower frame may not match the layout being clicked.
        screen_test_click_at(screen_test_centre(*item), ImVec2(5, 875), [&] { frame(); });
    }

    // Returns the first clickable item whose recorded text equals the label exactly; plain text is
    // skipped. The recorder drops an id suffix, so a button made as "PLAY##play" is found as
    // "PLAY". Use the pointer only until the next recording begins.
    const rui::RecordedText* find(const std::string& label) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label) return &t;
        return nullptr;
    }

    // Keeps the order of drawing, which the tests compare as well as the names.
    std::vector<std::string> items_of(const std::string& window) const {
        std::vector<std::string> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.window == window) out.push_back(t.text);
        return out;
    }

    bool has_window(const std::string& name) const {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const rui::RecordedWindow& w) { return w.name == name; });
    }

    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    std::vector<rui::RecordedWindow> windows;
};

TEST(LauncherPanels, FindIsExactAndAvailabilityReadsTheModel) {
    EXPECT_EQ(rui::launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(rui::launcher_panel_find(""), nullptr);
    // Lookup is case-sensitive and matches whole ids: "Game" fails on its capital, and "gamepad"
    // fails although it begins with the valid id "game".
    EXPECT_EQ(rui::launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(rui::launcher_panel_find("gamepad"), nullptr);
    ASSERT_NE(rui::launcher_panel_find("controller_config"), nullptr);
    EXPECT_EQ(rui::launcher_panel_find("hotkeys")->column, rui::kColumnFull);
    int rows = 0;
    // The table ends with a row whose id is null; that row is not counted.
    for (const rui::LauncherPanel* p = rui::launcher_panels_all(); p->id; ++p)
        ++rows;
    // Adding or removing a panel changes this number.
    EXPECT_EQ(rows, 12);

    auto m = psx_model();
    EXPECT_FALSE(rui::launcher_panel_available(nullptr, m.get()));
    EXPECT_TRUE(rui::launcher_panel_available(rui::launcher_panel_find("game"), m.get()));
    EXPECT_TRUE(rui::avail_save(m.get())) << "memory cards on the PS1";
    EXPECT_FALSE(rui::avail_tpak(m.get())) << "no port has a transfer pak";
    EXPECT_FALSE(rui::avail_solar(m.get()));
    // Compared with the model's own field, so the check holds whichever value launcher_model_init
    // chose.
    EXPECT_EQ(rui::avail_identity(m.get()), m->offer_nickname != 0);
    m->profile = nullptr;
    EXPECT_FALSE(rui::avail_save(m.get())) << "no profile, no save panel";
}

TEST(LauncherAssets, PathsAreAbsoluteOrBesideTheProgram) {
    // SDL hands over an allocated string here, so it is copied before being freed.
    char* base_raw = SDL_GetBasePath();
    std::string base = base_raw ? base_raw : "";
    SDL_free(base_raw);
    // Ending the base in exactly one slash lets the expected paths below be built by plain
    // joining.
    if (!base.empty() && base.back() != '/') base += '/';
    struct Case {
        const char* name;
        std::string want;
    };
    // A path counts as absolute with a leading slash, or with a letter, a colon and a slash.
    // "1:\pad.tga" starts with a digit and "C:" has no slash after the colon, so both are placed
    // under the base directory. Backslashes become slashes either way: "assets\img\pad.tga" turns
    // into base + "assets/img/pad.tga".
    const Case cases[] = {
        {"C:\\games\\pad.tga", "C:/games/pad.tga"},
        {"d:/x", "d:/x"},
        {"/abs/pad.tga", "/abs/pad.tga"},
        {"1:\\pad.tga", base + "1:/pad.tga"},
        {"assets\\img\\pad.tga", base + "assets/img/pad.tga"},
        {"C:", base + "C:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::asset(c.name), c.want) << c.name;
    EXPECT_EQ(rui::asset(""), base_raw ? std::string(base) : std::string());
}

TEST(LauncherAssets, PadPictureDepthDecidesTheColourKey) {
    TempDir dir{"tga"};
    // A TGA header is 18 bytes long, and byte 16 holds the bits per pixel. The rest can stay zero
    // because only the depth is asked for.
    std::vector<uint8_t> header(18, 0);
    header[16] = 32;
    write_bytes(dir / "a32.tga", header);
    header[16] = 24;
    write_bytes(dir / "a24.tga", header);
    // Seventeen bytes of value 32: byte 16 is there and reads 32, yet the header is one byte
    // short. The answer must be false, so the depth may not be trusted before the full 18 bytes
    // are read.
    write_bytes(dir / "short.tga", std::vector<uint8_t>(17, 32));
    EXPECT_TRUE(rui::tga_is_32_bit((dir / "a32.tga").c_str()));
    EXPECT_FALSE(rui::tga_is_32_bit((dir / "a24.tga").c_str()));
    EXPECT_FALSE(rui::tga_is_32_bit((dir / "short.tga").c_str()));
    // This file is never written; a file that cannot be opened counts as not 32-bit.
    EXPECT_FALSE(rui::tga_is_32_bit((dir / "none.tga").c_str()));
}

TEST_F(LauncherScreens, ElideLeftKeepsWholeCharacters) {
    // CalcTextSize measures with the current font, which is set once a frame has begun.
    ImGui::NewFrame();
    char out[64];
    // UTF-8 for "/déjà/été/élève.cue", where each accented letter takes two bytes. A hex escape
    // runs on through every hex digit after it, so a letter from a to f right behind one would
    // have to go in a separate literal.
    const char* path = "/d\xC3\xA9j\xC3\xA0/\xC3\xA9t\xC3\xA9/\xC3\xA9l\xC3\xA8ve.cue";
    EXPECT_STREQ(rui::elide_left(path, 10000.0f, out, sizeof out), path);
    // Room for an ellipsis and the file name, plus one pixel of slack against rounding.
    const float width = ImGui::CalcTextSize("\xE2\x80\xA6\xC3\xA9l\xC3\xA8ve.cue").x + 1.0f;
    rui::elide_left(path, width, out, sizeof out);
    const std::string s = out;
    ASSERT_TRUE(s.starts_with("\xE2\x80\xA6"));
    // The ellipsis is three bytes in UTF-8, so the kept end of the path starts at index 3.
    const std::string tail = s.substr(3);
    EXPECT_TRUE(std::string(path).ends_with(tail));
    // UTF-8 continuation bytes have 10 as their top bits. Cutting "é" (C3 A9) in half would leave
    // A9 in front, and A9 & C0 is 80; a proper start such as C3 gives C0.
    EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xC0, 0x80) << "no split character";
    // When not even the ellipsis fits, it is still returned alone, never an empty string.
    EXPECT_STREQ(rui::elide_left(path, 1.0f, out, sizeof out), "\xE2\x80\xA6");
    EXPECT_STREQ(rui::elide_left("\xC3\xA9", 0.5f, out, sizeof out), "\xE2\x80\xA6");
    // The width is ample here, so the buffer is what limits the text: three bytes hold "/d" and
    // the terminator.
    char tiny[3];
    rui::elide_left(path, 10000.0f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "/d");
    ImGui::EndFrame();
}

TEST_F(LauncherScreens, RecorderListsLabelsTextsTooltipsAndChildren) {
    // Two frames: a window is hidden on the frame it first appears, while it measures itself.
    for (int i = 0; i < 2; ++i) {
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        ImGui::Begin("Outer");
        rui::ui_button("Save##slot1");
        rui::ui_invisible_button("##cover_next", ImVec2(10, 10));
        rui::ui_text_wrapped("first line\nsecond line", 200.0f);
        rui::ui_tooltip("a hint");
        ImGui::BeginChild("inner", ImVec2(100, 100));
        // The checkbox is only drawn, never clicked, so the shared setting it points at keeps its
        // value.
        rui::ui_checkbox("Inside", &rui::g_settings_two_col);
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
    }
    // "Save##slot1" is recorded by its visible part. A label that is nothing but an id has no
    // visible part, so it is kept whole, which leaves picture buttons identifiable.
    EXPECT_EQ(items_of("Outer"), (std::vector<std::string>{"Save", "##cover_next"}));
    EXPECT_EQ(items_of("inner"), (std::vector<std::string>{"Inside"}));
    TempDir dir{"recorder"};
    const auto text_path = dir / "text";
    // The text file lists items, plain text and tooltips alike in drawing order, and each appears
    // once although two frames were drawn.
    ASSERT_TRUE(rui::text_recorder_write_texts(text_path.c_str()));
    EXPECT_EQ(fenwarp_test::read_file(text_path),
              "Save\n##cover_next\nfirst line\nsecond line\na hint\nInside\n");
    const auto win_path = dir / "win";
    ASSERT_TRUE(rui::text_recorder_write_windows(win_path.c_str()));
    const std::string win = fenwarp_test::read_file(win_path);
    EXPECT_NE(win.find("win Outer "), std::string::npos);
    EXPECT_NE(win.find("win inner "), std::string::npos);
    // ImGui names a child window after its parent, its own name and an eight-digit hex id; only
    // the middle part is kept.
    EXPECT_EQ(rui::recorded_window_name("Outer/inner_1A2B3C4D"), "inner");
    EXPECT_EQ(rui::visible_label("PLAY##play"), "PLAY");
}

TEST_F(LauncherScreens, HeaderTabsFollowTheProvider) {
    frame();
    EXPECT_EQ(items_of("##launcher"),
              (std::vector<std::string>{"Settings", "Help", "Skip launcher on boot", "PLAY"}));
    const rui::RecordedText* help = find("Help");
    ASSERT_NE(help, nullptr);
    // The last tab ends one large space short of the right edge, so the tabs are aligned to the
    // right.
    EXPECT_EQ(help->max.x, kWide - theme.space_lg);
    EXPECT_EQ(help->min.y, 30.0f);

    // Every slot is empty: having a provider at all is enough to bring in the Enhancements and
    // Mods tabs. The model keeps the address of this local, so it must outlive the frames drawn
    // with it.
    RecompLauncherCModProvider provider{};
    m->mod_provider = &provider;
    frame();
    const std::vector<std::string> items = items_of("##launcher");
    // Only the four tabs are compared; the footer's items come after them in the list.
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 4),
              (std::vector<std::string>{"Enhancements", "Settings", "Mods", "Help"}));
}

TEST_F(LauncherScreens, BackGoesToTheModeChoiceFromNetplayViews) {
    struct Case {
        int32_t from;
        int32_t to;
    };
    for (const Case c :
         {Case{kViewSettings, kViewDashboard}, Case{kViewHelp, kViewDashboard},
          Case{kViewNetplay, kViewNetplayJoin}, Case{kViewNetplayRoom, kViewNetplayJoin}}) {
        SCOPED_TRACE(c.from);
        launcher_model_set_view(m.get(), c.from);
        frame();
        // The header tabs belong to the dashboard; the other views offer "< Back" in their place.
        EXPECT_EQ(find("Settings"), nullptr);
        click("< Back");
        EXPECT_EQ(m->view, c.to);
    }
    launcher_model_set_view(m.get(), kViewDashboard);
    frame();
    click("Settings");
    EXPECT_EQ(m->view, kViewSettings);
}

TEST_F(LauncherScreens, DashboardColumnsFromEightHundredTwenty) {
    // The limit itself already gives two columns, and one pixel less gives one.
    frame(rui::kTwoColumnMinWidth);
    EXPECT_TRUE(has_window("dash_l") && has_window("dash_r"));
    frame(rui::kTwoColumnMinWidth - 1);
    // Neither column may remain, so this fails if just one of them is still drawn.
    EXPECT_FALSE(has_window("dash_l") || has_window("dash_r"));
    frame();
    EXPECT_TRUE(has_window("body"));
}

TEST_F(LauncherScreens, PlayDecidesBetweenPromptCommitAndPlay) {
    RecompLauncherCModProvider provider{};
    // The provider stores its callbacks under one common function pointer type. Calling through
    // the wrong type is undefined behaviour, so the signatures of these fakes must match what the
    // launcher casts the slots back to.
    provider.commit = reinterpret_cast<LauncherModProviderSlot>(fake_commit);
    provider.error = reinterpret_cast<LauncherModProviderSlot>(fake_error);
    m->mod_provider = &provider;
    // Other tests may have left these globals changed.
    g_commits = 0;
    g_commit_answer = 0;
    rui::play_clicked(m.get());
    EXPECT_EQ(g_commits, 1);
    EXPECT_EQ(m->launch_result, 0) << "a failed commit keeps the launcher open";
    EXPECT_NE(std::string(m->mod_notice).find("disk full"), std::string::npos);
    // The same model is played again, so a failed commit must not block a later attempt.
    g_commit_answer = 1;
    rui::play_clicked(m.get());
    EXPECT_EQ(m->launch_result, 1);

    auto plain = psx_model();
    rui::play_clicked(plain.get());
    EXPECT_EQ(plain->launch_result, 1) << "no provider: nothing to commit";
}

// Each step clears one obstacle and sets up the next, leaving a single reason to report each time.
TEST_F(LauncherScreens, DisabledPlayExplainsWhy) {
    char tip[256];
    m->rom_set = 0;
    EXPECT_STREQ(rui::play_disabled_reason(m.get(), tip, sizeof tip), "Select a valid Disc first");
    // Without a media word the message falls back to "ROM"; the later messages use it too.
    m->media_word = nullptr;
    EXPECT_STREQ(rui::play_disabled_reason(m.get(), tip, sizeof tip), "Select a valid ROM first");
    m->rom_set = 1;
    std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB");
    // A chosen file is not enough: verdict 3 still blocks PLAY, while verdict 1 below lets the
    // check move on to the running job.
    m->disc_verdict = 3;
    EXPECT_STREQ(rui::play_disabled_reason(m.get(), tip, sizeof tip),
                 "Select a verified ROM first");
    m->disc_verdict = 1;
    m->job_running = 1;
    EXPECT_STREQ(rui::play_disabled_reason(m.get(), tip, sizeof tip),
                 "Wait for the current setup job to finish");
    m->job_running = 0;
    // The BIOS state matters here because the model says a BIOS can be selected.
    m->bios_selectable = 1;
    m->bios_ok = 0;
    EXPECT_STREQ(rui::play_disabled_reason(m.get(), tip, sizeof tip),
                 "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
}

TEST_F(LauncherScreens, DialogsFollowTheirRequestFlags) {
    struct Case {
        const char* name;
        // A pointer to a member lets one loop raise a different flag of the same model for each
        // dialog.
        uint8_t LauncherModel::*flag;
    };
    const Case cases[] = {{"Skip the launcher on boot?", &LauncherModel::skip_confirm_open},
                          {"Restore default settings?", &LauncherModel::restore_confirm_open},
                          {"Switch BIOS?", &LauncherModel::bios_confirm_open},
                          {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open},
                          {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_open},
                          {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_open}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (*m).*c.flag = 1;
        // Two frames, since a new window stays hidden on the first while it measures itself.
        frame();
        frame();
        EXPECT_TRUE(has_window(c.name));
        (*m).*c.flag = 0;
        // The flag is lowered and the dialog gone before the next case, so dialogs never overlap.
        frame();
        frame();
        EXPECT_FALSE(has_window(c.name));
    }
}

// Both BIOS dialogs' "Use OpenBIOS" button holds its whole label: the button is at least the
// text's width plus the frame padding on either side.
TEST_F(LauncherScreens, UseOpenBiosButtonHoldsItsLabel) {
    struct Case {
        const char* name;
        uint8_t LauncherModel::*flag;
    };
    const Case cases[] = {{"Switch BIOS?", &LauncherModel::bios_confirm_open},
                          {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (*m).*c.flag = 1;
        frame();
        frame();
        const rui::RecordedText* button = nullptr;
        // The window is matched as well as the text, so a button with the same label elsewhere is
        // not measured by mistake.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.window == c.name && t.text == "Use OpenBIOS") button = &t;
        ASSERT_NE(button, nullptr);
        // Opened only so that CalcTextSize can measure. The recorder is not restarted, so the
        // button pointer from the last frame() stays usable.
        ImGui::NewFrame();
        const float needed =
            ImGui::CalcTextSize("Use OpenBIOS").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::EndFrame();
        EXPECT_GE(button->max.x - button->min.x, needed);
        (*m).*c.flag = 0;
        frame();
        frame();
    }
}

TEST_F(LauncherScreens, SkipSwitchAsksOnlyWhenSwitchingOn) {
    frame();
    click("Skip launcher on boot");
    EXPECT_EQ(m->skip_confirm_open, 1);
    // The dialog needs its second frame before its button is visible and can be clicked.
    frame();
    frame();
    click("Skip on Boot");
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->skip_confirm_open, 0);
    frame();
    // Switching off takes effect at once: the setting drops to 0 and no dialog is requested.
    click("Skip launcher on boot");
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_open, 0);
}

TEST_F(LauncherScreens, JapaneseTextIsDrawnWithTheSystemCjkFont) {
    // Hiragana, katakana and kanji of "日本語のテキスト".
    const ImWchar japanese[] = {0x65E5, 0x672C, 0x8A9E, 0x306E, 0x30C6, 0x30AD, 0x30B9, 0x30C8};
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const auto glyphs_present = [&] {
        // The lookup without fallback gives null for a missing glyph; the ordinary lookup would
        // return the replacement box and hide the gap. Fonts[0] is read afresh on each call
        // because apply_scale rebuilds the fonts.
        for (ImWchar c : japanese)
            if (atlas->Fonts[0]->FindGlyphNoFallback(c) == nullptr) return false;
        return true;
    };
    rui::fonts_reset_for_test();
    // Opening the file first tells a missing system font apart from a font that failed to merge.
    if (std::FILE* f = std::fopen(rui::kCjkFallbackFontPath, "rb")) {
        std::fclose(f);
        rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
        EXPECT_TRUE(glyphs_present()) << "the merged font carries the Japanese code points";
        // A drawn string takes the glyphs' own advances, not the missing-glyph box's.
        const ImFontGlyph* box = atlas->Fonts[0]->FallbackGlyph;
        ASSERT_NE(box, nullptr);
        EXPECT_NE(atlas->Fonts[0]->FindGlyph(japanese[0]), box);
    } else {
        ADD_FAILURE() << rui::kCjkFallbackFontPath << " is missing: run tools/setup.sh";
    }
    // Without the font the launcher still starts, with the Japanese letters missing.
    rui::fonts_set_cjk_fallback_path_for_test("/nonexistent/cjk.ttc");
    rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
    // One missing code point is enough to make this false.
    EXPECT_FALSE(glyphs_present());
    EXPECT_FALSE(atlas->Fonts.empty());
    // The font paths are global and outlive the fixture, so they are put back and the fonts
    // rebuilt.
    rui::fonts_reset_for_test();
    rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
}

TEST_F(LauncherScreens, FontsFallBackToTheSystemFontThenTheBuiltIn) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ASSERT_FALSE(atlas->Fonts.empty());
    if (std::FILE* f = std::fopen(rui::kFallbackFontPath, "rb")) {
        std::fclose(f);
        // ImGui puts the file name into the font's config name, which shows which source was
        // loaded. It is checked only where that system font exists.
        EXPECT_NE(std::string(atlas->ConfigData[0].Name).find("DejaVuSans"), std::string::npos);
    }
    // The atlas may be baked at another size than the one shown: a font baked at twice the theme's
    // size passes when the global scale is 0.5.
    EXPECT_EQ(atlas->Fonts[0]->FontSize * ImGui::GetIO().FontGlobalScale, theme.font_size);
    rui::fonts_reset_for_test();
    rui::fonts_set_fallback_path_for_test("/nonexistent/font.ttf");
    // Capturing starts before the first build, so that everything both builds print is seen.
    testing::internal::CaptureStderr();
    rui::apply_scale(&theme, 2.0f, rui::LauncherFontPaths{}, false);
    rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // ProggyClean is the font built into ImGui, the last resort when no file can be loaded.
    EXPECT_NE(std::string(atlas->ConfigData[0].Name).find("ProggyClean"), std::string::npos);
    // The whole output is compared, so a second copy of the line or any other message fails the
    // test.
    EXPECT_EQ(err, "[rui] color emoji backend: none; flags: provider\n") << "logged once";
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, theme.space_lg);
    rui::fonts_reset_for_test();
}

// The fonts the build places beside the program (from Debian's fonts-lato and fonts-noto-core):
// the body text is Lato's, the symbols are Noto Sans Symbols 2's, and the system font fills only
// the symbols that font lacks (its arrows).
TEST_F(LauncherScreens, BodyAndSymbolsAreDrawnWithTheProgramsFonts) {
    const std::string folder = FENWARP_LAUNCHER_FONTS_DIR;
    rui::LauncherFontPaths paths;
    paths.body = folder + "/LatoLatin-Regular.ttf";
    paths.symbols = folder + "/NotoSansSymbols2-Regular.ttf";
    // The else belongs to the inner if, so a missing file ends the test with a hint while a
    // present one is simply closed.
    for (const std::string& path : {paths.body, paths.symbols})
        if (std::FILE* f = std::fopen(path.c_str(), "rb"))
            std::fclose(f);
        else
            FAIL() << path << " is missing: run tools/setup.sh and configure again";
    constexpr ImWchar kCheck = 0x2713, kBolt = 0x26A1, kArrow = 0x2192;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Gives 0 for a glyph the font lacks, so a positive advance means the glyph was really loaded.
    const auto advance = [&](ImWchar c) {
        const ImFontGlyph* g = atlas->Fonts[0]->FindGlyphNoFallback(c);
        return g ? g->AdvanceX : 0.0f;
    };
    // Config names read like "LatoLatin-Regular.ttf, 16px"; cutting at the comma leaves the file
    // name, in the order the fonts were merged.
    const auto sources = [&] {
        std::vector<std::string> names;
        for (const ImFontConfig& c : atlas->ConfigData)
            names.push_back(std::string(c.Name).substr(0, std::string(c.Name).find(',')));
        return names;
    };
    rui::fonts_reset_for_test();
    rui::fonts_set_cjk_fallback_path_for_test("");
    // Measured on the fonts SetUp left behind, so it must come before the first apply_scale below
    // replaces them.
    const float dejavu_a = advance('A');

    // With the system font out of reach, whatever is drawn must come from the two program fonts.
    rui::fonts_set_fallback_path_for_test("/nonexistent/font.ttf");
    rui::apply_scale(&theme, 1.0f, paths, false);
    EXPECT_EQ(sources(),
              (std::vector<std::string>{"LatoLatin-Regular.ttf", "NotoSansSymbols2-Regular.ttf"}));
    EXPECT_NE(advance('A'), dejavu_a) << "Lato's letters, not DejaVu's";
    const float noto_check = advance(kCheck);
    EXPECT_GT(noto_check, 0.0f);
    EXPECT_GT(advance(kBolt), 0.0f);
    EXPECT_EQ(advance(kArrow), 0.0f) << "Noto Sans Symbols 2 has no arrow";

    // Null brings back the default system font path, which is then merged as the third source.
    rui::fonts_set_fallback_path_for_test(nullptr);
    rui::apply_scale(&theme, 1.0f, paths, false);
    EXPECT_EQ(sources(),
              (std::vector<std::string>{"LatoLatin-Regular.ttf", "NotoSansSymbols2-Regular.ttf",
                                        "DejaVuSans.ttf"}));
    EXPECT_GT(advance(kArrow), 0.0f) << "the system font draws the arrow";
    // When sources are merged, the first one holding a character wins. The system font comes last,
    // so it adds the arrow without replacing the check mark.
    EXPECT_EQ(advance(kCheck), noto_check) << "the symbols font's own glyphs are kept";
    rui::fonts_reset_for_test();
    rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
}

} // namespace
