// The game and save panels drawn in ImGui frames of the test's own (no OpenGL): the verdict states
// and checklist rows, the cover area's room, the gallery's arrows, the locked disc and the built-in
// browser's offer; the card tiles by width, the block count and the Quick Mods tile.
#include "fake_mods.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "menu/launcher_theme.h"
#include "platform/platform_env.h"
#include "screens/launcher_artwork.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_game_panel.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_save_panel.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kWide = 400.0f;
constexpr float kTall = 643.0f;

// PATH without zenity for the object's life: the built-in browser answers every pick.
class NoZenity {
  public:
    NoZenity() {
        if (const char* path = std::getenv("PATH")) saved_ = path;
        ::setenv("PATH", dir_.path().string().c_str(), 1);
        platform_env_forget_cached();
    }
    ~NoZenity() {
        ::setenv("PATH", saved_.c_str(), 1);
        platform_env_forget_cached();
    }
    NoZenity(const NoZenity&) = delete;
    NoZenity& operator=(const NoZenity&) = delete;

  private:
    fenwarp_test::TempDir dir_{"nozenity"};
    std::string saved_;
};

class GamePanel : public testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        launcher_theme_by_name(&theme, "marrowline");
        rui::g_th = &theme;
        rui::apply_scale(&theme, 1.0f, rui::LauncherFontPaths{}, false);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        rui::text_recorder_enable(true);
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
        ArtworkGallery::clear();
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.media_word = "Disc";
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // Images chosen through the model would run the real checks: the tests set the facts.
        m->rom_set = 1;
        m->disc_verdict = 1;
        std::snprintf(m->disc_serial, sizeof(m->disc_serial), "%s", "SLUS-00001");
        std::snprintf(m->disc_region, sizeof(m->disc_region), "%s", "NTSC-U");
        m->disc_identified = 1;
        std::snprintf(m->rom_file_name, sizeof(m->rom_file_name), "%s", "good.cue");
    }
    void TearDown() override {
        g_artwork = ArtworkGallery{};
        rui::text_recorder_enable(false);
        ImGui::DestroyContext();
        rui::g_th = nullptr;
        rui::g_game_visible_h = 0.0f;
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
    }

    // One frame of the panel alone in a window of the dashboard column's size.
    virtual void frame(float visible_h = kTall) {
        begin_frame(kWide, visible_h);
        rui::g_game_visible_h = visible_h;
        rui::g_game_fill_h = true;
        panel_game_draw(m.get(), &theme);
        end_frame();
    }
    void begin_frame(float width, float height) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(24, 121));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void end_frame() {
        ImGui::End();
        ImGui::Render();
        windows = rui::text_recorder_windows();
    }
    const rui::RecordedWindow* window(const std::string& name) const {
        for (const rui::RecordedWindow& w : windows)
            if (w.name == name) return &w;
        return nullptr;
    }
    void click(const std::string& label) {
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(5, 875);
        frame();
    }
    const rui::RecordedText* find(const std::string& label) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label) return &t;
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            out.push_back(t.text);
        return out;
    }
    bool shows(const std::string& text) const {
        const std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // The texts between `first` and `last` (both included), in drawing order.
    std::vector<std::string> run(const std::string& first, const std::string& last) const {
        const std::vector<std::string> all = texts();
        const auto a = std::find(all.begin(), all.end(), first);
        const auto b = std::find(a, all.end(), last);
        return b == all.end() ? std::vector<std::string>{} : std::vector<std::string>(a, b + 1);
    }

    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    std::vector<rui::RecordedWindow> windows;
};

TEST_F(GamePanel, VerdictStatesAndChecklist) {
    struct Case {
        uint8_t rom_set;
        int32_t verdict;
        const char* serial;
        const char* state;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {0, 1, "SLUS-00001", "No disc selected", {"Serial", "—", "Region", "—", "ISO header", "—"}},
        {1,
         1,
         "SLUS-00001",
         "Disc verified",
         {"Serial", "SLUS-00001", "Region", "NTSC-U", "ISO header", "OK"}},
        {1,
         2,
         "SLUS-00001",
         "Disc verified (warnings)",
         {"Serial", "SLUS-00001", "Region", "NTSC-U", "ISO header", "OK"}},
        {1,
         3,
         "",
         "Disc verification failed",
         {"Serial", "—", "Region", "NTSC-U", "ISO header", "OK"}},
        {1,
         0,
         "SLUS-00001",
         "Disc not recognized",
         {"Serial", "SLUS-00001", "Region", "NTSC-U", "ISO header", "OK"}},
        {1,
         4,
         "SLUS-00001",
         "Disc not recognized",
         {"Serial", "SLUS-00001", "Region", "NTSC-U", "ISO header", "OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        m->rom_set = c.rom_set;
        m->disc_verdict = c.verdict;
        std::snprintf(m->disc_serial, sizeof(m->disc_serial), "%s", c.serial);
        frame();
        EXPECT_TRUE(shows(c.state));
        EXPECT_EQ(run("Serial", "ISO header"),
                  std::vector<std::string>(c.rows.begin(), c.rows.end() - 1));
        EXPECT_FALSE(shows("Tracks"));
    }
}

TEST_F(GamePanel, TracksRowAndMessageOnlyWithNetplay) {
    struct Case {
        uint8_t netplay;
        int32_t tracks;
        const char* message;
        int32_t content_ok;
        std::vector<std::string> tracks_row; // empty: no row
        bool message_shown;
    };
    const std::vector<Case> cases = {
        {0, 2, "bad tracks", 0, {}, false},
        {1, 0, "", 0, {}, false},
        {1, 2, "", 1, {"Tracks", "2"}, false},
        {1, 0, "bad tracks", 0, {"Tracks", "—"}, true},
        {1, 3, "bad tracks", 1, {"Tracks", "3"}, false},
    };
    for (const Case& c : cases) {
        m->netplay_enabled = c.netplay;
        m->disc_track_count = c.tracks;
        std::snprintf(m->disc_message, sizeof(m->disc_message), "%s", c.message);
        m->disc_content_ok = c.content_ok;
        frame();
        const std::vector<std::string> all = texts();
        const auto at = std::find(all.begin(), all.end(), "Tracks");
        const std::vector<std::string> row =
            at == all.end() ? std::vector<std::string>{} : std::vector<std::string>(at, at + 2);
        EXPECT_EQ(row, c.tracks_row) << int(c.netplay) << " " << c.tracks << " " << c.message;
        EXPECT_EQ(shows("bad tracks"), c.message_shown) << c.tracks;
    }
}

TEST_F(GamePanel, ShortPanelsDropTheCover) {
    frame();
    EXPECT_TRUE(shows("No readable cover images in this folder."));
    // 48 of padding and 372 of reserve leave 95 pixels: no cover at all.
    frame(48.0f + 372.0f + 95.0f);
    EXPECT_FALSE(shows("No readable cover images in this folder."));
    EXPECT_TRUE(shows("Disc verified"));
    frame(48.0f + 372.0f + 96.0f);
    EXPECT_TRUE(shows("No readable cover images in this folder."));
}

TEST_F(GamePanel, GalleryArrowsWrapAround) {
    g_artwork.key = m->disc_serial; // loaded already: the frame scans nothing
    for (uint32_t id = 1; id <= 3; ++id)
        g_artwork.covers.push_back({id, 64, 64});
    frame();
    EXPECT_TRUE(shows("1 / 3"));
    ASSERT_NE(find("##cover_previous"), nullptr);
    click("##cover_previous");
    EXPECT_EQ(g_artwork.index, 2u);
    EXPECT_TRUE(shows("3 / 3"));
    click("##cover_next");
    EXPECT_EQ(g_artwork.index, 0u);
    g_artwork.covers.resize(1);
    frame();
    EXPECT_EQ(find("##cover_next"), nullptr);
    EXPECT_FALSE(shows("1 / 1"));
    g_artwork.covers.clear(); // the textures are the test's own: nothing to free
}

TEST_F(GamePanel, ChooserFollowsLockAndPickerState) {
    frame();
    EXPECT_NE(find("Browse For Disc"), nullptr);
    const bool desktop = launcher_native_file_picker_available() != 0;
    EXPECT_EQ(find("Browse For Disc (built-in)") != nullptr, !desktop);
    g_native_picker_failed = true;
    frame();
    EXPECT_TRUE(shows("The desktop file picker could not run."));
    EXPECT_FALSE(shows("No desktop file picker (zenity/kdialog) found."));
    click("Browse For Disc (built-in)");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Disc");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.cue", "*.bin", "*.car", "*.chd"}));
    m->disc_locked = 1;
    frame();
    EXPECT_EQ(find("Browse For Disc"), nullptr);
    EXPECT_EQ(find("Browse For Disc (built-in)"), nullptr);
    EXPECT_TRUE(shows("This disc was chosen before the game started. To change it, quit and "
                      "start again."));
}

TEST_F(GamePanel, ADiscSetNamesTheSelectedDisc) {
    static const RecompLauncherCDisc kDiscs[] = {{1, 0, "Disc 1", ""}, {2, 0, "Disc 2", ""}};
    m->discs = kDiscs;
    m->disc_count = 2;
    m->disc_selected = 1;
    const NoZenity browser_only;
    frame();
    EXPECT_TRUE(shows("Disc Selection"));
    ASSERT_NE(find("Browse For Disc 2"), nullptr);
    click("Browse For Disc 2");
    EXPECT_STREQ(g_picker.title, "Select Disc 2");
    m->disc_locked = 1;
    frame();
    EXPECT_FALSE(shows("Disc Selection"));
    m->disc_locked = 0;
    m->disc_count = 1;
    frame();
    EXPECT_FALSE(shows("Disc Selection"));
    EXPECT_NE(find("Browse For Disc"), nullptr);
}

// The save panel in a host window `width` wide (the right dashboard column is 636).
class SavePanel : public GamePanel {
  protected:
    void frame(float) override {
        begin_frame(width, kTall);
        panel_save_draw(m.get(), &theme);
        end_frame();
    }
    // A few frames: nested tiles learn their content's height one level per frame.
    void settle() {
        for (int i = 0; i < kSettleFrames; ++i)
            frame(0);
    }
    static constexpr int kSettleFrames = 4;
    float width = 636.0f + 48.0f; // the column and the host's padding on both sides
};

TEST_F(SavePanel, TilesFollowTheWidth) {
    struct Case {
        float width;
        bool quick;
        std::vector<ImVec4> tiles; // x, y from the host's corner; width; 0
    };
    // The host window has no padding of its own here: tiles start at its corner plus padding.
    const std::vector<Case> cases = {
        {636, false, {{0, 0, 300, 0}, {308, 0, 300, 0}}},
        {616, false, {{0, 0, 300, 0}, {308, 0, 300, 0}}},
        {616, true, {{0, 0, 300, 0}, {308, 0, 300, 0}, {0, 1, 300, 0}}},
        {400, false, {{0, 0, 300, 0}, {0, 1, 300, 0}}},
        {280, false, {{0, 0, 280, 0}, {0, 1, 280, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        width = c.width + 48;
        m->quick_controls = c.quick ? 1 : 0;
        settle();
        const rui::RecordedWindow* first = window("mcp0");
        ASSERT_NE(first, nullptr);
        for (size_t i = 0; i < c.tiles.size(); ++i) {
            const rui::RecordedWindow* tile = window("mcp" + std::to_string(i));
            ASSERT_NE(tile, nullptr) << i;
            EXPECT_EQ(tile->pos.x - first->pos.x, c.tiles[i].x) << i;
            EXPECT_EQ(tile->pos.y > first->pos.y, c.tiles[i].y > 0) << i;
            EXPECT_EQ(tile->size.x, c.tiles[i].z) << i;
        }
        EXPECT_EQ(window("mcp" + std::to_string(c.tiles.size())), nullptr);
    }
}

TEST_F(SavePanel, CountsAtMostFifteenBlocksAndNamesTheCard) {
    m->memcard_inspected[0] = 1;
    m->memcard_block_mask[0] = 0xFFFF;
    m->memcard_inspected[1] = 1;
    m->memcard_block_mask[1] = 0x8001;
    std::snprintf(m->settings.memcard_path[1], sizeof(m->settings.memcard_path[1]), "%s",
                  "C:\\cards\\slot two.mcd");
    frame(0);
    EXPECT_TRUE(shows("15 / 15"));
    EXPECT_TRUE(shows("1 / 15"));
    EXPECT_TRUE(shows("Memory Card 1"));
    EXPECT_TRUE(shows("slot two.mcd"));
}

TEST_F(SavePanel, ADisabledCardStillActs) {
    const NoZenity browser_only;
    m->settings.memcard_enabled[0] = 1;
    settle();
    click("Enabled");
    EXPECT_EQ(m->settings.memcard_enabled[0], 0);
    click("Browse");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select memory card image");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    builtin_picker_reset_for_tests();
    click("New");
    EXPECT_EQ(g_picker.kind, kPickSaveFile);
    EXPECT_STREQ(g_picker.title, "Create new memory card");
}

TEST_F(SavePanel, QuickModsListsTheQuickFeatures) {
    m->quick_controls = 1;
    settle();
    EXPECT_NE(window("mcp2"), nullptr);
    EXPECT_EQ(window("##quick_mod_list"), nullptr); // no provider: the heading only

    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("p", "b", true, false, "", "Beta"),
                     screens_test::feature("p", "a", false, false, "", "Alpha"),
                     screens_test::feature("p", "slow", false, false, "", "Not quick")};
    mods.features[0].quick = 1;
    mods.features[1].quick = 1;
    const RecompLauncherCModProvider table = mods.table();
    m->mod_provider = &table;
    frame(0);
    const std::vector<std::string> listed = run("Alpha", "Beta");
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "##enabled", "Beta"}));
    EXPECT_FALSE(shows("Not quick"));
    m->mod_provider = nullptr;
}

} // namespace
