// The plugin registry's registration rules and lookups, and the plugin audit over manifest
// folders with its printed report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include "mods/mod_plugin_audit.h"
#include "mods/mod_plugin_registry.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;

namespace {

int g_activations = 0;
std::vector<std::string> g_resets;

void activation_a() {
    ++g_activations;
}
void activation_b() {
    g_activations += 100;
}
void reset_a() {
    g_resets.push_back("a");
}
void reset_b() {
    g_resets.push_back("b");
}
void entry(CPUState*, unsigned) {}
int filter(CPUState*, unsigned) {
    return 0;
}
void instruction(CPUState*, unsigned) {}
unsigned memory(const CPUState*, unsigned, unsigned, unsigned address) {
    return address;
}

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        g_activations = 0;
        g_resets.clear();
    }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};

} // namespace

TEST_F(RegistryTest, IdRuleAppliesToEveryRegistration) {
    const std::string ok96 = "a-b_c.d" + std::string(89, 'x');
    for (const std::string& bad : {std::string(97, 'a'), std::string(), std::string("Abc"),
                                   std::string(".a"), std::string("a.")}) {
        EXPECT_FALSE(mod_register_activation_plugin(bad, activation_a)) << bad;
        EXPECT_FALSE(mod_register_function_entry_plugin(bad, 0x80010000, entry)) << bad;
        EXPECT_FALSE(mod_register_function_override_marker(bad)) << bad;
    }
    EXPECT_TRUE(mod_register_activation_plugin("a", activation_a));
    EXPECT_TRUE(mod_register_activation_plugin(ok96, activation_a));
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, activation_a), 0);
}

TEST_F(RegistryTest, SingleSlotsKeepTheFirstCallback) {
    EXPECT_TRUE(mod_register_activation_plugin("p", activation_a));
    EXPECT_FALSE(mod_register_activation_plugin("p", activation_b));
    EXPECT_EQ(psx_mod_register_activation_plugin("p", activation_b), 0);
    EXPECT_FALSE(mod_register_vblank_plugin("p", nullptr));
    mod_invoke_activation_plugin("p");
    EXPECT_EQ(g_activations, 1);
    mod_invoke_vblank_plugin("p"); // no vblank callback: nothing happens
    mod_invoke_activation_plugin("unknown");
    EXPECT_EQ(g_activations, 1);
}

TEST_F(RegistryTest, FunctionHooksShareOneListPerId) {
    EXPECT_TRUE(mod_register_function_entry_plugin("p", 0x80010000, entry));
    EXPECT_FALSE(mod_register_function_filter_plugin("p", 0xA0010000, filter));
    EXPECT_TRUE(mod_register_function_filter_plugin("q", 0xA0010000, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("p", 0, entry));
    const auto hooks = mod_function_entry_hooks("q");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address, 0xA0010000u);
    EXPECT_EQ(hooks[0].entry, nullptr);
    EXPECT_NE(hooks[0].filter, nullptr);
}

TEST_F(RegistryTest, GuestFunctionsAreUniqueAcrossIds) {
    EXPECT_TRUE(mod_register_guest_function_plugin("p", 0x8F000000, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0xAF000000, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0x8EFFFFFC, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0x90000000, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0x8F000002, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0xCF000000, entry));
    ASSERT_EQ(mod_guest_functions("p").size(), 1u);
    EXPECT_EQ(mod_guest_functions("p")[0].address, 0x0F000000u);
}

TEST_F(RegistryTest, InstructionAndMemoryHooks) {
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0x80800000, 0, instruction));
    EXPECT_TRUE(mod_register_instruction_plugin("p", 0x807FFFFC, 0, instruction));
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0x007FFFFC, 0, instruction));
    EXPECT_FALSE(mod_register_instruction_plugin("q", 0x80010002, 0, instruction));

    const unsigned lw = 0x8C820000;    // LW
    const unsigned addiu = 0x24420001; // ADDIU
    EXPECT_FALSE(mod_register_memory_address_plugin("Bad Id", 0x80010000, addiu, memory));
    EXPECT_TRUE(mod_register_memory_address_plugin("p", 0x807FFFFC, lw, memory));
    EXPECT_FALSE(mod_register_memory_address_plugin("p", 0x807FFFFC, lw, memory));
    EXPECT_TRUE(mod_register_memory_address_plugin("p", 0x807FFFFC, lw + 1, memory));
    EXPECT_TRUE(mod_register_memory_address_plugin("q", 0x80010000, lw, memory));
    EXPECT_FALSE(mod_register_instruction_plugin("q", 0x80010000, lw, instruction));
    EXPECT_EQ(mod_instruction_hooks("p").size(), 3u);
    EXPECT_EQ(mod_instruction_hooks("p")[0].address, 0x007FFFFCu);
}

TEST_F(RegistryTest, OverrideMarkerAndListing) {
    EXPECT_TRUE(mod_register_function_override_marker("only-override"));
    EXPECT_FALSE(mod_register_function_override_marker("only-override"));
    EXPECT_TRUE(mod_register_session_reset_plugin("b", reset_b));
    EXPECT_TRUE(mod_register_session_reset_plugin("a", reset_a));
    EXPECT_TRUE(mod_plugin_registered("only-override"));
    EXPECT_FALSE(mod_plugin_registered("ghost"));
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"a", "b"}));
    mod_reset_plugin_sessions();
    EXPECT_EQ(g_resets, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryTest, SideTables) {
    const auto preparer = [](const ModPrepareContext&,
                             std::map<std::string, std::filesystem::path>&,
                             std::string&) { return true; };
    EXPECT_FALSE(mod_register_media_preparer("prep", nullptr, nullptr));
    EXPECT_TRUE(mod_register_media_preparer("prep", preparer, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("prep", preparer, preparer));
    ASSERT_NE(mod_media_preparer("prep"), nullptr);
    EXPECT_FALSE(static_cast<bool>(mod_media_preparer("prep")->secondary));

    const auto resolver = [](const ModPackage&, const ModSelection&,
                             const ModBuiltinResolverContext&, std::vector<ModResolution::Write>&,
                             std::vector<std::string>&) { return true; };
    EXPECT_TRUE(mod_register_builtin_resolver("r", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("r", resolver));
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_EQ(mod_builtin_resolver("r"), nullptr);
}

namespace {

std::string plugin_manifest(const std::string& id, const std::string& plugin) {
    return "format_version = 5\nid = \"" + id +
           "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nfeature = \"f\"\nid = \"" +
           plugin + "\"\n";
}

std::string printed(const std::vector<std::filesystem::path>& roots, int& code) {
    std::FILE* out = std::tmpfile();
    code = mod_print_plugin_audit(roots, out);
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    std::fclose(out);
    return text;
}

} // namespace

TEST_F(RegistryTest, AuditFindsUndeclaredPlugins) {
    fenwarp_test::TempDir dir;
    fenwarp_test::write_file(dir.path() / "a" / "deep" / "deeper" / "manifest.toml",
                             plugin_manifest("a", "shared"));
    fenwarp_test::write_file(dir.path() / "b" / "manifest.toml", plugin_manifest("b", "shared"));
    fenwarp_test::write_file(dir.path() / "c" / "Manifest.toml", plugin_manifest("c", "hidden"));
    fenwarp_test::write_file(dir.path() / "d" / "manifest.toml", "id = [");
    fenwarp_test::write_file(dir.path() / "file.txt", "x");
    EXPECT_TRUE(mod_register_vblank_plugin("shared", activation_a));
    EXPECT_TRUE(mod_register_vblank_plugin("hidden", activation_a));
    EXPECT_TRUE(mod_register_function_override_marker("marker-only"));

    const ModPluginAudit audit =
        mod_audit_registered_plugins({dir.path() / "file.txt", dir.path()});
    EXPECT_EQ(audit.manifests, 2u);
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"shared"}));
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"hidden"}));
    ASSERT_EQ(audit.errors.size(), 2u);
    EXPECT_EQ(audit.errors[0], (dir.path() / "file.txt").string() + ": not a directory");
    const std::string bad = (dir.path() / "d" / "manifest.toml").string();
    EXPECT_EQ(audit.errors[1].rfind(bad + ": " + bad + ": ", 0), 0u) << audit.errors[1];

    int code = 0;
    const std::string text = printed({dir.path() / "a", dir.path() / "b"}, code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text, "mod plugin audit: 2 manifest(s), 1 declared id(s), 2 registered id(s)\n"
                    "  UNDECLARED (can never run): hidden\n"
                    "mod plugin audit: FAIL\n");
    fenwarp_test::write_file(dir.path() / "b" / "more" / "manifest.toml",
                             plugin_manifest("e", "hidden"));
    EXPECT_EQ(printed({dir.path() / "b"}, code),
              "mod plugin audit: 2 manifest(s), 2 declared id(s), 2 registered id(s)\n"
              "mod plugin audit: PASS\n");
    EXPECT_EQ(code, 0);
}

TEST_F(RegistryTest, AuditWithoutRootsFails) {
    int code = 0;
    EXPECT_EQ(printed({}, code), "mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered "
                                 "id(s)\nmod plugin audit: FAIL\n");
    EXPECT_EQ(code, 1);
}

TEST(Modctl, AuditCommand) {
    const std::string modctl = MODCTL_PATH;
    fenwarp_test::TempDir dir;
    const auto out = dir.path() / "out.txt";
    fenwarp_test::write_file(dir.path() / "file", "x");
    int status = std::system((modctl + " audit > " + out.string()).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(fenwarp_test::read_file(out).find("mod plugin audit: FAIL\n"), std::string::npos);
    status = std::system(
        (modctl + " audit " + (dir.path() / "file").string() + " > " + out.string()).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(fenwarp_test::read_file(out).find(": not a directory"), std::string::npos);
}
