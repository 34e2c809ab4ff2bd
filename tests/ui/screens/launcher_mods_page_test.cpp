// The Mods page in ImGui frames of the test's own over the scripted mod provider: the author line
// with its links, removing a package and the selection after it, the package options, and the
// page while a background job runs.
#include "launcher/launcher_model.h"
#include "mod_page_frames.h"
#include "screens/launcher_mods_page.h"
#include "screens/launcher_widgets.h"
#include "scripted_mods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class ModsPage : public mod_pages_test::ModPageFrames {
  protected:
    void SetUp() override {
        ModPageFrames::SetUp();
        // This is the function the frames draw; a test may put its own in its place, as the author
        // line test does.
        page = draw_mods;
    }
    // The recorded texts from the first one equal to `from` on, `count` of them.
    std::vector<std::string> texts_from(const std::string& from, size_t count) const {
        const auto& all = rui::text_recorder_texts();
        std::vector<std::string> out;
        for (const rui::RecordedText& t : all) {
            // A non-empty result doubles as the sign that the start was found, so later texts are
            // taken whatever they say. If `from` was not drawn, the result is empty.
            if (out.empty() && t.text != from) continue;
            if (out.size() < count) out.push_back(t.text);
        }
        return out;
    }
};

// Builds a provider script with ids pk.0, pk.1 and so on, and versions 1.0, 1.1 to match. The
// extra lines follow each package line, and the feature_enable slot is left out at the end.
std::string packages(int count, const std::string& extra = "") {
    std::string script;
    for (int i = 0; i < count; ++i)
        script += "package id=pk." + std::to_string(i) + " name=P" + std::to_string(i) +
                  " version=1." + std::to_string(i) + " removable=1\n" + extra;
    return script + "without feature_enable\n";
}

TEST_F(ModsPage, AuthorNamesBecomeLinksInTheOrderTheyAppear) {
    // Two links, given in the opposite order of the names.
    RecompLauncherCModAuthorLink links[2]{};
    // Bob comes first in the array but second in the text, so the expected output shows that the
    // text decides the order.
    std::snprintf(links[0].name, sizeof links[0].name, "%s", "Bob");
    std::snprintf(links[0].url, sizeof links[0].url, "%s", "");
    std::snprintf(links[1].name, sizeof links[1].name, "%s", "Ana");
    std::snprintf(links[1].url, sizeof links[1].url, "%s", "https://example.invalid/ana");
    static RecompLauncherCModAuthorLink* s_links = links;
    page = [](LauncherModel*, const LauncherTheme* th) {
        rui::draw_linkified_mod_author("Ana and Bob", s_links, 2, th);
    };
    frame();
    // While Bob has no address, " and Bob" is drawn as one run. Once he has one, the run splits
    // into " and " and a separate "Bob", hence four texts below.
    EXPECT_EQ(texts_from("by: ", 3), (std::vector<std::string>{"by: ", "Ana", " and Bob"}))
        << "a link without an address stays text";
    std::snprintf(links[0].url, sizeof links[0].url, "%s", "https://example.invalid/bob");
    frame();
    EXPECT_EQ(texts_from("by: ", 4), (std::vector<std::string>{"by: ", "Ana", " and ", "Bob"}));
}

TEST_F(ModsPage, RemovingAPackageMovesTheSelectionUp) {
    // Removing the last of four (3) selects the one above it, 2. Removing the first must leave 0,
    // not step down to -1.
    for (const auto& [selected, after] : {std::pair{3, 2}, std::pair{0, 0}}) {
        load(packages(4));
        m->selected_mod_package = selected;
        // Two buttons share this label and are told apart by their window: the one in the detail
        // pane opens the question, the one in the popup confirms it.
        click("Remove", "##mod_detail");
        click("Remove", "Remove mod package?");
        EXPECT_EQ(m->selected_mod_package, after) << selected;
        ASSERT_FALSE(scripted_mods::calls().empty());
        // The provider gets the version together with the id, so removing the last package logs
        // pk.3 with "1.3".
        EXPECT_EQ(scripted_mods::calls().back(), "mp remove pk." + std::to_string(selected) +
                                                     " \"1." + std::to_string(selected) + "\"");
    }
}

TEST_F(ModsPage, PackageOptionsCommitThroughThePackageSlot) {
    load("package id=pk name=P version=1\n"
         "option id=flag label=Flag type=0 value=false group=Video\n"
         "option id=more label=More type=0 value=false\nwithout feature_enable\n");
    m->mods_view = 1;
    click("##bool");
    ASSERT_EQ(scripted_mods::calls().size(), 1u);
    // The option began as false, so one click commits the text "true". It goes through set_option
    // with the package id, not through feature_set_option with a feature id.
    EXPECT_EQ(scripted_mods::calls()[0], "mp set_option pk flag \"true\"");
    EXPECT_TRUE(has_text("Video"));
    EXPECT_TRUE(has_text("General")) << "the caption when the group changes back to none";
}

TEST_F(ModsPage, QuickModsCheckboxOnlyWhereTheGameOffersTheList) {
    load("feature package_id=pk id=f name=F quick=1\n");
    m->quick_controls = 0;
    // Several frames are drawn before looking, so that a missing checkbox means it is not offered
    // and not that the page has yet to settle.
    for (int i = 0; i < mod_pages_test::kSettleFrames; ++i)
        frame();
    EXPECT_EQ(find("Show in Quick Mods", "##mod_feature_detail"), nullptr);
    m->quick_controls = 1;
    click("Show in Quick Mods", "##mod_feature_detail");
    ASSERT_FALSE(scripted_mods::calls().empty());
    // The feature starts with quick=1, so the first click sends 0. The second sends 1, which shows
    // that the page picked up the new state in between.
    EXPECT_EQ(scripted_mods::calls().back(), "mp feature_set_quick pk f 0");
    click("Show in Quick Mods", "##mod_feature_detail");
    EXPECT_EQ(scripted_mods::calls().back(), "mp feature_set_quick pk f 1") << "shown again";
    // A refusal is told on the page.
    load("feature package_id=pk id=f name=F quick=1\nfail feature_set_quick store is read-only\n");
    click("Show in Quick Mods", "##mod_feature_detail");
    EXPECT_NE(std::string(m->mod_notice).find("store is read-only"), std::string::npos);
    // Without the provider's slot there is nothing to switch.
    load("feature package_id=pk id=f name=F quick=1\nwithout feature_set_quick\n");
    for (int i = 0; i < mod_pages_test::kSettleFrames; ++i)
        frame();
    EXPECT_EQ(find("Show in Quick Mods", "##mod_feature_detail"), nullptr);
}

TEST_F(ModsPage, ViewsWaitForARunningJob) {
    load("feature package_id=pk id=f name=F\n");
    m->job_running = 1;
    frame();
    // The view switch is still drawn during a job; the list below it is what is held back. One
    // frame after the job ends the list is there.
    EXPECT_NE(find("Features"), nullptr);
    EXPECT_FALSE(has_window("##mod_feature_list"));
    m->job_running = 0;
    frame();
    EXPECT_TRUE(has_window("##mod_feature_list"));
}

TEST_F(ModsPage, OutsideTextsAreDrawnAsData) {
    // These names would be misread if used as a format or a label: %n is a printf directive, and
    // ImGui hides what follows "##" and takes "###" as the start of an id. The recorded texts must
    // hold each name whole, followed by a newline and the package id.
    load("feature package_id=pk id=f name=\"%n%n##x\" group=\"g###y\"\n"
         "feature package_id=pk id=g name=\"###f\" group=\"g###y\"\n");
    frame();
    EXPECT_TRUE(has_text("g###y"));
    EXPECT_TRUE(has_text("%n%n##x\npk"));
    EXPECT_TRUE(has_text("###f\npk"));
}

} // namespace

namespace {

// A typed number used to trip an ImGui assertion in the number field with step buttons.
TEST_F(ModsPage, TypedNumberIsSnappedOnReturn) {
    load("feature package_id=pk.o id=opts name=O enabled=1\n"
         "option id=count label=Count type=2 minimum=0 maximum=100 step=10 value=50\n");
    constexpr int kEnterKey = 13;
    constexpr int kAKey = 'A';
    ImGuiIO& io = ImGui::GetIO();
    // KeyMap tells ImGui which KeysDown index stands for a key. The text field needs Enter to
    // commit and A for the select-all shortcut, so both are mapped before the first frame.
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_A] = kAKey;
    for (int i = 0; i < mod_pages_test::kSettleFrames; ++i)
        frame();
    const rui::RecordedText* field = find("##integer", "##mod_feature_detail");
    ASSERT_NE(field, nullptr);
    // Near the left edge the click lands in the text part; the step buttons sit at the right of
    // the field.
    io.MousePos = ImVec2(field->min.x + 4, (field->min.y + field->max.y) / 2);
    frame();
    // Press and release get a frame each, since ImGui finds clicks by comparing the button with
    // its state in the frame before.
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    // Ctrl+A selects the old 50, so the typed digits replace it and are not inserted into it.
    io.KeyCtrl = true;
    io.KeysDown[kAKey] = true;
    frame();
    io.KeysDown[kAKey] = false;
    io.KeyCtrl = false;
    frame();
    for (const char c : {'3', '7'}) {
        io.AddInputCharacter(c);
        frame();
        EXPECT_TRUE(scripted_mods::calls().empty()) << "nothing is committed while typing";
    }
    // Return ends the edit and commits. The key is released in a frame of its own afterwards.
    io.KeysDown[kEnterKey] = true;
    frame();
    io.KeysDown[kEnterKey] = false;
    frame();
    ASSERT_FALSE(scripted_mods::calls().empty());
    // 37 lies between 30 and 40 on a grid of 10 from 0 and is snapped down, so the provider
    // receives "30".
    EXPECT_EQ(scripted_mods::calls().back(), "mp feature_set_option pk.o opts count \"30\"");
}

} // namespace
