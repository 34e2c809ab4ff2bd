// Which mod features and packages are listed, their order, and switching features one by one or
// all off, over a fake provider.
#include "fake_mods.h"
#include "launcher/launcher_model.h"
#include "screens/launcher_mod_errors.h"
#include "screens/launcher_mod_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using screens_test::FakeMods;
using screens_test::feature;
using screens_test::resource;

// The notice is compared as a whole string, so a change of wording in the launcher must be
// repeated here. It is also expected when nothing was switched on to begin with.
constexpr const char* kAllOff = "All mod features disabled. Changes apply on PLAY.";

// Lives at namespace scope so that the plain function below can reach it. SetUp sets it back to 0,
// which keeps counts from leaking between tests.
int g_bios_checks = 0;

// Reports a usable BIOS whatever it is given, so the number of calls is what the tests observe.
int32_t count_bios_check(const char*, RecompLauncherCBiosVerify* out) {
    ++g_bios_checks;
    out->usable = 1;
    return 1;
}

// Titles the pickers were asked to show, in call order, for files and folders alike.
std::vector<std::string> g_picked;

// Stands in for the file dialog: it notes the title and answers at once with a null path, so no
// window opens and no path is chosen.
void record_file_pick(LauncherModel*, const char* title, std::vector<std::string>, const char*,
                      std::function<void(const char*)> on_pick) {
    g_picked.push_back(title);
    on_pick(nullptr);
}

void record_folder_pick(LauncherModel*, const char* title,
                        std::function<void(const char*)> on_pick) {
    g_picked.push_back(title);
    on_pick(nullptr);
}

class ModList : public ::testing::Test {
  protected:
    void SetUp() override {
        g_bios_checks = 0;
        g_picked.clear();
        // The model gets the address of the fixture's own table, not of a temporary. A test can
        // therefore set hide_hidden_features or null a slot after SetUp, and the next call through
        // the model sees it.
        table = fake.table();
        model->mod_provider = &table;
        rui::mod_resource_set_pickers(record_file_pick, record_folder_pick);
    }
    // The pickers are installed through a free function and not on the model, so they have to be
    // taken out again by hand when the test ends.
    void TearDown() override { rui::mod_resource_set_pickers(nullptr, nullptr); }
    // Both fields are needed for a check to happen; bios_selectable alone leaves the counter at 0,
    // as BiosIsCheckedOnlyWhenTheConsoleUsesOne shows.
    void use_bios() {
        model->bios_selectable = 1;
        model->bios_verify = count_bios_check;
    }
    std::string notice() const { return model->mod_notice; }

    // Members are destroyed in reverse order, so the model goes before the table it points to, and
    // the table before the fake it was made from.
    FakeMods fake;
    RecompLauncherCModProvider table{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

// Concealed needs a provider with hide_hidden_features set and a hidden feature. Listed needs a
// feature that is not concealed and is either visible or enabled. So hidden_on is listed under the
// plain table (0, 1) but concealed under the hiding one (1, 0), even though it is switched on.
TEST_F(ModList, FeatureRules) {
    const RecompLauncherCModFeature shown = feature("p", "a");
    const RecompLauncherCModFeature hidden_off = feature("p", "b", false, true);
    const RecompLauncherCModFeature hidden_on = feature("p", "c", true, true);
    // A copy, so that the same run of cases can compare a provider that hides with one that does
    // not.
    RecompLauncherCModProvider hiding = table;
    hiding.hide_hidden_features = 1;
    const struct {
        const RecompLauncherCModProvider* provider;
        const RecompLauncherCModFeature* feature;
        int concealed;
        int listed;
    } cases[] = {
        {nullptr, nullptr, 0, 0},     {&table, nullptr, 0, 0},     {nullptr, &shown, 0, 1},
        {nullptr, &hidden_off, 0, 0}, {nullptr, &hidden_on, 0, 1}, {&table, &shown, 0, 1},
        {&table, &hidden_off, 0, 0},  {&table, &hidden_on, 0, 1},  {&hiding, &shown, 0, 1},
        {&hiding, &hidden_off, 1, 0}, {&hiding, &hidden_on, 1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(launcher_mod_feature_concealed(c.provider, c.feature), c.concealed) << i;
        EXPECT_EQ(launcher_mod_feature_listed(c.provider, c.feature), c.listed) << i;
    }
}

TEST_F(ModList, PackageRules) {
    // The fetch index counts from 0 over the whole list, not per package: entries 0 and 1 belong
    // to "all_hidden", 2 and 3 to "mixed", 4 and 5 to "broken".
    fake.features = {
        feature("all_hidden", "a", true, true), feature("all_hidden", "b", false, true),
        feature("mixed", "a", false, true),     feature("mixed", "b"),
        feature("broken", "a", false, true),    feature("broken", "b")};
    fake.fail_fetch_at = 5; // the visible feature of "broken" cannot be fetched
    EXPECT_EQ(launcher_mod_package_listed(&table, "all_hidden"), 1); // hidden ones not suppressed
    table.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_package_listed(&table, "all_hidden"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&table, "mixed"), 1);
    // Entry 4 is hidden and entry 5 fails to load, so no visible feature is found and the package
    // drops out. A failed fetch does not count in the package's favour.
    EXPECT_EQ(launcher_mod_package_listed(&table, "broken"), 0);
    // A package that owns no features has nothing to hide and stays listed; the rule removes
    // packages whose features were found but none of them can be shown.
    EXPECT_EQ(launcher_mod_package_listed(&table, "no_features"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&table, "MIXED"), 1); // exact bytes: owns nothing
    EXPECT_EQ(launcher_mod_package_listed(&table, nullptr), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "all_hidden"), 1);
    // When features cannot be read at all, the answer falls back to listed, although the hide flag
    // is still set and "all_hidden" gave 0 above.
    table.feature_get = nullptr;
    EXPECT_EQ(launcher_mod_package_listed(&table, "all_hidden"), 1);
}

TEST_F(ModList, ListedCount) {
    fake.features = {feature("p", "a"), feature("p", "b", true, true),
                     feature("p", "c", false, true), feature("p", "d")};
    // Counted are a, d and the hidden but enabled b; c is hidden and off. Suppressing hidden
    // features then takes b away, which leaves 2.
    EXPECT_EQ(launcher_mod_listed_feature_count(&table), 3);
    table.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_listed_feature_count(&table), 2);
    // Index 3 is d, so a alone remains. The unreadable feature is skipped and the count goes on
    // without an error.
    fake.fail_fetch_at = 3;
    EXPECT_EQ(launcher_mod_listed_feature_count(&table), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    table.feature_count = nullptr;
    EXPECT_EQ(launcher_mod_listed_feature_count(&table), 0);
}

TEST_F(ModList, OrderIsGroupNamePackageIdAndStable) {
    const RecompLauncherCModFeature rows[] = {
        feature("p", "x", false, false, "video", "Zoom"), // 0
        feature("p", "x", false, false, "", "Zoom"),      // 1: no group sorts first
        feature("q", "x", false, false, "Video", "Zoom"), // 2: upper case before lower
        feature("b", "x", false, false, "video", "Blur"), // 3
        feature("a", "y", false, false, "video", "Zoom"), // 4: same group and name as 0
        feature("p", "w", false, false, "video", "Zoom"), // 5: same package as 0, smaller id
        feature("p", "x", false, false, "video", "Zoom"), // 6: equal to 0 in every key
    };
    std::vector<rui::ModFeatureListItem> list;
    // The original position travels with each row, so the sorted result can be read back as a
    // permutation of the input.
    for (size_t i = 0; i < std::size(rows); ++i)
        list.push_back({static_cast<int32_t>(i), rows[i]});
    std::stable_sort(list.begin(), list.end(), rui::mod_feature_less);
    std::vector<int32_t> order;
    for (const auto& row : list)
        order.push_back(row.index);
    // Row 1 leads with its empty group, then 2 because 'V' is a smaller byte than 'v'. Within
    // "video", Blur (3) precedes Zoom; among the Zoom rows package a (4) precedes p, and id w (5)
    // precedes x. Rows 0 and 6 tie and keep their input order.
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 6}));
    // Places 5 and 6 now hold the equal rows 0 and 6. The comparison must be false both ways,
    // since std::stable_sort requires a strict weak ordering.
    EXPECT_FALSE(rui::mod_feature_less(list[5], list[6]));
    EXPECT_FALSE(rui::mod_feature_less(list[6], list[5]));
}

TEST_F(ModList, EnablingAsksForMissingFiles) {
    fake.features = {feature("p", "a")};
    fake.resources = {resource("r", "Texture folder", true, "", "folder")};
    // The picker answers with null, so the log ends up with the enable call and no further
    // provider call for the resource.
    rui::change_mod_feature(model.get(), fake.features[0], true);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"enable p/a 1"}));
    EXPECT_EQ(g_picked, (std::vector<std::string>{"Texture folder"}));
    rui::change_mod_feature(model.get(), fake.features[0], false);
    EXPECT_EQ(fake.log.back(), "enable p/a 0");
    EXPECT_EQ(g_picked.size(), 1u); // switching off asks for nothing
}

TEST_F(ModList, RefusedSwitchesReachTheStatusLine) {
    use_bios();
    fake.error = "requires another mod";
    RecompLauncherCModFeature hidden = feature("p", "h", true, true);
    // Clears the notice before each switch, so the text returned comes from this attempt and not
    // from an earlier one.
    const auto attempt = [&](const RecompLauncherCModFeature& f) {
        model->mod_notice[0] = '\0';
        rui::change_mod_feature(model.get(), f, false);
        return notice();
    };
    // A refusal by the provider.
    fake.fail_enable_call = 1;
    // The fake logs the call even though it refuses it, which is why this attempt shows up in the
    // log checked at the end.
    EXPECT_EQ(attempt(feature("p", "a", true)), "requires another mod");
    // A concealed feature is never switched.
    table.hide_hidden_features = 1;
    // The message is still the provider's error text, so it cannot tell whether the provider was
    // called; the log check at the end does that.
    EXPECT_EQ(attempt(hidden), "requires another mod");
    table.hide_hidden_features = 0;
    // Not while a launcher job runs; the BIOS is still checked again.
    model->job_running = 1;
    EXPECT_EQ(attempt(feature("p", "a", true)), "requires another mod");
    model->job_running = 0;
    table.feature_enable = nullptr;
    EXPECT_EQ(attempt(feature("p", "a", true)), "requires another mod");
    // With no provider there is nobody to ask for a reason, so the generic text appears.
    model->mod_provider = nullptr;
    EXPECT_EQ(attempt(feature("p", "a", true)), "The mod operation failed.");
    // Of the five attempts, the first alone reached feature_enable. The other four were stopped
    // before the provider.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"enable p/a 0"}));
    // One check per attempt, refused or not: the BIOS check does not depend on the switch
    // succeeding.
    EXPECT_EQ(g_bios_checks, 5);
}

TEST_F(ModList, BiosIsCheckedOnlyWhenTheConsoleUsesOne) {
    const RecompLauncherCModFeature f = feature("p", "a");
    rui::change_mod_feature(model.get(), f, false);
    model->bios_selectable = 1; // but no way to verify it
    rui::change_mod_feature(model.get(), f, false);
    EXPECT_EQ(g_bios_checks, 0);
    use_bios();
    rui::change_mod_feature(model.get(), f, false);
    EXPECT_EQ(g_bios_checks, 1);
    EXPECT_TRUE(notice().empty()); // a successful switch writes nothing
}

TEST_F(ModList, DisableAllWithNothingEnabled) {
    fake.features = {feature("p", "a"), feature("p", "b")};
    rui::disable_all_mod_features(model.get());
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(notice(), kAllOff);
    fake.features.clear();
    // Emptied so that the second check cannot pass on the notice left by the first.
    model->mod_notice[0] = '\0';
    rui::disable_all_mod_features(model.get());
    EXPECT_EQ(notice(), kAllOff);
}

TEST_F(ModList, DisableAllLeavesConcealedFeatures) {
    use_bios();
    table.hide_hidden_features = 1;
    fake.features = {feature("p", "a", true), feature("p", "hid", true, true), feature("p", "b"),
                     feature("q", "c", true)};
    rui::disable_all_mod_features(model.get());
    // Feature b was already off and gets no call; "hid" is on but concealed, so it is passed over
    // and the run still counts as a full success.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"enable p/a 0", "enable q/c 0"}));
    EXPECT_EQ(fake.features[1].enabled, 1u);
    EXPECT_EQ(notice(), kAllOff);
    // Two features were switched, yet the BIOS is checked once, after the batch and not per
    // feature.
    EXPECT_EQ(g_bios_checks, 1);
}

TEST_F(ModList, DisableAllUndoesOnAFailedSwitch) {
    use_bios();
    fake.features = {feature("p", "a", true), feature("p", "b", true), feature("p", "c", true),
                     feature("p", "d", true)};
    // Enable calls are counted from 1, so a and b go off and c is refused. The undo then runs
    // backwards, b before a, and d is not touched.
    fake.fail_enable_call = 3;
    fake.error = "c is required by d";
    // From the failure on the fake reports this other text, so the launcher has to take the reason
    // before it starts the undo calls.
    fake.error_after_failure = "a later failure";
    rui::disable_all_mod_features(model.get());
    EXPECT_EQ(fake.log, (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/c 0",
                                                  "enable p/b 1", "enable p/a 1"}));
    for (const RecompLauncherCModFeature& f : fake.features)
        EXPECT_EQ(f.enabled, 1u) << f.id;
    EXPECT_EQ(notice(), "c is required by d"); // the reason of the failure, not of the undo
    // After the undo the feature set is what it was before, and no BIOS check is made.
    EXPECT_EQ(g_bios_checks, 0);
}

TEST_F(ModList, DisableAllFailureWithoutReason) {
    fake.features = {feature("p", "a", true), feature("p", "b", true)};
    fake.fail_enable_call = 1;
    rui::disable_all_mod_features(model.get());
    // The first call fails, so there is nothing to switch back and the log holds that one entry.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"enable p/a 0"}));
    EXPECT_EQ(notice(), "The mod operation failed.");
}

TEST_F(ModList, DisableAllChangesNothingWhenAFeatureCannotBeRead) {
    fake.features = {feature("p", "a", true), feature("p", "b", true)};
    // Feature a, at index 0, is readable and enabled, yet the log stays empty. The whole list must
    // be read before the first switch, or a would already be off when b fails.
    fake.fail_fetch_at = 1;
    fake.error = "catalog busy";
    rui::disable_all_mod_features(model.get());
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(notice(), "catalog busy");
    // Without the slots it needs it does nothing at all.
    model->mod_notice[0] = '\0';
    // The fetch failure is still armed, so an empty notice also shows that the slots are checked
    // before reading begins. Switching a single feature differs here: it does write a notice when
    // this slot is null.
    table.feature_enable = nullptr;
    rui::disable_all_mod_features(model.get());
    EXPECT_TRUE(notice().empty());
}

} // namespace
