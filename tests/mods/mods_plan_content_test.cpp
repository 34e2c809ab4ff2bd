// Resolution of overlays, plugins, resources and derived discs, and the plan-wide rules over
// them.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_stages.h"
#include "mods/mod_values.h"
#include "mods_test_packages.h"
#include "support/test_support_files.h"

using namespace mods_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The body is empty because the registry just needs a function to hold under a name; the tests
// look at plans, not at what a plugin does.
void activation() {}

class ContentTest : public ::testing::Test {
  protected:
    // The registry outlives a single fixture, so it is emptied before and after each test. "pl" is
    // then the one known plugin, which makes the id "absent" unavailable.
    void SetUp() override {
        mod_clear_plugins_for_tests();
        ASSERT_TRUE(mod_register_activation_plugin("pl", activation));
    }
    void TearDown() override { mod_clear_plugins_for_tests(); }

    ModResolution resolve(bool defer = false) const {
        return manager_.resolve("game", "", "", defer);
    }

    // A file overlay at `offset` whose payload is `bytes`, written now.
    ModOverlay file_overlay(const std::string& name, uint64_t offset, const Bytes& bytes) {
        // Size and digest below come from the same bytes as the file, so a test that rewrites the
        // file later gets a payload that no longer fits its overlay.
        fenwarp_test::write_bytes(dir_ / name, bytes);
        ModOverlay o;
        o.feature = "f";
        o.target = ModPatchTarget::disc_user;
        o.offset = static_cast<int64_t>(offset);
        o.file = dir_ / name;
        o.size = static_cast<int64_t>(bytes.size());
        o.sha256 = fingerprint_bytes(bytes);
        return o;
    }

    ModPackageManager manager_;
    fenwarp_test::TempDir dir_{"plan-content"};
};

// Both features are on from the start, so the package takes part in a plan without a selection.
ModPackage on(const std::string& id) {
    return package(id, "1.0.0", {feature("f", true), feature("g", true)});
}

ModPlugin plugin(const std::string& feature_id, const std::string& id) {
    ModPlugin p;
    p.feature = feature_id;
    p.id = id;
    return p;
}

ModResource resource(const std::string& id, bool required) {
    ModResource r;
    r.feature = "f";
    r.id = id;
    r.label = "Resource " + id;
    r.required = required;
    return r;
}

} // namespace

TEST_F(ContentTest, PluginOwnership) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, ModPlugin>> plugins; // package, plugin
        size_t kept;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"same feature twice", {{"a", plugin("f", "pl")}, {"a", plugin("f", "pl")}}, 1, ""},
        {"other feature of the package",
         {{"a", plugin("f", "pl")}, {"a", plugin("g", "pl")}},
         1,
         "a/g collides at plugin:pl with a/f"},
        {"other package",
         {{"a", plugin("f", "pl")}, {"b", plugin("f", "pl")}},
         1,
         "b/f collides at plugin:pl with a/f"},
        {"not compiled in",
         {{"a", plugin("f", "absent")}},
         0,
         "a/f: trusted plugin is unavailable: absent"},
    };
    for (const Case& c : cases) {
        // Each row gets its own manager, so packages of one row can't collide with those of the
        // next; the plugin registry is shared.
        ModPackageManager manager;
        std::map<std::string, ModPackage> packages;
        for (const auto& [id, p] : c.plugins) {
            // The package is made once per id, so two plugins listed for a end up in the same
            // package, which is added when complete.
            if (!packages.count(id)) packages[id] = on(id);
            packages[id].plugins.push_back(p);
        }
        for (const auto& [id, p] : packages)
            add(manager, p);
        const ModResolution plan = manager.resolve("game", "", "", false);
        if (c.error.empty()) {
            ASSERT_TRUE(plan.ok) << c.name;
            EXPECT_EQ(plan.plugins.size(), c.kept) << c.name;
            continue;
        }
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.error}) << c.name;
        if (c.error.find("collides") != std::string::npos) {
            ASSERT_EQ(plan.diagnostics.size(), 1u) << c.name;
            EXPECT_EQ(plan.diagnostics[0].resource, "plugin:pl");
        }
    }
}

TEST_F(ContentTest, PluginsEnterTheIdentityUnlessHostOnly) {
    ModPackage a = on("a");
    a.plugins.push_back(plugin("f", "pl"));
    add(manager_, a);
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok);
    EXPECT_NE(plan_identity_text(plan, "").find("\nplugin:pl:a:f\n"), std::string::npos);
    // The catalog entry is changed in place because resolve() reads that one; the local a no
    // longer counts.
    manager_.catalog["a"]["1.0.0"].plugins[0].netplay_host_only = true;
    plan = resolve();
    // The plugin stays in the plan and is left out of the identity text alone.
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan_identity_text(plan, "").find("plugin:"), std::string::npos);
}

TEST_F(ContentTest, OverlaysAreVerifiedAndMerged) {
    ModPackage a = on("a");
    a.overlays.push_back(file_overlay("a.bin", 0x100, {1, 2, 3, 4}));
    ModPackage b = on("b");
    b.overlays.push_back(file_overlay("b.bin", 0x100, {1, 2, 3, 4})); // duplicate: dropped
    b.overlays.push_back(file_overlay("c.bin", 0x102, {3, 4, 5}));    // agrees where it meets
    add(manager_, a);
    add(manager_, b);
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // Of three overlays the exact duplicate is gone. The other two overlap at 0x102 and 0x103 with
    // 3 and 4 on both sides, and the 5 at 0x104 lies beyond a.bin.
    ASSERT_EQ(plan.overlays.size(), 2u);
    EXPECT_NE(plan_identity_text(plan, "").find(
                  "\ndisc_user_overlay@100:" + fingerprint_bytes({1, 2, 3, 4}) + "::a:f\n"),
              std::string::npos);

    manager_.catalog["b"]["1.0.0"].overlays[1].expected_sha256 = "x";
    // Just the byte at 0x103 now differs, 9 against 4, so the reported range is that single byte
    // with its end exclusive.
    fenwarp_test::write_bytes(dir_ / "c.bin", {3, 9, 5});
    // The digest has to follow the new bytes, or resolve() would report a changed payload instead
    // of the collision.
    manager_.catalog["b"]["1.0.0"].overlays[1].sha256 = fingerprint_bytes({3, 9, 5});
    plan = resolve();
    EXPECT_EQ(plan.errors,
              std::vector<std::string>{"b/f collides at disc_user:0x103-0x104 with a/f"});
    EXPECT_TRUE(plan.overlays.empty());

    // This time size and digest keep their old values, so the check against the file fails.
    fenwarp_test::write_bytes(dir_ / "c.bin", {3, 4, 5, 6});
    plan = resolve();
    EXPECT_EQ(plan.errors,
              std::vector<std::string>{"b/f: overlay payload changed after installation"});
}

TEST_F(ContentTest, OverlaysMeetingWrites) {
    ModPackage a = on("a");
    a.patches.push_back(literal_patch("f", 0x10, {0, 0}, {7, 8}));
    a.patches.back().target = ModPatchTarget::disc_user;
    ModPackage b = on("b");
    // The patch leaves 7 at 0x10 and 8 at 0x11; the overlay also puts 8 at 0x11, so the overlap
    // agrees.
    b.overlays.push_back(file_overlay("b.bin", 0x11, {8, 1}));
    add(manager_, a);
    add(manager_, b);
    ASSERT_TRUE(resolve().ok);
    // Now 0x0f gets 0, 0x10 gets 9 and 0x11 gets 8. Just 0x10 disagrees with the patch, 9 against
    // 7, and the error names that byte alone.
    manager_.catalog["b"]["1.0.0"].overlays[0] = file_overlay("b.bin", 0x0f, {0, 9, 8});
    const ModResolution plan = resolve();
    EXPECT_EQ(plan.errors,
              std::vector<std::string>{"b/f collides at disc_user:0x10-0x11 with a/f"});
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].resource, "disc_user:0x10-0x11");
}

TEST_F(ContentTest, OverlayFeaturePredicate) {
    ModPackage a = on("a");
    a.overlays.push_back(file_overlay("a.bin", 0, {1}));
    a.overlays[0].has_when_feature = true;
    a.overlays[0].when_feature_package = "inactive";
    a.overlays[0].when_feature_feature = "f";
    // The condition asks for the other feature to be off. It is off, because the package below
    // doesn't switch it on, so the overlay applies; asking for on then drops it.
    a.overlays[0].when_feature_enabled = false;
    add(manager_, a);
    add(manager_, package("inactive", "1.0.0", {feature("f")}));
    EXPECT_EQ(resolve().overlays.size(), 1u);
    manager_.catalog["a"]["1.0.0"].overlays[0].when_feature_enabled = true;
    EXPECT_TRUE(resolve().overlays.empty());
}

TEST_F(ContentTest, ResourceOverlaySliceBounds) {
    const Bytes medium = {10, 11, 12, 13, 14, 15};
    fenwarp_test::write_bytes(dir_ / "donor.bin", medium);
    ModPackage a = on("a");
    ModResource donor = resource("donor", true);
    donor.size = static_cast<int64_t>(medium.size());
    donor.sha256 = fingerprint_bytes(medium);
    a.resources.push_back(donor);
    ModOverlay slice;
    slice.feature = "f";
    slice.resource = "donor";
    // Bytes 4 and 5 are the last two of the six, so the slice ends exactly where the medium ends,
    // which is still allowed.
    slice.resource_offset = 4;
    slice.size = 2;
    slice.sha256 = fingerprint_bytes({14, 15});
    a.overlays.push_back(slice);
    add(manager_, a);
    std::string error;
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "donor", dir_ / "donor.bin", &error))
        << error;
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(plan.resources.size(), 1u);
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(plan.overlays[0].payload, (Bytes{14, 15}));
    EXPECT_EQ(*plan.resources[0].data, medium);
    EXPECT_NE(
        plan_identity_text(plan, "").find("\nresource:a:f:donor=file:6:" + donor.sha256 + "\n"),
        std::string::npos);

    // 4 + 3 = 7 goes one byte past the six of the medium.
    manager_.catalog["a"]["1.0.0"].overlays[0].size = 3;
    plan = resolve();
    EXPECT_EQ(plan.errors,
              std::vector<std::string>{"a/f: overlay resource is unavailable or out of bounds"});

    // The bad slice has to go first, so that the remaining error comes from the donor file, now
    // one byte long against a declared six.
    manager_.catalog["a"]["1.0.0"].overlays.clear();
    fenwarp_test::write_bytes(dir_ / "donor.bin", {1});
    plan = resolve();
    EXPECT_EQ(plan.errors, std::vector<std::string>{"a/f: donor: donor file size does not match"});
}

TEST_F(ContentTest, ResourcesAndDeferredPreparation) {
    ModPackage a = on("a");
    a.resources.push_back(resource("needed", true));
    ModResource input = resource("input", true);
    input.input_only = true;
    a.resources.push_back(input);
    add(manager_, a);
    ModResolution plan = resolve();
    // input is required and not selected either, but input_only keeps it out of the errors.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"a/f: required resource not selected: needed"});

    // Prepared media are left out when deferred: no resources, no overlays cut from them, and
    // no complaint about what the preparer has not made yet.
    ModPackage& stored = manager_.catalog["a"]["1.0.0"];
    stored.prepare = "maker";
    ModOverlay from_medium;
    from_medium.feature = "f";
    from_medium.resource = "needed";
    from_medium.size = 1;
    stored.overlays.push_back(from_medium);
    plan = resolve(true);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_TRUE(plan.resources.empty());
    EXPECT_TRUE(plan.overlays.empty());
    stored.overlays.clear();

    fenwarp_test::write_file(dir_ / "given.txt", "x");
    std::string error;
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "needed", dir_ / "given.txt", &error));
    plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, dir_ / "given.txt");
    // A resource declared without size and digest isn't loaded; its path stands in the identity
    // text in place of a digest.
    EXPECT_EQ(plan.resources[0].data, nullptr);
    EXPECT_NE(plan_identity_text(plan, "").find(
                  "\nresource:a:f:needed=" + (dir_ / "given.txt").string() + "\n"),
              std::string::npos);
}

TEST_F(ContentTest, OneDerivedDiscAtMost) {
    for (const char* id : {"x", "y"}) {
        ModPackage p = package(id, "1.0.0");
        ModDerivedDisc disc;
        // The patch file is never written here, so a plan that is ok doesn't show that the file
        // exists.
        disc.patch = "delta.vcdiff";
        disc.patch_sha256 = "aa";
        disc.output_size = 2352;
        disc.output_sha256 = "bb";
        p.derived_discs.push_back(disc);
        add(manager_, p);
        // The packages are built without features, so they are switched on as a whole through
        // their selection.
        manager_.selections[id].enabled = true;
    }
    ModResolution plan = resolve();
    EXPECT_EQ(plan.errors,
              std::vector<std::string>{"more than one derived-disc provider is active: x, y"});
    EXPECT_TRUE(plan.derived_discs.empty());
    manager_.selections["y"].enabled = false;
    plan = resolve();
    ASSERT_TRUE(plan.ok);
    // The line holds patch digest, output size, output digest and package id; the patch's file
    // name isn't part of it.
    EXPECT_NE(plan_identity_text(plan, "").find("\nderived_disc:vcdiff:aa:2352:bb:x\n"),
              std::string::npos);
}
