// The Enhancements page and its cards in ImGui frames of the test's own (no OpenGL) over the
// scripted mod provider: which cards and options are drawn, the switch with its companions, the
// options' commits, and the page without a complete feature interface.
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_texts.h"
#include "mod_page_frames.h"
#include "screens/launcher_enhancement_table.h"
#include "screens/launcher_enhancements.h"
#include "scripted_mods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the Enhancements page with a mod provider that is described in lines of text: a feature
// line, followed by its options and their choices. load replaces the script, frames and clicks run
// the page, and scripted_mods::calls lists what the page asked of the provider. Some tests skip
// the drawing and ask the card functions directly which options or cards they would show. Provider
// order and table order differ on purpose in the scripts, so that the expected lists can tell them
// apart.
constexpr const char* kWidescreen =
    "feature package_id=marrowline.enhancement.widescreen id=widescreen name=W enabled=1\n"
    "option id=aspect label=Aspect type=1 value=16:9\n"
    "choice value=16:9\nchoice value=4:3\n"
    "option id=other label=Other type=0 value=true\n";
// Types 0, 3 and 4 are a boolean, a text and a binding; type 1 above is a choice. A boolean's
// value is text, and "TRUE" in capitals does not read as on.
constexpr const char* kPgxp = "feature package_id=psx.enhancement.pgxp id=pgxp name=P enabled=1\n"
                              "option id=geometry label=Geometry type=0 value=TRUE\n"
                              "option id=culling label=Culling type=0 value=false\n"
                              "option id=name label=Name type=3 value=x\n"
                              "option id=keys label=Keys type=4 value=none\n";

class Enhancements : public mod_pages_test::ModPageFrames {
  protected:
    // The option ids the card of this feature shows.
    std::vector<std::string> card_options(const char* package, const char* feature) {
        rui::MrListed l;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns a vector.
        EXPECT_TRUE(rui::mr_find_feature(&table, package, feature, &l.feature));
        // The table row belonging to the feature, which decides the options a card may show. For a
        // package the table does not know there is none.
        l.row = rui::mr_row_for(package, feature);
        std::vector<RecompLauncherCModOption> options;
        rui::mr_card_options(m.get(), l, &options);
        std::vector<std::string> out;
        for (const RecompLauncherCModOption& o : options)
            out.push_back(std::string(o.id) + ":" + o.label);
        return out;
    }
};

TEST_F(Enhancements, CardOptionsFollowTheRowAndTheSwitch) {
    // Four features, one for each way a row can limit the options: a single named one, all that
    // can be drawn, none, and no row at all.
    load(std::string(kWidescreen) + kPgxp +
         "feature package_id=psx.enhancement.hd-textures id=hd-textures enabled=1\n"
         "option id=folder type=0 value=true\n"
         "feature package_id=zz id=unknown enabled=1\noption id=a type=0 value=true\n");
    using V = std::vector<std::string>;
    EXPECT_EQ(card_options("marrowline.enhancement.widescreen", "widescreen"), V{"aspect:Aspect"})
        << "only the single option";
    EXPECT_EQ(card_options("psx.enhancement.pgxp", "pgxp"),
              (V{"geometry:Geometry", "culling:Culling"}))
        << "every option but text and binding";
    EXPECT_EQ(card_options("psx.enhancement.hd-textures", "hd-textures"), V{})
        << "a row without options to show";
    EXPECT_EQ(card_options("zz", "unknown"), V{}) << "no row";
    // Portuguese has its own texts for these two options. Italian below has none, so the
    // provider's labels are used again.
    launcher_i18n_set_language("pt");
    EXPECT_EQ(card_options("psx.enhancement.pgxp", "pgxp"),
              (V{"geometry:Correção da geometria", "culling:Descarte preciso"}));
    launcher_i18n_set_language("it");
    EXPECT_EQ(card_options("psx.enhancement.pgxp", "pgxp"),
              (V{"geometry:Geometry", "culling:Culling"}));
    // The option is a plain boolean that would be listed if the feature were on.
    load("feature package_id=psx.enhancement.pgxp id=pgxp enabled=0\n"
         "option id=geometry type=0 value=true\n");
    EXPECT_EQ(card_options("psx.enhancement.pgxp", "pgxp"), V{}) << "a switched-off feature";
}

TEST_F(Enhancements, CardsOfListedFeaturesInTableOrderThenProviderOrder) {
    // Widescreen comes last in the script but first in the result, since features with a table row
    // are put in table order. The two features without a row keep the provider's order, second
    // before first.
    load("feature package_id=zz id=second\n"
         "feature package_id=psx.feature.rewind id=rewind hidden=1 enabled=1\n"
         "feature package_id=zz id=hidden hidden=1 enabled=1\n"
         "feature package_id=marrowline.enhancement.wide-sky id=wide-sky\n"
         "feature package_id=zz id=first\n" +
         std::string(kWidescreen));
    std::vector<std::string> order;
    for (const rui::MrListed& l : rui::mr_listed_cards(&table))
        order.push_back(std::string(l.feature.id) + "/" + std::to_string(l.group));
    // The number is the card's group. Rewind is marked hidden but has a row and is listed; the
    // hidden zz feature has none and is dropped.
    EXPECT_EQ(order, (std::vector<std::string>{"widescreen/0", "rewind/4", "second/6", "first/6"}))
        << "companions and hidden features without a row get no card";
}

TEST_F(Enhancements, SwitchTakesTheCompanionsAlongUnlessAlreadyThere) {
    // Widescreen is on, one companion is on and the other already off. Switching off must
    // therefore reach the first two and make no call for wide-sky.
    load(std::string(kWidescreen) +
         "feature package_id=marrowline.enhancement.wide-edges id=wide-edges enabled=1\n"
         "feature package_id=marrowline.enhancement.wide-sky id=wide-sky enabled=0\n");
    // The switches share the label "##on", so the card's window name picks out the right one.
    click("##on", "##card_marrowline.enhancement.widescreen_widescreen");
    EXPECT_EQ(scripted_mods::calls(),
              (std::vector<std::string>{
                  "mp feature_enable marrowline.enhancement.widescreen widescreen 0",
                  "mp feature_enable marrowline.enhancement.wide-edges wide-edges 0"}));
}

TEST_F(Enhancements, BooleanAndChoiceOptionsCommitThroughTheProvider) {
    load(kPgxp);
    // Several options may draw a "##b" box; the one clicked is the first, geometry. It counts as
    // off, so the click asks for "true" although the stored text already says TRUE.
    click("##b");
    ASSERT_EQ(scripted_mods::calls().size(), 1u);
    EXPECT_EQ(scripted_mods::calls()[0], "mp feature_set_option psx.enhancement.pgxp pgxp "
                                         "geometry \"true\"")
        << "an upper-case TRUE reads unticked";
    // The script line makes feature_set_option fail with this message. The call is still recorded,
    // and the message must reach the notice.
    load(std::string(kWidescreen) + "fail feature_set_option no aspect today\n");
    click("##c");
    // The first click opened the list, this one picks from it.
    click("4:3");
    // One call again, not two: loading a script also starts the log over.
    ASSERT_EQ(scripted_mods::calls().size(), 1u);
    EXPECT_EQ(scripted_mods::calls()[0], "mp feature_set_option "
                                         "marrowline.enhancement.widescreen widescreen aspect "
                                         "\"4:3\"");
    EXPECT_NE(std::string(m->mod_notice).find("no aspect today"), std::string::npos)
        << m->mod_notice;
}

TEST_F(Enhancements, AdvancedGroupWaitsForItsButton) {
    load("feature package_id=psx.enhancement.8mb-ram id=8mb-ram\n");
    frame();
    EXPECT_FALSE(has_window("##card_psx.enhancement.8mb-ram_8mb-ram"));
    click("Show advanced options");
    EXPECT_TRUE(has_window("##card_psx.enhancement.8mb-ram_8mb-ram"));
    EXPECT_TRUE(has_text("ADVANCED"));
    EXPECT_NE(find("Hide advanced options"), nullptr);
    // The advanced group is still switched open at this point, so only the lack of an advanced
    // card can remove the button.
    load("feature package_id=zz id=x\n");
    frame();
    EXPECT_EQ(find("Hide advanced options"), nullptr) << "no button without an advanced card";
}

TEST_F(Enhancements, PageNeedsTheWholeFeatureInterface) {
    // Each round takes one function out of an otherwise working provider. A single gap is enough
    // for the page to draw no text at all.
    for (const char* slot : {"feature_count", "feature_get", "feature_option_get", "feature_enable",
                             "feature_set_option"}) {
        load(std::string(kWidescreen) + "without " + slot + "\n");
        frame();
        EXPECT_TRUE(rui::text_recorder_texts().empty()) << slot;
    }
    // The same script with nothing taken out draws the page, so the empty frames above came from
    // the missing functions.
    load(kWidescreen);
    frame();
    EXPECT_TRUE(has_text("Current profile: Recommended")) << "the first profile wanting 16:9";
}

} // namespace
