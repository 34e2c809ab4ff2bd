// The game and save panels drawn in ImGui frames of the test's own (no OpenGL): the verdict states
// and checklist rows, the cover area's room, the gallery's arrows and its modal, the cartridge
// headline, the locked disc and the built-in browser's offer, the BIOS hint, the MSU-1 offer and
// the save row; the card tiles by width, the block count, the battery-save block and the Quick
// Mods tile.
#include "fake_mods.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_profiles.h"
#include "menu/launcher_theme.h"
#include "platform/platform_env.h"
#include "screen_test_imgui.h"
#include "screens/launcher_artwork.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_game_panel.h"
#include "screens/launcher_panels.h"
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
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Draws the game panel or the save panel in a host window, one ImGui frame at a time, and reads
// back the texts, item boxes and windows that the text recorder collected. Tests write facts
// straight into the model, draw, and compare; clicks and hovers take their position from the boxes
// of the last drawn frame. The gallery, the file picker and the panel heights are globals, so the
// fixture resets them around each test. The save panel's fixture only replaces the drawing step
// and keeps all the lookup and mouse helpers.
constexpr float kWide = 400.0f;
constexpr float kTall = 643.0f;

// PATH without zenity for the object's life: the built-in browser answers every pick.
class NoZenity {
  public:
    NoZenity() {
        // Copied into a string at once, because the pointer from getenv may no longer hold after
        // setenv.
        if (const char* path = std::getenv("PATH")) saved_ = path;
        ::setenv("PATH", dir_.path().string().c_str(), 1);
        // Lookups made under the old PATH may be cached, so they are dropped after the change. The
        // destructor does the same after putting PATH back, or later tests would still find no
        // picker.
        platform_env_forget_cached();
    }
    ~NoZenity() {
        ::setenv("PATH", saved_.c_str(), 1);
        platform_env_forget_cached();
    }
    // A copy would restore PATH a second time when it is destroyed.
    NoZenity(const NoZenity&) = delete;
    NoZenity& operator=(const NoZenity&) = delete;

  private:
    // An empty folder serves as the whole PATH, so no program can be found through it.
    fenwarp_test::TempDir dir_{"nozenity"};
    std::string saved_;
};

class GamePanel : public testing::Test {
  protected:
    void SetUp() override {
        screen_test_imgui_start(&theme);
        // The gallery modal is sized as a share of this display, and its test computes with 1100 x
        // 880.
        ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
        // These hold state outside the model, such as an open picker or a password being edited,
        // which would carry over from the test before.
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
        save_row_reset_for_tests();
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
        // Plain assignment instead of ArtworkGallery::clear, since the ids the tests put in are
        // not real textures and must not be handed to a freeing function.
        g_artwork = ArtworkGallery{};
        screen_test_imgui_stop();
        rui::g_game_visible_h = 0.0f;
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
        save_row_reset_for_tests();
    }

    // One frame of the panel alone in a window of the dashboard column's size.
    virtual void frame(float visible_h = kTall) {
        // The window and the panel's idea of the visible height get the same value. click and
        // hover call this virtual function, so the derived fixture can use them for its own panel.
        begin_frame(wide, visible_h);
        rui::g_game_visible_h = visible_h;
        rui::g_game_fill_h = true;
        panel_game_draw(m.get(), &theme);
        end_frame();
    }
    void begin_frame(float width, float height) {
        // A fixed step makes timing independent of the machine: hover delays are counted in
        // frames.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        // Empties the recorder, so texts and boxes found between frames belong to the last frame
        // alone.
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(24, 121));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void end_frame() {
        ImGui::End();
        ImGui::Render();
        // Copied after Render, so window() answers for the complete frame.
        windows = rui::text_recorder_windows();
    }
    // The pointer leads into `windows` and holds until the next end_frame.
    const rui::RecordedWindow* window(const std::string& name) const {
        for (const rui::RecordedWindow& w : windows)
            if (w.name == name) return &w;
        return nullptr;
    }
    void hover(const std::string& label) {
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        ImGui::GetIO().MousePos = screen_test_centre(*item);
        // The mouse has to rest on the item for many frames before a tooltip comes up.
        for (int i = 0; i < kHoverFrames; ++i)
            frame();
    }
    void click(const std::string& label) {
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        // The second point is outside the host window, which starts at x = 24, so the mouse does
        // not stay on the item.
        screen_test_click_at(screen_test_centre(*item), ImVec2(5, 875), [&] { frame(); });
        // One more frame, because parts drawn ahead of the clicked item had still used the old
        // state.
        frame();
    }
    // Only clickable items count, so a plain text with the same words is passed over. With equal
    // labels the first one drawn wins. The pointer leads into the recorder's list and is not to be
    // used after another frame.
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
        // Empty when either text is missing or when `last` does not come after `first`, so a wrong
        // order fails the comparison as well.
        return b == all.end() ? std::vector<std::string>{} : std::vector<std::string>(a, b + 1);
    }

    // What the panel keeps below the cover at the least: twice the padding, the disc branch's
    // reserve, and the built-in browser's offer when no desktop picker is found.
    static float padding_and_reserve() {
        // 48 + 372 = 420 pixels with a desktop picker and 504 without one. The test asks the
        // machine it runs on, so the height limits hold on both kinds.
        return 48.0f + 372.0f + (launcher_native_file_picker_available() ? 0.0f : 84.0f);
    }
    // Frames that outlast the tooltips' hover delay.
    static constexpr int kHoverFrames = 40;
    float wide = kWide;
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
    // Without an image the verdict does not matter: rom_set 0 shows dashes even with verdict 1. An
    // empty serial becomes a dash by itself, and verdicts 0 and 4 share one headline.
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
        // run ends at the label "ISO header", so the value after it is taken off the expected row
        // before the comparison.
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
    // 2: the netplay flag without the callbacks, which does not offer netplay.
    const std::vector<Case> cases = {
        {0, 2, "bad tracks", 0, {}, false},
        {2, 0, "bad tracks", 0, {}, false},
        {1, 0, "", 0, {}, false},
        {1, 2, "", 1, {"Tracks", "2"}, false},
        {1, 0, "bad tracks", 0, {"Tracks", "—"}, true},
        {1, 3, "bad tracks", 1, {"Tracks", "3"}, false},
    };
    // Static, because the model keeps only a pointer to it.
    static const RecompLauncherCNetplayCallbacks kCallbacks{};
    for (const Case& c : cases) {
        m->netplay_enabled = c.netplay != 0;
        m->netplay = c.netplay == 1 ? &kCallbacks : nullptr;
        m->disc_track_count = c.tracks;
        std::snprintf(m->disc_message, sizeof(m->disc_message), "%s", c.message);
        m->disc_content_ok = c.content_ok;
        frame();
        const std::vector<std::string> all = texts();
        const auto at = std::find(all.begin(), all.end(), "Tracks");
        // The label and the text right after it, which is the value.
        const std::vector<std::string> row =
            at == all.end() ? std::vector<std::string>{} : std::vector<std::string>(at, at + 2);
        EXPECT_EQ(row, c.tracks_row) << int(c.netplay) << " " << c.tracks << " " << c.message;
        EXPECT_EQ(shows("bad tracks"), c.message_shown) << c.tracks;
    }
}

TEST_F(GamePanel, ShortPanelsDropTheCover) {
    // 643 pixels less 420 or 504 leave 223 or 139, enough for a cover with either kind of picker.
    frame();
    EXPECT_TRUE(shows("No readable cover images in this folder."));
    // The padding and the reserve leave 95 pixels: no cover at all.
    frame(padding_and_reserve() + 95.0f);
    EXPECT_FALSE(shows("No readable cover images in this folder."));
    EXPECT_TRUE(shows("Disc verified"));
    // 96 is the smallest height a cover gets, and one pixel less drops it and its placeholder
    // text. The verdict stays in both cases.
    frame(padding_and_reserve() + 96.0f);
    EXPECT_TRUE(shows("No readable cover images in this folder."));
}

TEST_F(GamePanel, GalleryArrowsWrapAround) {
    g_artwork.key = m->disc_serial; // loaded already: the frame scans nothing
    for (uint32_t id = 1; id <= 3; ++id)
        g_artwork.covers.push_back({id, 64, 64});
    frame();
    EXPECT_TRUE(shows("1 / 3"));
    ASSERT_NE(find("##cover_previous"), nullptr);
    // Back from the first cover at index 0 goes to the last, index 2, which is shown counting from
    // 1 as "3 / 3". Forward from there returns to 0.
    click("##cover_previous");
    EXPECT_EQ(g_artwork.index, 2u);
    EXPECT_TRUE(shows("3 / 3"));
    click("##cover_next");
    EXPECT_EQ(g_artwork.index, 0u);
    // A single cover needs neither arrows nor a counter.
    g_artwork.covers.resize(1);
    frame();
    EXPECT_EQ(find("##cover_next"), nullptr);
    EXPECT_FALSE(shows("1 / 1"));
    g_artwork.covers.clear(); // the textures are the test's own: nothing to free
}

TEST_F(GamePanel, ChooserFollowsLockAndPickerState) {
    frame();
    EXPECT_NE(find("Browse For Disc"), nullptr);
    // Whether a desktop picker exists depends on the machine, so the built-in offer is expected
    // exactly when there is none.
    const bool desktop = launcher_native_file_picker_available() != 0;
    EXPECT_EQ(find("Browse For Disc (built-in)") != nullptr, !desktop);
    // After a failed run the built-in button is offered even where a desktop picker is installed,
    // and the failure text takes the place of the not-found text.
    g_native_picker_failed = true;
    frame();
    EXPECT_TRUE(shows("The desktop file picker could not run."));
    EXPECT_FALSE(shows("No desktop file picker (zenity/kdialog) found."));
    click("Browse For Disc (built-in)");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Disc");
    EXPECT_EQ(g_picker.filters,
              (std::vector<std::string>{"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"}));
    // A locked disc removes both buttons and leaves an explanation in their place.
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
    // The index counts from 0, so 1 is the second disc, and its name appears in the button and in
    // the picker's title.
    m->disc_selected = 1;
    // Otherwise the click could start a real desktop dialog, and g_picker would stay closed.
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
    // A set of one disc counts as no set: the selection goes and the button has its plain label
    // again, although disc_selected is still 1.
    m->disc_count = 1;
    frame();
    EXPECT_FALSE(shows("Disc Selection"));
    EXPECT_NE(find("Browse For Disc"), nullptr);
}

TEST_F(GamePanel, TheCoverOpensTheGalleryModal) {
    // Marks the covers as loaded for this serial, so the panel's refresh leaves them alone.
    g_artwork.key = m->disc_serial;
    g_artwork.covers = {{1, 64, 64}, {2, 64, 32}};
    frame();
    EXPECT_EQ(window("Cover gallery"), nullptr);
    click("##enlarge_cover");
    EXPECT_TRUE(g_artwork.modal_open);
    const rui::RecordedWindow* modal = window("Cover gallery");
    ASSERT_NE(modal, nullptr);
    // 80 percent of 1100 is 880 wide, and 85 percent of 880 is 748 high.
    EXPECT_EQ(modal->size.x, 1100.0f * 0.80f);
    EXPECT_EQ(modal->size.y, 880.0f * 0.85f);
    const rui::RecordedText* large = find("##large_cover");
    ASSERT_NE(large, nullptr);
    // The first cover, square, fitted into the modal's height less its Close row.
    EXPECT_NEAR(large->max.x - large->min.x, large->max.y - large->min.y, 1.0f);
    click("Close");
    EXPECT_FALSE(g_artwork.modal_open);
    EXPECT_EQ(window("Cover gallery"), nullptr);
    // Closing must remove the enlarged cover too, not only clear the flag.
    EXPECT_EQ(find("##large_cover"), nullptr);
    g_artwork.covers.clear();
}

TEST_F(GamePanel, CartridgeImagesShowTheirHeadlineAndRegion) {
    // A cartridge console has neither the disc verdict nor the cover area; the message from the
    // image check is shown instead.
    m->profile = &kSystemProfileSnes;
    m->media_word = "ROM";
    m->region_label = "USA";
    std::snprintf(m->rom_message, sizeof(m->rom_message), "%s", "Header checksum differs.");
    frame();
    EXPECT_FALSE(shows("Disc verified"));
    EXPECT_FALSE(shows("No readable cover images in this folder."));
    EXPECT_EQ(find("##enlarge_cover"), nullptr);
    EXPECT_TRUE(shows("Header checksum differs."));
    EXPECT_EQ(run("Region", "good.cue"),
              (std::vector<std::string>{"Region", "USA", "File", "good.cue"}));
    EXPECT_NE(find("Browse For ROM"), nullptr);
    click("Copy details");
    // GetClipboardText may return null, and a std::string must not be built from that.
    const std::string report = ImGui::GetClipboardText() ? ImGui::GetClipboardText() : "";
    EXPECT_FALSE(report.empty());
    // An empty region leaves out the whole row instead of showing a dash as the disc checklist
    // does.
    m->region_label = "";
    frame();
    EXPECT_FALSE(shows("Region"));
}

TEST_F(GamePanel, RowsBelowTheChooserTakeTheirRoomFromTheCover) {
    const fenwarp_test::TempDir dir("rows");
    const std::string save = (dir.path() / "game.srm").string();
    struct Case {
        const char* name;
        float reserve;
        bool sram, password, bios, msu1;
    };
    // The reserve is the height each block takes from the cover. The save and password rows need
    // 96 each and add up to 192 when both are there.
    const std::vector<Case> cases = {
        {"battery save", 96, true, false, false, false},
        {"password", 96, false, true, false, false},
        {"both", 192, true, true, false, false},
        {"missing BIOS", 110, false, false, true, false},
        {"MSU-1 offer", 198, false, false, false, true},
    };
    const float base = padding_and_reserve() + 96.0f; // and the smallest cover
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->sram_path = c.sram ? save.c_str() : nullptr;
        m->password_text_path = c.password ? save.c_str() : nullptr;
        m->bios_name = c.bios ? "SCPH1001.BIN" : nullptr;
        m->bios_selectable = c.bios ? 1 : 0;
        // The same in all rows, so the BIOS block depends only on the name and on whether a BIOS
        // can be selected.
        m->bios_ok = 0;
        m->msu1_patch_offer = c.msu1 ? 1 : 0;
        // Just enough room, then one pixel less. For the MSU-1 offer with a desktop picker that is
        // 420 + 96 + 198 = 714 and 713.
        frame(base + c.reserve);
        EXPECT_TRUE(shows("No readable cover images in this folder."));
        frame(base + c.reserve - 1.0f);
        EXPECT_FALSE(shows("No readable cover images in this folder."));
        EXPECT_EQ(shows("SCPH1001.BIN required"), c.bios);
        EXPECT_EQ(shows("MSU-1 patch available"), c.msu1);
        // Checked in the shorter frame: the cover gives way, and the rows themselves remain.
        EXPECT_EQ(find("Import") != nullptr, c.sram);
        EXPECT_EQ(find("Edit") != nullptr, c.password);
    }
}

TEST_F(GamePanel, BiosHintOnlyWhileTheNamedBiosIsMissing) {
    m->bios_selectable = 1;
    m->bios_ok = 0;
    frame();
    EXPECT_FALSE(shows("Select it in Settings > System.")); // no BIOS file named
    m->bios_name = "gba_bios.bin";
    std::snprintf(m->bios_status_text, sizeof(m->bios_status_text), "%s",
                  "Not found beside the game.");
    frame();
    // The three lines must appear in this order with nothing between them.
    EXPECT_EQ(run("gba_bios.bin required", "Select it in Settings > System."),
              (std::vector<std::string>{"gba_bios.bin required", "Not found beside the game.",
                                        "Select it in Settings > System."}));
    m->bios_ok = 1;
    frame();
    EXPECT_FALSE(shows("gba_bios.bin required"));
}

TEST_F(GamePanel, Msu1OfferCanBeSkipped) {
    m->msu1_patch_offer = 1;
    frame();
    frame();
    ASSERT_NE(window("msu1_patch_block"), nullptr);
    EXPECT_TRUE(shows("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                      "original is never modified)?"));
    // A help text in the model replaces the built-in question.
    m->msu1_help = "Patch the copy for CD audio.";
    frame();
    EXPECT_TRUE(shows("Patch the copy for CD audio."));
    EXPECT_NE(find("Patch ROM"), nullptr);
    click("Skip (Play Unpatched)");
    EXPECT_EQ(m->msu1_patch_offer, 0);
    // Skipping both withdraws the offer and records the choice, so the two facts can be told apart
    // from there having been no offer.
    EXPECT_EQ(m->msu1_patch_skipped, 1);
    EXPECT_EQ(window("msu1_patch_block"), nullptr);
}

TEST_F(GamePanel, PasswordRowEditsThroughTheModel) {
    const fenwarp_test::TempDir dir("password");
    const std::string file = (dir.path() / "password.txt").string();
    m->password_text_path = file.c_str();
    // `click` draws with this width too, so the setting lasts for the whole test.
    wide = 560.0f; // room for the edit field beside its two buttons
    frame();
    EXPECT_TRUE(shows("Password"));
    EXPECT_TRUE(shows("(Not set)"));
    // The alternative label takes the place of "Password" as soon as it is set.
    m->password_label_alt = "Level code";
    std::snprintf(m->password_text, sizeof(m->password_text), "%s", "BX7Q");
    frame();
    EXPECT_TRUE(shows("Level code"));
    EXPECT_TRUE(shows("BX7Q"));
    click("Edit");
    ASSERT_NE(find("##pwedit"), nullptr);
    EXPECT_EQ(find("Edit"), nullptr);
    // Cancel closes the field and leaves the stored password as it was.
    click("Cancel");
    EXPECT_EQ(find("##pwedit"), nullptr);
    EXPECT_STREQ(m->password_text, "BX7Q");
    // The next edit starts again from the stored password, and Save hands the buffer over.
    std::snprintf(m->password_text, sizeof(m->password_text), "%s", "K9");
    click("Edit");
    // Nothing was typed, so the file gets exactly what the field was opened with, K9, plus a line
    // break. An old buffer would write BX7Q.
    click("Save");
    EXPECT_EQ(find("##pwedit"), nullptr);
    EXPECT_EQ(fenwarp_test::read_file(file), "K9\n");
}

TEST_F(GamePanel, BatterySaveRowImportsAndClears) {
    const fenwarp_test::TempDir dir("sram");
    const std::string save = (dir.path() / "q.srm").string();
    m->sram_path = save.c_str();
    frame();
    EXPECT_TRUE(shows("no save yet"));
    // run returns one entry when the text is there, so an empty list means that no password row
    // was drawn.
    EXPECT_EQ(run("Password", "Password"), std::vector<std::string>{});
    click("Clear"); // disabled: nothing to clear
    // A click that got through would have moved something to the backup name.
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));

    fenwarp_test::write_file(save, "save data");
    frame();
    EXPECT_TRUE(shows("q.srm"));
    // Clearing moves the save to a .bak file beside it, so the data can still be recovered.
    click("Clear");
    EXPECT_FALSE(std::filesystem::exists(save));
    EXPECT_EQ(fenwarp_test::read_file(save + ".bak"), "save data");
    EXPECT_TRUE(shows("no save yet"));

    // Lives to the end of the test, so Import opens the built-in browser whose title and filters
    // are checked.
    const NoZenity browser_only;
    frame(); // the chooser's built-in button moves the row down
    click("Import");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Import SRAM save");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.srm", "*.sav"}));
}

TEST_F(GamePanel, LongSaveNamesAreCutOnlyWhenThereIsRoom) {
    const fenwarp_test::TempDir dir("sramcut");
    const std::string save =
        (dir.path() / "An extremely long battery save name for a narrow row.srm").string();
    fenwarp_test::write_file(save, "x");
    m->sram_path = save.c_str();
    struct Case {
        float width;
        bool cut;
    };
    // At 400 the name is shortened to the room there is. At 200 too little room is left to shorten
    // it sensibly, and it is drawn in full.
    for (const Case& c : {Case{400.0f, true}, Case{200.0f, false}}) {
        SCOPED_TRACE(c.width);
        begin_frame(c.width, kTall);
        // The row is drawn without the rest of the panel, so the width of the host window alone
        // decides.
        rui::draw_save_row(m.get(), theme);
        end_frame();
        const std::vector<std::string> all = texts();
        const auto shown = std::find_if(all.begin(), all.end(), [](const std::string& t) {
            // A match at position 0, that is, the text starts with these words, whether it was cut
            // or not.
            return t.rfind("An extremely", 0) == 0;
        });
        ASSERT_NE(shown, all.end());
        if (c.cut) {
            EXPECT_LT(shown->size(), std::string("An extremely long battery save name for a narrow "
                                                 "row.srm")
                                         .size());
            // The ellipsis is one character of three UTF-8 bytes, so the last three bytes are
            // compared.
            EXPECT_EQ(shown->substr(shown->size() - 3), "\xE2\x80\xA6");
        } else {
            EXPECT_EQ(*shown, "An extremely long battery save name for a narrow row.srm");
        }
    }
}

// The save panel in a host window `width` wide (the right dashboard column is 636).
class SavePanel : public GamePanel {
  protected:
    // The height argument is not used. Through this override the inherited click and hover draw
    // the save panel.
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
    // Tiles inside the host and blocks inside the tiles each need a frame to pass their height
    // outwards.
    static constexpr int kSettleFrames = 4;
    float width = 636.0f + 48.0f; // the column and the host's padding on both sides
};

TEST_F(SavePanel, TilesFollowTheWidth) {
    struct Case {
        float width;
        bool quick;
        // y is only 0 or 1: on the first tile's row, or somewhere below it.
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
        // Positions are compared only once the heights are stable, since a tile in the second row
        // moves while the first row grows.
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
        // The next number must be free, so no tile beyond the expected ones was drawn.
        EXPECT_EQ(window("mcp" + std::to_string(c.tiles.size())), nullptr);
    }
}

TEST_F(SavePanel, CountsAtMostFifteenBlocksAndNamesTheCard) {
    m->memcard_inspected[0] = 1;
    // All 16 bits are set, yet only 15 blocks are counted. In the second card's mask bits 0 and 15
    // are set and one is counted, so one of the two outermost bits is not a block.
    m->memcard_block_mask[0] = 0xFFFF;
    m->memcard_inspected[1] = 1;
    m->memcard_block_mask[1] = 0x8001;
    // Backslashes separate folders here too, whatever system the test runs on, and only the last
    // part is shown.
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
    // Both cards may have this button; the first one drawn belongs to card 1, index 0.
    click("Enabled");
    EXPECT_EQ(m->settings.memcard_enabled[0], 0);
    // The card is switched off by now, and its file buttons must still respond.
    click("Browse");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select memory card image");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    // Closes the picker left open by Browse, so what follows can only come from New.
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
    // The model holds a bare pointer to this local table, so it is set back to null before the
    // table goes out of scope.
    const RecompLauncherCModProvider table = mods.table();
    m->mod_provider = &table;
    frame(0);
    // The provider lists Beta first, but the tile draws Alpha first. Each box comes before its
    // name, so the entry between the two names is Beta's box.
    const std::vector<std::string> listed = run("Alpha", "Beta");
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "##enabled", "Beta"}));
    EXPECT_FALSE(shows("Not quick"));
    m->mod_provider = nullptr;
}

TEST_F(SavePanel, QuickModsToggleByNameAndExplainOnHover) {
    m->quick_controls = 1;
    std::snprintf(m->rom_path, sizeof(m->rom_path), "%s", "/games/good.cue");
    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("p", "a", false, false, "", "Alpha"),
                     screens_test::feature("p", "b", true, false, "", "Beta")};
    for (RecompLauncherCModFeature& f : mods.features)
        f.quick = 1;
    // The first feature has no diagnostic and the second has one, so the two tooltips must take
    // their text from different places.
    mods.features[1].has_diagnostic = 1;
    std::snprintf(mods.features[1].status, sizeof(mods.features[1].status), "%s",
                  "Needs the widescreen patch");
    const RecompLauncherCModProvider table = mods.table();
    m->mod_provider = &table;
    std::snprintf(m->mod_notice, sizeof(m->mod_notice), "%s", "Mods apply at the next start");
    settle();
    settle(); // the Quick Mods tile sits below the cards, whose heights settle first
    // The names are texts: each one's box is the "##enabled" item drawn just before it.
    const auto box_of = [&](const std::string& name) {
        // Returned by value, because the frames drawn afterwards refill the recorder's list.
        const std::vector<rui::RecordedText>& all = rui::text_recorder_texts();
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i].text == name && all[i - 1].text == "##enabled") return all[i - 1];
        // A lambda that returns a value cannot use ASSERT, so a failure is recorded and an empty
        // box returned.
        ADD_FAILURE() << name;
        return rui::RecordedText{};
    };
    ImGuiIO& io = ImGui::GetIO();
    // A positive distance lands on the name to the right of the box, a negative one inside the
    // box.
    const auto point_at = [&](const rui::RecordedText& box, float right_of_box) {
        io.MousePos = ImVec2(box.max.x + right_of_box, (box.min.y + box.max.y) / 2);
        for (int i = 0; i < kHoverFrames; ++i)
            frame(0);
    };
    const float on_name = 20.0f;
    point_at(box_of("Alpha"), on_name);
    EXPECT_TRUE(shows("Mods apply at the next start")); // no diagnostic: the status line
    // Pressed in one frame and released in the next makes a click. The mouse still rests on the
    // name, so this shows that the name toggles the feature like its box.
    io.MouseDown[0] = true;
    frame(0);
    io.MouseDown[0] = false;
    frame(0);
    // One call, asking for the opposite of the state in which Alpha was provided.
    EXPECT_EQ(mods.log, (std::vector<std::string>{"enable p/a 1"}));
    point_at(box_of("Beta"), -4.0f); // on the box itself
    EXPECT_TRUE(shows("Needs the widescreen patch"));
    // The feature's own diagnostic replaces the general status line.
    EXPECT_FALSE(shows("Mods apply at the next start"));
    // With the notice empty and no diagnostic of its own, Alpha has neither text to show, and
    // Beta's must not linger.
    m->mod_notice[0] = '\0';
    point_at(box_of("Alpha"), on_name);
    EXPECT_FALSE(shows("Needs the widescreen patch"));
    m->mod_provider = nullptr;
}

TEST_F(SavePanel, BatterySaveConsolesShowTheSaveRow) {
    const fenwarp_test::TempDir dir("saves");
    const std::string save = (dir.path() / "game.srm").string();
    m->profile = &kSystemProfileSnes;
    // A battery-save console without a save path has nothing to put in this panel.
    EXPECT_FALSE(rui::avail_save(m.get()));
    m->sram_path = save.c_str();
    EXPECT_TRUE(rui::avail_save(m.get()));
    settle();
    ASSERT_NE(window("save"), nullptr);
    // The memory card tiles belong to the other kind of console and must not appear beside the
    // save row.
    EXPECT_EQ(window("mcp0"), nullptr);
    EXPECT_EQ(run("SAVES", "no save yet"),
              (std::vector<std::string>{"SAVES", "Save", "no save yet"}));
    EXPECT_NE(find("Import"), nullptr);
    m->profile = &kSystemProfilePsx;
    EXPECT_TRUE(rui::avail_save(m.get()));
    // The save path is still set, so a missing profile alone is enough to hide the panel.
    m->profile = nullptr;
    EXPECT_FALSE(rui::avail_save(m.get()));
}

} // namespace
