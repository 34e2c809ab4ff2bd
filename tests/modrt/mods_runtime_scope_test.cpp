// The save-state content scope: shared, isolated by a package, or covering live immediates.
#include "mod_runtime/mod_savestate_scope.h"
#include "mods/mod_values.h"
#include "mods_runtime_support.h"

#include <gtest/gtest.h>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;

namespace {

// The first check pins the digest as a literal, so a change to the hashed text cannot go
// unnoticed. The second spells out what that text is.
TEST(SaveStateScope, FixedImmediatesDigest) {
    int selectors[64] = {};
    selectors[0] = 3;
    EXPECT_EQ(fixed_immediates_digest("", selectors),
              "b314b95fcce892c5d821c1210d2ff8148144ca662caa301d4578ecaca0c72870");
    // The text is a version line, the base text on its own line, then 64 decimal selectors, each
    // followed by a comma, even the last. The first is written here and the loop adds the other
    // 63.
    std::string text = "fenwarp/fixed-immediates/v1\nabc\n3,";
    for (int i = 1; i < 64; ++i)
        text += "0,";
    EXPECT_EQ(fixed_immediates_digest("abc", selectors), fingerprint_text(text));
}

TEST(SaveStateScope, ScopeFollowsThePlan) {
    ModsRoot root;
    // Starts non-empty, so the empty scope expected of the shared case has to be written by a
    // call.
    std::string scope = "x";
    std::string error;
    struct Case {
        const char* name;
        const char* compatibility;
        const char* resource; // extra manifest tables
        bool ok;
        bool isolated;
        const char* error;
    };
    // The last manifest gives its resource no digest. Such a plan can still be committed, but it
    // cannot isolate save states.
    const Case cases[] = {
        {"shared", "shared", "", true, false, ""},
        {"isolated", "isolated", "", true, true, ""},
        {"isolated with an unverified resource", "isolated",
         "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"r.bin\"\n", false,
         false, "Isolated save states require a verified content plan"},
    };
    for (const Case& c : cases) {
        fenwarp_test::write_file(root.package_dir("p") / "r.bin", "resource");
        root.package("p", c.resource, "[[feature]]\nid = \"f\"\nname = \"F\"\n",
                     std::string("save_compatibility = \"") + c.compatibility + "\"\n");
        root.enable({{"p", "f"}});
        ASSERT_TRUE(root.initialize(&error)) << error;
        // Initialising withdraws the plan committed by the case before, so the scope is refused
        // until the next commit.
        EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error)) << c.name;
        EXPECT_EQ(error, "Save-state content plan has not been committed");
        ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << c.name << ": " << error;
        EXPECT_EQ(mod_runtime_savestate_scope(scope, &error), c.ok) << c.name;
        // On success the text left by the refused call above must be gone.
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(scope, c.isolated ? mod_runtime_fingerprint() : "") << c.name;
    }
    // A failed initialisation has its own error, different from that of a plan not yet committed.
    fenwarp_test::write_file(root.root() / "state.toml", "format_version = [");
    EXPECT_FALSE(root.initialize(&error));
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state mod catalog is unavailable");
    EXPECT_TRUE(mod_runtime_initialize({}, "TEST", 0, {}, &error)) << "an empty root scans nothing";
}

} // namespace
