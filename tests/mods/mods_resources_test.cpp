// Feature resource paths (user choice, shared sources, package and generated defaults) and media
// preparation through registered preparers.
#include <gtest/gtest.h>

#include "mods/mod_plugin_registry.h"
#include "mods_test_packages.h"
#include "support/test_support_files.h"

using namespace mods_test;
namespace fs = std::filesystem;

namespace {

// The label is "Label " plus the id, so the messages expected below, such as "Package a: select
// Label opt", can be traced back to a resource id. Leaving out the format makes a single-file
// resource.
ModResource resource(const std::string& feature_id, const std::string& id,
                     const std::string& format = "file") {
    ModResource r;
    r.feature = feature_id;
    r.id = id;
    r.label = "Label " + id;
    r.format = format;
    return r;
}

// Packages live under installed/ and the manager's own root is mods/, in the same temporary
// directory. Package defaults resolve against the first tree and generated defaults against the
// second, so a result shows which rule produced it.
class ResourcesTest : public ::testing::Test {
  protected:
    // Gives the package a real directory before adding it, because default paths are looked up on
    // disk. The result refers to the manager's catalog entry, not to the argument, so a test can
    // read its directory or edit the declaration afterwards.
    ModPackage& install(ModPackage p) {
        p.directory = dir_ / "installed" / p.id / p.version;
        fs::create_directories(p.directory);
        add(manager_, p);
        return manager_.catalog[p.id][p.version];
    }

    // Must stay above manager_: members are constructed in declaration order, and manager_ takes
    // its root from this path.
    fenwarp_test::TempDir dir_{"mod-resources"};
    ModPackageManager manager_{dir_.path() / "mods"};
};

} // namespace

TEST_F(ResourcesTest, SetPathChecksKindAndStoresIt) {
    ModPackage p = package("a", "1.0.0", {feature("f")});
    p.resources = {resource("f", "file"), resource("f", "folder", "folder")};
    install(p);
    fenwarp_test::write_file(dir_ / "x.bin", "x");
    struct Case {
        std::string feature;
        std::string resource;
        fs::path path;
        std::string message;
    };
    // The first two cases use paths that exist but are of the wrong kind, so an existence check
    // alone would not refuse them. An empty path has its own message instead of counting as a
    // missing file.
    const Case cases[] = {
        {"f", "folder", dir_ / "x.bin", "selected resource path is not a directory"},
        {"f", "file", dir_.path(), "selected resource path is not a file"},
        {"f", "file", dir_ / "missing", "selected resource path is not a file"},
        {"f", "file", "", "resource path is empty"},
        {"f", "nope", dir_ / "x.bin", "unknown feature resource"},
        {"legacy", "file", dir_ / "x.bin", "unknown feature resource"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(
            manager_.set_feature_resource_path("a", c.feature, c.resource, c.path, &error));
        EXPECT_EQ(error, c.message);
    }
    // A refused call must not leave an empty entry for "a" behind. This has to be checked before
    // the successful calls below, which do create one.
    EXPECT_TRUE(manager_.selections.empty());
    std::string error;
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "file", dir_ / "x.bin", &error));
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "folder", dir_.path(), &error));
    // Storing a path is not a choice to switch the feature on or off, so enabled_set stays false.
    EXPECT_FALSE(manager_.selections["a"].features["f"].enabled_set);
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "file"), dir_ / "x.bin");

    // A stored path outlives the resource's declaration.
    manager_.catalog["a"]["1.0.0"].resources.clear();
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "file"), dir_ / "x.bin");
}

TEST_F(ResourcesTest, SharedSourcesAcrossPackages) {
    for (const char* id : {"a", "b"}) {
        ModPackage p = package(id, "1.0.0", {feature("f")});
        p.resources = {resource("f", "disc")};
        p.resources[0].shared_source = "game-disc";
        install(p);
    }
    fenwarp_test::write_file(dir_ / "b.iso", "b");
    // Without a shared path the first package (ascending id) with a path of its own wins.
    manager_.selections["a"];
    // Written straight into the selection, because the setter would fill the shared source and the
    // fallback would go untested. Package "a" has only an empty selection, so the search has to
    // pass over it and reach "b".
    manager_.selections["b"].features["f"].resources["disc"] = (dir_ / "b.iso").string();
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "disc"), dir_ / "b.iso");

    fenwarp_test::write_file(dir_ / "disc.iso", "d");
    std::string error;
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "disc", dir_ / "disc.iso", &error));
    // For a resource with a shared_source the setter stores the path under the source id. Package
    // "b" then resolves to disc.iso although its own selection still names b.iso: the shared path
    // comes before a package's own.
    EXPECT_EQ(manager_.sources.at("game-disc"), dir_ / "disc.iso");
    EXPECT_EQ(manager_.feature_resource_path("b", "f", "disc"), dir_ / "disc.iso");
}

TEST_F(ResourcesTest, PackageDefaultsStayInsideThePackage) {
    ModPackage p = package("a", "1.0.0", {feature("f")});
    p.resources = {resource("f", "inside"),    resource("f", "link"),
                   resource("f", "generated"), resource("f", "wrong-kind", "folder"),
                   resource("f", "dots"),      resource("f", "up")};
    // This name begins with two dots but is an ordinary file name, not a step to the parent. A
    // check that only looked for a leading ".." in the text would refuse it wrongly.
    p.resources[4].default_path = "..dots.bin";
    // From installed/a/1.0.0 three steps up lead to the temporary directory, where target.bin
    // exists. The empty result below is therefore caused by leaving the package and not by a
    // missing file.
    p.resources[5].default_path = "../../../target.bin";
    p.resources[0].default_path = "data/inside.bin";
    p.resources[1].default_path = "outside.bin";
    p.resources[3].default_path = "data/inside.bin";
    // The files are written only after the install, since the directory is known from the stored
    // package. Defaults are thus resolved when a path is asked for, not when the package is added.
    const ModPackage& stored = install(p);
    fenwarp_test::write_file(stored.directory / "data" / "inside.bin", "i");
    fenwarp_test::write_file(stored.directory / "..dots.bin", "d");
    fenwarp_test::write_file(dir_ / "target.bin", "t");
    // The path text stays inside the package while the link leads out of it, so comparing path
    // texts is not enough; the link has to be followed.
    fs::create_symlink(dir_ / "target.bin", stored.directory / "outside.bin");
    std::string error;
    // "link" gets a generated default as well as its package default. Its lookup still gives an
    // empty path, which shows that a refused package default does not fall through to the
    // generated one.
    for (const char* id : {"link", "generated"})
        ASSERT_TRUE(
            manager_.set_generated_feature_resource_default("a", "f", id, "generated/x", &error));
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "inside"),
              stored.directory / "data/inside.bin");
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "link"), fs::path());
    // data/inside.bin exists, but the resource is declared as a folder, so the kind is checked for
    // package defaults too.
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "wrong-kind"), fs::path());
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "dots"), stored.directory / "..dots.bin");
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "up"), fs::path());
    // With no user path and no package default the generated one is used, made absolute under the
    // manager's root. The test creates nothing at that place, so the path is returned without the
    // file being there.
    EXPECT_EQ(manager_.feature_resource_path("a", "f", "generated"),
              fs::absolute(dir_ / "mods" / "generated/x"));
    EXPECT_TRUE(manager_.feature_resource_active("a", "f", "inside"));
    EXPECT_FALSE(manager_.feature_resource_active("a", "f", "nope"));
}

TEST_F(ResourcesTest, GeneratedDefaultsMustStayBelowTheRoot) {
    ModPackage p = package("a", "1.0.0", {feature("f")});
    p.resources = {resource("f", "packs", "folder"), resource("f", "shared")};
    p.resources[1].shared_source = "s";
    install(p);
    struct Case {
        std::string resource;
        fs::path path;
        std::string message;
    };
    // An empty message marks the accepted case. It comes first on purpose of order: the later
    // refusals for "packs" must leave its stored default in place, which the lookup after the loop
    // confirms. A trailing slash or a "." step is refused even though the path stays below the
    // root.
    const Case cases[] = {
        {"packs", "texture-packs", ""},
        {"packs", "texture-packs/", "generated resource default must stay relative to mods root"},
        {"packs", "../up", "generated resource default must stay relative to mods root"},
        {"packs", "a/./b", "generated resource default must stay relative to mods root"},
        {"packs", "/abs", "invalid generated resource default"},
        {"packs", "", "invalid generated resource default"},
        {"shared", "x", "invalid generated resource default"},
        {"absent", "x", "invalid generated resource default"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the accepted case really compares an untouched text
        // with the empty message.
        std::string error;
        EXPECT_EQ(
            manager_.set_generated_feature_resource_default("a", "f", c.resource, c.path, &error),
            c.message.empty())
            << c.path;
        EXPECT_EQ(error, c.message) << c.path;
    }
    EXPECT_EQ(manager_.generated_resource_default("a", "f", "packs"),
              fs::absolute(dir_ / "mods" / "texture-packs"));
    // A new root drops the generated defaults. The lookup gives an empty path and not
    // other/texture-packs, so defaults must be set again after the root changes.
    manager_.set_root(dir_ / "other");
    EXPECT_EQ(manager_.generated_resource_default("a", "f", "packs"), fs::path());
}

namespace {

// What the test preparer does on its next call; registration happens once per process.
struct PreparerScript {
    // Keyed by resource id, in the same form in which the preparer hands its results back.
    std::map<std::string, fs::path> outputs;
    bool succeed = true;
    std::vector<ModPrepareContext> calls;
};

// The registered function captures nothing and lasts as long as the process, so it reaches its
// instructions through this one shared object. The state carries over between tests; a test has to
// reset it before use.
PreparerScript& script() {
    static PreparerScript s;
    return s;
}

void register_preparer() {
    // The static makes registration run on the first call only, and later calls just check the
    // remembered result. The function must keep returning void, since ASSERT_TRUE does not compile
    // in one that returns a value.
    static const bool registered = mod_register_media_preparer(
        "test.maker",
        [](const ModPrepareContext& context, std::map<std::string, fs::path>& outputs,
           std::string& reason) {
            // Recorded before the outcome is decided, so calls that end in failure count too.
            script().calls.push_back(context);
            outputs = script().outputs;
            if (!script().succeed) reason = "extraction failed";
            return script().succeed;
        },
        nullptr);
    ASSERT_TRUE(registered);
}

} // namespace

TEST_F(ResourcesTest, PrepareRecordsDeclaredOutputsOnlyWhenAllSucceed) {
    register_preparer();
    script() = {};
    // The flag on "f" makes it enabled without a stored choice, while "off" stays disabled. The
    // progress texts checked below name only "Feature f".
    ModPackage p = package("a", "1.0.0", {feature("f", true), feature("off")});
    p.prepare = "test.maker";
    p.resources = {resource("f", "in"), resource("f", "opt"), resource("f", "out"),
                   resource("f", "plain")};
    // The four resources play different parts: "in" and "opt" are inputs, "out" is a required
    // output with a checksum, and "plain" is neither an input nor backed by a checksum. That is
    // why a preparer may return "out" but is refused for the other names.
    p.resources[0].input_only = true;
    p.resources[1].input_only = true;
    p.resources[2].sha256 = std::string(64, 'a');
    p.resources[2].required = true;
    install(p);
    fenwarp_test::write_file(dir_ / "in.bin", "i");
    std::string error;
    ASSERT_TRUE(manager_.set_feature_resource_path("a", "f", "in", dir_ / "in.bin", &error));
    // Taken after the input path is stored, so the comparison in the loop looks only for changes
    // made by the failed runs.
    const auto before = manager_.selections;
    std::vector<std::string> progress;
    // Returning true lets the run go on; returning false cancels it, as a later case does. The
    // fraction is expected to be -1 on the calls made here.
    const ModPrepareProgress report = [&](float fraction, const std::string& text) {
        EXPECT_EQ(fraction, -1.0f);
        progress.push_back(text);
        return true;
    };

    struct Case {
        std::map<std::string, fs::path> outputs;
        bool succeed;
        std::string error;
    };
    // The failure reason given by the preparer is passed on behind the package id. Success without
    // "out" still fails, because that output is required. The last three return an input, a
    // resource without checksum or an unknown id.
    const Case cases[] = {
        {{}, false, "Package a: extraction failed"},
        {{}, true, "Package a: preparer omitted Label out"},
        {{{"plain", "p"}}, true, "preparer returned an undeclared or unverified output"},
        {{{"in", "p"}}, true, "preparer returned an undeclared or unverified output"},
        {{{"nope", "p"}}, true, "preparer returned an undeclared or unverified output"},
    };
    for (const Case& c : cases) {
        script().outputs = c.outputs;
        script().succeed = c.succeed;
        EXPECT_FALSE(manager_.prepare_resources("game", "disc.cue", "out", &error, false, report));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(manager_.selections.at("a").features.at("f").resources,
                  before.at("a").features.at("f").resources);
    }
    script().outputs = {{"out", dir_ / "made.bin"}};
    // The failed runs reported to the same list, so it must be emptied before the exact texts are
    // compared.
    progress.clear();
    ASSERT_TRUE(manager_.prepare_resources("game", "disc.cue", "out", &error, false, report))
        << error;
    EXPECT_EQ(manager_.selections.at("a").features.at("f").resources.at("out"),
              (dir_ / "made.bin").string());
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Preparing Feature f", "Verifying prepared content"}));
    // The last recorded call is the successful run. Its base folder is the parent of the manager's
    // root, not the "out" argument.
    const ModPrepareContext& context = script().calls.back();
    EXPECT_EQ(context.feature, "f");
    EXPECT_EQ(context.source_path, "disc.cue");
    EXPECT_EQ(context.base_folder, dir_.path());
    EXPECT_EQ(context.inputs.at("in"), dir_ / "in.bin");
    EXPECT_EQ(context.inputs.at("opt"), fs::path()); // an optional input left empty

    // A required input without a path stops the run before the preparer.
    manager_.catalog["a"]["1.0.0"].resources[1].required = true;
    // An unchanged count proves that the missing input was noticed before the preparer was called.
    // The call also shows that a null progress callback is accepted.
    const size_t calls = script().calls.size();
    EXPECT_FALSE(manager_.prepare_resources("game", "", "", &error, false, nullptr));
    EXPECT_EQ(error, "Package a: select Label opt");
    EXPECT_EQ(script().calls.size(), calls);
    // Made optional again, otherwise the cases below would stop at this input and never reach
    // their own error.
    manager_.catalog["a"]["1.0.0"].resources[1].required = false;

    // Cancelling, an unregistered preparer, and games the package does not target.
    EXPECT_FALSE(manager_.prepare_resources("game", "", "", &error, false,
                                            [](float, const std::string&) { return false; }));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_FALSE(manager_.prepare_resources("game", "", "", &error, true, nullptr));
    EXPECT_EQ(error, "Package a: ");
    manager_.catalog["a"]["1.0.0"].prepare = "test.absent";
    EXPECT_FALSE(manager_.prepare_resources("game", "", "", &error, false, nullptr));
    EXPECT_EQ(error, "Package a: media preparer is not installed");
    // The package no longer applies to "game", so the run succeeds although its preparer is still
    // the unregistered one. Only the closing verification step is reported.
    manager_.catalog["a"]["1.0.0"].targets = {{"other", "", ""}};
    progress.clear();
    EXPECT_TRUE(manager_.prepare_resources("game", "", "", &error, false, report));
    EXPECT_EQ(progress, std::vector<std::string>{"Verifying prepared content"});
}
