// A plugin's disc-change request: the provider is taken only while its plugin activates, asked
// only once the game runs, under its own plugin's context, and forgotten by the next commit.
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/trace/debug_fntrace.h"

#include <gtest/gtest.h>

#include <string>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;

namespace {

// The provider below counts its calls and notes which plugin is current while it runs, so a test
// can tell a refused request from an answered one. A static registration gives the plugin an
// activation callback that installs the provider. The fixture commits a plan holding that plugin
// but leaves activation to each test, because the order of activation, game start and commit is
// what gets examined.
constexpr const char* kPlugin = "test.disc-request";
constexpr int32_t kRequestedDisc = 2;

std::string g_owner_seen;
int g_provider_calls = 0;

int provider(int32_t* out) {
    ++g_provider_calls;
    const ModResolution::Plugin* current = runtime_mods().current_plugin;
    g_owner_seen = current ? current->package + "/" + current->id : "";
    *out = kRequestedDisc;
    return 1;
}

// Runs during static initialisation, so the plugin is known before SetUp resolves a plan that
// names it.
const bool kRegistered = psx_mod_register_activation_plugin(
    kPlugin, [] { psx_mod_set_disc_request_provider(provider); });

class DiscRequest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        root_.package("p", std::string("[[plugin]]\nfeature = \"f\"\nid = \"") + kPlugin + "\"\n");
        root_.enable({{"p", "f"}});
        std::string error;
        ASSERT_TRUE(root_.initialize(&error)) << error;
        ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
        g_provider_calls = 0;
        g_owner_seen.clear();
        // The flag belongs to the process, so it is lowered here and again in TearDown.
        fntrace_restore_game_started(0);
    }
    void TearDown() override { fntrace_restore_game_started(0); }

    ModsRoot root_;
};

TEST_F(DiscRequest, AskedOnlyOnceTheGameRunsAndUnderItsPlugin) {
    mod_runtime_activate_plugins();
    ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    // Starts at -1 so that the 0 read back proves a refused request still writes its output.
    int disc = -1;
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "before the game starts";
    EXPECT_EQ(disc, 0);
    EXPECT_EQ(g_provider_calls, 0);

    fntrace_restore_game_started(1);
    EXPECT_EQ(mod_runtime_disc_request(&disc), 1);
    EXPECT_EQ(disc, kRequestedDisc);
    EXPECT_EQ(g_owner_seen, std::string("p/") + kPlugin);
    EXPECT_EQ(runtime_mods().current_plugin, nullptr) << "the context is put back after the call";
    EXPECT_EQ(mod_runtime_disc_request(nullptr), 1) << "the answer needs no place to go";
}

TEST_F(DiscRequest, RefusedOutsideActivationAndForgottenByTheNextCommit) {
    psx_mod_set_disc_request_provider(provider); // no plugin is activating
    fntrace_restore_game_started(1);
    int disc = -1;
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0);
    EXPECT_EQ(g_provider_calls, 0);

    mod_runtime_activate_plugins();
    // The same provider is accepted through the activation callback, so the refusal above came
    // from the timing of the call.
    ASSERT_EQ(mod_runtime_disc_request(&disc), 1);
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    // The game-started flag is still 1 here, so the refusal comes from the commit alone.
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "a new plan starts without the old provider";
    EXPECT_EQ(disc, 0);
}

} // namespace
