// The presentation rate a mod's option asks for, read through the mod runtime's committed plan.
#include "../modrt/mods_runtime_support.h"
#include "mods/mod_plugin_registry.h"
#include "psx_mod_plugin.h"
#include "renderpass/render_pass_mod_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace FenwarpV4;

namespace {

void nothing() {}

// This runs during static initialisation, before any test body, so the plugin is registered by the
// time the package naming it is loaded. The result is kept for the test to assert.
const bool kRegistered = psx_mod_register_activation_plugin("rate.pkg", nothing);

TEST(RenderPassRateOption, ReadFromTheCommittedPlan) {
    ASSERT_TRUE(kRegistered);
    mods_runtime_test::ModsRoot root;
    root.package("rate.pkg", "[[option]]\nfeature = \"f\"\nid = \"rate\"\nlabel = \"r\"\n"
                             "type = \"choice\"\ndefault = \"90\"\n[[option.choice]]\n"
                             "value = \"90\"\nlabel = \"n\"\n[[option.choice]]\n"
                             "value = \"display\"\nlabel = \"d\"\n"
                             "[[plugin]]\nfeature = \"f\"\nid = \"rate.pkg\"\n");
    root.enable({{"rate.pkg", "f"}});
    std::string error;
    ASSERT_TRUE(root.initialize(&error)) << error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    // The test picks no choice itself, so the declared default "90" is what comes back as a
    // number.
    EXPECT_EQ(render_pass_option_rate("rate.pkg", "f", "rate"), 90u);
    // An unknown option and a null id both yield 0 rather than an error.
    EXPECT_EQ(render_pass_option_rate("rate.pkg", "f", "missing"), 0u);
    EXPECT_EQ(render_pass_option_rate("rate.pkg", "f", nullptr), 0u);
    // Commits a plan without the package, so that later tests in this process do not inherit it.
    root.enable({});
    if (root.initialize(&error)) mod_runtime_commit({}, &error, true);
}

} // namespace
