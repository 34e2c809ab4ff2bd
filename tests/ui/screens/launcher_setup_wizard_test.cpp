// The setup wizard and its progress dialog in ImGui frames of the test's own (no OpenGL): the
// console families, the header by case, the finish button's reasons, the automatic finish held
// back for a relaunch, Back, the track-image warning, the disc set rows and the search for the
// set's other discs, the BIOS rebuild row, and the progress status line's style and two-line clamp.
#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_setup.h"
#include "menu/launcher_theme.h"
#include "screen_test_imgui.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_pick.h"
#include "screens/launcher_setup_progress.h"
#include "screens/launcher_setup_wizard.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using rui::ConsoleFamily;

// Each test sets fields of a real model, runs whole frames and then checks the text, items and
// windows that the recorder saw, or the fields the wizard changed. Nothing is compared as pixels.
class SetupWizard : public testing::Test {
  protected:
    void SetUp() override {
        screen_test_imgui_start(&theme);
        // click() parks the pointer at (5, 875), a point that lies inside this height of 880;
        // change the two together.
        ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
        // The picker's state lives outside the fixture, so it is reset here and again in TearDown.
        // Otherwise a browser left open by one test would still be open in the next.
        builtin_picker_reset_for_tests();
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.media_word = "Disc";
        g.title = "Demo";
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // The tests start on step 1, where the files are picked. Step 0 is the toolchain step,
        // which Back leads to.
        m->setup_offered = 1;
        m->setup_open = 1;
        m->setup_step = 1;
        // Finishing the setup or changing the BIOS would write the setup sidecars into the
        // working folder and beside the test program; this host setting keeps them unwritten.
        m->bios_change_needs_generate = 1;
    }
    void TearDown() override {
        screen_test_imgui_stop();
        builtin_picker_reset_for_tests();
    }
    // The recorder starts afresh before ImGui does, so what shows(), find() and items() see
    // belongs to the latest frame. The fixed time step makes waits countable in frames: 60 of them
    // are one second to ImGui, however fast the test runs.
    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        draw_setup_wizard_modal(m.get(), &theme);
        ImGui::Render();
        windows = rui::text_recorder_windows();
    }
    // Two frames by default, because a change made while the first is drawn, or a window that
    // ImGui still has to size, settles in the second.
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Moves the pointer to the middle of the item and runs three frames so that the hover and its
    // tooltip can appear. A missing label fails the test, but the ASSERT returns from this helper
    // alone and the caller goes on.
    void hover(const std::string& label) {
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        ImGui::GetIO().MousePos = screen_test_centre(*item);
        frames(3);
    }
    // Press and release need a frame each, since an ImGui button acts by default when the mouse is
    // released over it. The pointer is then parked in a corner so that no tooltip of the clicked
    // item is left for later text checks, and the last frame draws the outcome.
    void click(const std::string& label) {
        hover(label);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(5, 875);
        frame();
    }
    // Gives the first match in drawing order, or null if the label was drawn as plain text or not
    // at all. Where two buttons share a label, use items(), whose copies also outlast later
    // frames.
    const rui::RecordedText* find(const std::string& label) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label) return &t;
        return nullptr;
    }
    // The items of that label, in drawing order.
    std::vector<rui::RecordedText> items(const std::string& label) const {
        std::vector<rui::RecordedText> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label) out.push_back(t);
        return out;
    }
    // Compares the whole recorded string, for items and plain text alike, tooltips included. A
    // part of a longer sentence does not match.
    bool shows(const std::string& text) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.text == text) return true;
        return false;
    }
    // Looks in the copy that frame() took after rendering. The name must be complete, with any
    // "##" part.
    bool has_window(const std::string& name) const {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const rui::RecordedWindow& w) { return w.name == name; });
    }

    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    std::vector<rui::RecordedWindow> windows;
};

TEST(SetupFamilies, NamesMatchAsCaseBlindSubstrings) {
    struct Case {
        const char* name;
        ConsoleFamily family;
    };
    // Besides case and position in the name, the table covers a near miss: "Game Boy" alone lacks
    // the "Advance" and belongs to no listed family. Empty and null names must give kOther too.
    const std::vector<Case> cases = {
        {"PLAYSTATION", ConsoleFamily::kPlayStation},
        {"Sony PlayStation", ConsoleFamily::kPlayStation},
        {"psx", ConsoleFamily::kPlayStation},
        {"my Ps1 box", ConsoleFamily::kPlayStation},
        {"Game Boy Advance", ConsoleFamily::kGameBoyAdvance},
        {"gba", ConsoleFamily::kGameBoyAdvance},
        {"Super Nintendo", ConsoleFamily::kSuperNintendo},
        {"snes", ConsoleFamily::kSuperNintendo},
        {"PS1 and SNES", ConsoleFamily::kPlayStation}, // the table's order decides
        {"Game Boy", ConsoleFamily::kOther},
        {"", ConsoleFamily::kOther},
        {nullptr, ConsoleFamily::kOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::console_family(c.name), c.family) << (c.name ? c.name : "(null)");
}

TEST_F(SetupWizard, HeaderAndFinishReasons) {
    frames();
    ASSERT_TRUE(has_window("First-run setup"));
    EXPECT_TRUE(shows("Setup required"));
    EXPECT_TRUE(shows("Demo needs a playable Disc before you can launch. Pick your file below "
                      "(you must legally own this dump)."));
    ASSERT_NE(find("Continue to launcher"), nullptr);
    hover("Continue to launcher");
    EXPECT_TRUE(shows("Select a Disc first"));
    // Without a title the sentence has to fall back to "this game" rather than print nothing or
    // read a null pointer.
    m->title = nullptr;
    frames();
    EXPECT_TRUE(shows("this game needs a playable Disc before you can launch. Pick your file "
                      "below (you must legally own this dump)."));
}

// Sets the chosen image's facts as the model's checks would.
void choose(LauncherModel* m, const char* path, int32_t verdict) {
    // Writes the fields directly, so the paths used with it need not exist on disk.
    m->rom_set = 1;
    std::snprintf(m->rom_path, sizeof(m->rom_path), "%s", path);
    std::snprintf(m->rom_size_text, sizeof(m->rom_size_text), "%s", "1 KB");
    m->disc_verdict = verdict;
}

TEST_F(SetupWizard, TrackImagesWarnWhateverTheirCase) {
    struct Case {
        const char* path;
        const char* ext; // null: no warning
    };
    // Only the last extension counts: "/g/game.bin.cue" gives no warning. The match ignores case,
    // but the message repeats the extension as the path spells it, so ".BIN" stays in capitals.
    const std::vector<Case> cases = {{"/g/Game.BIN", ".BIN"},
                                     {"/g/game.img", ".img"},
                                     {"/g/game.cue", nullptr},
                                     {"/g/game.bin.cue", nullptr},
                                     {"/g/noext", nullptr}};
    for (const Case& c : cases) {
        choose(m.get(), c.path, 1);
        frames();
        bool warned = false;
        // Searching for the opening words finds a warning with any extension, so an unwanted one
        // cannot slip by because its ending differs. The full wording is compared afterwards.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            warned |= t.text.rfind("You picked a track image (", 0) == 0;
        EXPECT_EQ(warned, c.ext != nullptr) << c.path;
        if (c.ext) {
            EXPECT_TRUE(shows(std::string("You picked a track image (") + c.ext +
                              "). Prefer the matching .cue in the same folder so multitrack discs "
                              "are handled correctly."))
                << c.path;
        }
    }
}

TEST_F(SetupWizard, AutomaticFinishWaitsForTheBuildAndARelaunch) {
    // With this set the wizard has no Continue button and closes by itself. The test walks through
    // the conditions: not prepared stays open, prepared with launch_result 3 stays open, prepared
    // with 0 closes.
    m->setup_generates = 1;
    // The host keeps the setup's sidecars itself: finishing writes no file.
    m->bios_change_needs_generate = 1;
    choose(m.get(), "/g/game.cue", 1);
    frames();
    EXPECT_EQ(find("Continue to launcher"), nullptr);
    EXPECT_EQ(m->setup_open, 1); // not prepared yet
    m->media_prepared = 1;
    m->launch_result = 3;
    frames();
    EXPECT_EQ(m->setup_open, 1);
    m->launch_result = 0;
    frames();
    EXPECT_EQ(m->setup_open, 0);
    // The flag drops while a frame is being drawn, so the window's absence is checked after fresh
    // frames.
    frames();
    EXPECT_FALSE(has_window("First-run setup"));
}

TEST_F(SetupWizard, BackReturnsToTheToolchainStep) {
    m->toolchain_offered = 1;
    // Leftovers of an earlier job, shown on this step first. Back must clear both texts and the
    // skipped flag, or they would turn up again on the toolchain step.
    std::snprintf(m->job_status, sizeof(m->job_status), "%s", "done");
    std::snprintf(m->job_error, sizeof(m->job_error), "%s", "failed");
    m->toolchain_update_skipped = 1;
    frames();
    EXPECT_TRUE(shows("done"));
    EXPECT_TRUE(shows("failed"));
    click("Back");
    EXPECT_EQ(m->setup_step, 0);
    EXPECT_EQ(m->toolchain_update_skipped, 0);
    EXPECT_STREQ(m->job_status, "");
    EXPECT_STREQ(m->job_error, "");
    // Neither a download nor a toolchain at hand: this is the state in which Next is held back and
    // its tooltip says why.
    m->toolchain_auto_download = 0;
    m->toolchain_present = 0;
    frames();
    EXPECT_TRUE(shows("Build tools"));
    EXPECT_TRUE(shows("Needed"));
    EXPECT_TRUE(shows("(none selected)"));
    ASSERT_NE(find("Next"), nullptr);
    hover("Next");
    EXPECT_TRUE(shows("Enable automatic download or select a toolchain zip"));
}

TEST_F(SetupWizard, DiscSetRowsAndTheSiblingSearch) {
    // The model keeps a bare pointer to this array, and the fixture's model outlives the test
    // body. A static array stays valid for that long.
    static const RecompLauncherCDisc kDiscs[] = {{1, 0, "Disc 1", ""}, {2, 0, "Disc 2", ""}};
    m->discs = kDiscs;
    m->disc_count = 2;
    frames();
    EXPECT_TRUE(shows("1. Disc images (2)"));
    EXPECT_TRUE(shows("0 of 2 located"));
    EXPECT_TRUE(has_window("##setup_discs"));
    EXPECT_FALSE(shows("Disc verified")); // no verdict block for a set
    hover("Find other discs");
    EXPECT_TRUE(shows("Pick one disc first, then this looks for the rest."));
}

TEST_F(SetupWizard, FindOtherDiscsFillsTheSiblingsBesideTheFirst) {
    const fenwarp_test::TempDir dir("siblings");
    const std::string first = (dir.path() / "Saga (Disc 1).cue").string();
    const std::string second = (dir.path() / "Saga (Disc 2).cue").string();
    // Only the first disc is written for now. The second has a path but no file, so the first
    // search must come back empty.
    fenwarp_test::write_file(first, "FILE x");
    static const RecompLauncherCDisc kDiscs[] = {{1, 0, "Disc 1", ""}, {2, 0, "Disc 2", ""}};
    m->discs = kDiscs;
    m->disc_count = 2;
    m->disc_selected = 1; // the chosen image stays as it is
    launcher_model_set_disc_path(m.get(), 0, first.c_str());
    frames();
    EXPECT_TRUE(shows("1 of 2 located"));
    click("Find other discs");
    EXPECT_STREQ(m->job_status, "No sibling disc images found next to the one you picked -- "
                                "browse for them.");
    EXPECT_TRUE(shows("No sibling disc images found next to the one you picked -- browse for "
                      "them."));

    // Now the same search can find "Saga (Disc 2).cue" beside the first. The message counts only
    // newly found images, hence "1 more", while the row's total goes from 1 to 2 of 2.
    fenwarp_test::write_file(second, "FILE y");
    click("Find other discs");
    EXPECT_STREQ(m->job_status, "Located 1 more disc image(s).");
    EXPECT_STREQ(m->disc_path[1], second.c_str());
    frames();
    EXPECT_TRUE(shows("2 of 2 located"));
    EXPECT_TRUE(shows(second)); // the slot's file, elided only when it is too wide
    // Every disc located: the search has nothing left to do.
    m->job_status[0] = '\0';
    // The status was emptied just above so that the message of the previous search cannot be
    // mistaken for a result of this click.
    click("Find other discs");
    EXPECT_STREQ(m->job_status, "");
}

TEST_F(SetupWizard, AnotherBiosAsksForARebuildOrOpenBios) {
    m->bios_selectable = 1;
    m->bios_needs_prepare = 1;
    // A path that isn't empty means a BIOS other than OpenBIOS. Together with bios_needs_prepare
    // it puts the rebuild row in place of the Continue button.
    std::snprintf(m->settings.bios_path, sizeof(m->settings.bios_path), "%s", "/bios/SCPH.BIN");
    frames();
    EXPECT_TRUE(shows("Rebuild required for this BIOS"));
    EXPECT_EQ(find("Continue to launcher"), nullptr);
    const rui::RecordedText* rebuild = find("Generate & rebuild");
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(rebuild->max.x - rebuild->min.x, 220.0f);
    hover("Generate & rebuild"); // disabled: no way to generate in this build
    EXPECT_TRUE(shows("Generate is unavailable (project/SDK not found)"));
    // The row's own OpenBIOS button comes after the BIOS row's, on the row of Quit.
    const std::vector<rui::RecordedText> open_bios = items("Use OpenBIOS");
    ASSERT_EQ(open_bios.size(), 2u);
    const rui::RecordedText row = open_bios[1];
    EXPECT_EQ(row.max.x - row.min.x, 130.0f);
    EXPECT_EQ(row.min.y, rebuild->min.y);
    EXPECT_EQ(find("Quit")->min.y, rebuild->min.y);
    ImGui::GetIO().MousePos = ImVec2((row.min.x + row.max.x) / 2, (row.min.y + row.max.y) / 2);
    // At 1/60 second a frame, 40 frames are about 0.67 seconds, which leaves room for a tooltip
    // that waits before it appears. The three frames of hover() are only 0.05 seconds.
    frames(40);
    EXPECT_TRUE(shows("Play now with the bundled OpenBIOS (no rebuild)."));
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    // Choosing OpenBIOS means emptying the path. That alone removes the rebuild row and brings
    // Continue back.
    EXPECT_STREQ(m->settings.bios_path, "");
    frames();
    EXPECT_FALSE(shows("Rebuild required for this BIOS"));
    EXPECT_NE(find("Continue to launcher"), nullptr);
}

TEST_F(SetupWizard, BiosPreparationNamesTheRebuildRow) {
    static const char kButton[] = "Prepare BIOS";
    m->bios_selectable = 1;
    m->bios_needs_prepare = 1;
    m->bios_prepare_button = kButton;
    // Having a callback is what enables the button here, in contrast to the test before. The test
    // only hovers over it, so the body is a stub; the lambda captures nothing because it must
    // convert to a plain function pointer.
    m->bios_prepare = [](const char*, char*, size_t, void (*)(void*, float, const char*),
                         void*) -> int32_t { return 0; };
    std::snprintf(m->settings.bios_path, sizeof(m->settings.bios_path), "%s", "/bios/SCPH.BIN");
    frames();
    EXPECT_TRUE(shows(launcher_model_bios_prepare_title(m.get())));
    EXPECT_EQ(find("Generate & rebuild"), nullptr);
    ASSERT_NE(find(kButton), nullptr);
    hover(kButton);
    EXPECT_FALSE(shows("Generate is unavailable (project/SDK not found)")); // enabled, no blocker
}

TEST_F(SetupWizard, OpenBiosRowOnThePlayStation) {
    m->bios_selectable = 1;
    frames();
    // The sections are numbered as they appear: with a selectable BIOS the disc image becomes
    // number 2, whereas the disc set test, without one, expects its discs at number 1.
    EXPECT_TRUE(shows("1. PlayStation BIOS (optional)"));
    EXPECT_TRUE(shows("OpenBIOS"));
    EXPECT_TRUE(shows("2. Disc image"));
    hover("Use OpenBIOS");
    EXPECT_TRUE(shows("OpenBIOS is already selected."));
}

TEST_F(SetupWizard, AnEmbeddedBrowserTakesTheWholeWindow) {
    PickRequest r;
    // An embedded browser is drawn inside the wizard's own window, so the wizard's buttons go
    // while the window keeps its name and its width of 720.
    r.embedded = true;
    open_builtin_picker(nullptr, std::move(r));
    frames();
    EXPECT_EQ(find("Quit"), nullptr);
    EXPECT_NE(find("Use selected file"), nullptr);
    const auto wizard =
        std::find_if(windows.begin(), windows.end(),
                     [](const rui::RecordedWindow& w) { return w.name == "First-run setup"; });
    ASSERT_NE(wizard, windows.end());
    EXPECT_EQ(wizard->size.x, 720.0f);
}

TEST_F(SetupWizard, ProgressReplacesTheWizardWhileAJobRuns) {
    m->job_running = 1; // no worker: the poll leaves it running
    m->job_progress = -1.0f;
    frames();
    EXPECT_TRUE(has_window("Setup progress"));
    EXPECT_FALSE(has_window("First-run setup"));
    EXPECT_TRUE(shows("Setup"));
    EXPECT_TRUE(shows("Working…"));
    EXPECT_TRUE(shows("Please wait — Demo is working. Do not close this window."));
    // The dialog depends on job_running, not on setup_open. The same draw call therefore serves
    // jobs that run with the wizard closed.
    m->setup_open = 0; // a job started elsewhere shows the dialog too
    frames();
    EXPECT_TRUE(has_window("Setup progress"));
    m->job_running = 0;
    frames();
    EXPECT_FALSE(has_window("Setup progress"));
}

TEST_F(SetupWizard, StatusLinesAreClampedToTwoLines) {
    struct Case {
        const char* status;
        bool warning;
    };
    // The words are matched by exact case and anywhere in the line: "DO NOT" counts after "Step 2:
    // ", but "do not" and "Warning" do not count.
    const std::vector<Case> styles = {
        {"WARNING: disk low", true},       {"Step 2: DO NOT unplug", true},
        {"Do not close the window", true}, {"do not close the window", false},
        {"Warning: lower case", false},    {"", false}};
    for (const Case& c : styles)
        EXPECT_EQ(rui::status_is_warning(c.status), c.warning) << c.status;

    // Measuring text needs a current font, which ImGui has inside a frame. This one is opened by
    // hand and ended without rendering.
    ImGui::NewFrame();
    const float width = 200.0f;
    EXPECT_EQ(rui::clamp_status_two_lines("short", width), "short");
    // Each word takes 7 bytes, as the é is two bytes in UTF-8, so the text has 210 bytes and many
    // places where a careless cut would split a character.
    std::string five;
    for (int i = 0; i < 30; ++i)
        five += "word\xc3\xa9 ";
    const std::string cut = rui::clamp_status_two_lines(five.c_str(), width);
    // The ellipsis is three bytes in UTF-8. A shorter result would make the subtraction below wrap
    // around.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(five.compare(0, kept.size(), kept), 0);
    // Never half a character: the byte after the cut starts a character.
    EXPECT_NE(static_cast<unsigned char>(five[kept.size()]) & 0xC0, 0x80);
    // Two lines, plus one pixel of tolerance for rounding.
    const float limit = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, width).y, limit);
    // The clamp must also keep as much as fits: one byte more before the ellipsis already needs a
    // third line.
    const std::string longer = five.substr(0, kept.size() + 1) + "…";
    EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, width).y, limit);
    ImGui::EndFrame();
}

// Global because the opener is a plain function pointer, which cannot carry a reference to a
// test's own list.
std::vector<std::string> g_opened;
void record_url(const char* url) {
    g_opened.push_back(url);
}

TEST_F(SetupWizard, LinksOpenTheirAddressOnlyWhenTheyHaveOne) {
    rui::ui_url_opener_set(record_url);
    g_opened.clear();
    // Drawn in a window of its own, without the wizard, so the loop below runs its frames by hand
    // instead of calling frame().
    const auto links = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("links");
        rui::setup_url_link("Nowhere", "");
        rui::setup_url_link("Somewhere", "https://example.invalid/tool");
        ImGui::End();
    };
    for (const char* label : {"Nowhere", "Somewhere"}) {
        // Input set at the end of a step takes effect in the next one. The pointer settles first,
        // the press set in step 3 is seen in step 4, and the release set in step 4 is seen in step
        // 5, which completes the click.
        for (int step = 0; step < 6; ++step) {
            ImGuiIO& io = ImGui::GetIO();
            rui::text_recorder_begin_frame();
            ImGui::NewFrame();
            links();
            ImGui::Render();
            const rui::RecordedText* item = find(label);
            ASSERT_NE(item, nullptr) << label;
            io.MousePos = ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
            io.MouseDown[0] = step == 3;
        }
    }
    EXPECT_TRUE(shows("https://example.invalid/tool")); // the hovered link names its address
    // The opener is global and would outlast this test, so the recording one is taken out again.
    rui::ui_url_opener_set(nullptr);
    // Both links were clicked, yet exactly one address is expected: the link with an empty one
    // must not call the opener at all.
    EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.invalid/tool"});
}

} // namespace
