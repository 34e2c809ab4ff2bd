// The title netplay commit under a profile the tests register: the settings path (the hashed
// settings text, offers with and without assignments, the host's fingerprint), the loading path
// (with and without a match record, the host's loading plan), the renderer plugin, the refusals,
// and the hand-over from the package-negotiating commits.
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_checks.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_netplay_title.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The tests look only at which plugins a plan contains, so activation has nothing to do.
void nothing() {}

// Runs before a test starts. The chain stops at the first refusal and leaves the flag false, which
// SetUp turns into a failure.
const bool kPluginsRegistered = psx_mod_register_activation_plugin("test.sim", nothing) &&
                                psx_mod_register_activation_plugin("test.wide", nothing) &&
                                psx_mod_register_activation_plugin("test.loader", nothing) &&
                                psx_mod_register_activation_plugin("test.other", nothing);

// Options in manifest order speed, b, a.long, wide: the hashed text lists them by byte order.
const char kSettingsFeatures[] = R"(
[[feature]]
id = "main"
name = "Main"
[[feature]]
id = "other"
name = "Other"
[[option]]
feature = "main"
id = "speed"
label = "Speed"
type = "integer"
min = 1
max = 9
default = 2
[[option]]
feature = "main"
id = "b"
label = "B"
type = "boolean"
default = "false"
[[option]]
feature = "main"
id = "a.long"
label = "A"
type = "integer"
min = 0
max = 100
default = 0
[[option]]
feature = "main"
id = "wide"
label = "Wide"
type = "boolean"
default = "false"
)";

// Three features for three roles: resident is the one the loading profile names, extra is a player
// selection that must stay out of the session, and bad leads to the wrong plugin.
const char kLoadingFeatures[] = R"(
[[feature]]
id = "resident"
name = "Resident"
[[feature]]
id = "extra"
name = "Extra"
[[feature]]
id = "bad"
name = "Bad"
)";

// resident resolves to test.loader, the plugin loading_profile() declares. bad resolves to
// test.other, so a profile naming that feature has to be refused. extra has no plugin.
const char kLoadingPlugins[] = R"(
[[plugin]]
feature = "resident"
id = "test.loader"
[[plugin]]
feature = "bad"
id = "test.other"
)";

// Mask 7 allows aspects 0, 1 and 2, so a session starts at 4:3. The renderer plugin then joins
// through the option, when wide is "true", or through a wider aspect.
PSXModNetplayProfile settings_profile() {
    PSXModNetplayProfile p{};
    p.plugin_id = "test.sim";
    p.version = "title-1";
    p.aspect_mask = 7;
    p.renderer_plugin_id = "test.wide";
    p.settings_package_id = "game.settings";
    p.settings_feature_id = "main";
    p.settings_option_key = "wide";
    p.settings_option_value = "true";
    return p;
}

// Leaves the settings fields null, because a profile with both a settings and a loading side does
// not register. The feature can be changed to build a profile whose feature leads to another
// plugin.
PSXModNetplayProfile loading_profile(const char* feature = "resident") {
    PSXModNetplayProfile p{};
    p.plugin_id = "test.sim";
    p.version = "title-1";
    p.loading_package_id = "game.loading";
    p.loading_feature_id = feature;
    p.loading_plugin_id = "test.loader";
    return p;
}

// Neither settings nor loading: such a session has no content to hash and is named by its version
// text.
PSXModNetplayProfile bare_profile() {
    PSXModNetplayProfile p{};
    p.plugin_id = "test.sim";
    p.version = "title-1";
    return p;
}

// Lets a test spell out the exact text that should be hashed instead of a bare digest. The buffer
// holds 64 digits and the NUL of the last snprintf.
std::string sha256_hex(const std::string& text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char out[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return out;
}

// Keeps the plan's order, so comparisons with this list also check which plugin comes first.
std::vector<std::string> plugin_ids() {
    std::vector<std::string> ids;
    for (const ModResolution::Plugin& p : runtime_mods().resolution.plugins)
        ids.push_back(p.id);
    return ids;
}

// Sets up one mods root with a settings package, a loading package and an unrelated package x.
// Tests choose a profile with use(), write a match record with offer() and run commit(). The
// record and the registered profile are process state, so both are cleared after a test.
class TitleNetplay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kPluginsRegistered);
        root_.package("game.settings", "", kSettingsFeatures);
        root_.package("game.loading", kLoadingPlugins, kLoadingFeatures);
        root_.package("x", "");
        // These are the player's own selections. A title session must leave x/f and
        // game.loading/extra out of its plan and give them back afterwards. game.settings is not
        // enabled, as the profile alone brings it in.
        root_.enable({{"game.loading", "resident"}, {"game.loading", "extra"}, {"x", "f"}});
        std::string error;
        ASSERT_TRUE(root_.initialize(&error)) << error;
        clear_caps();
    }
    void TearDown() override {
        clear_caps();
        // The registered profile is a member of this fixture, so it has to be forgotten before the
        // fixture is destroyed; otherwise the registry would keep a dangling pointer.
        psx_mod_netplay_forget_profile_for_tests();
    }

    static void clear_caps() { std::memset(psx_lobby_match_caps(), 0, sizeof(PsxLobbyMatchCaps)); }

    // Registers `p` as the one title profile of the process.
    void use(const PSXModNetplayProfile& p) {
        // The copy goes into the member because registration stores an address, and a temporary
        // passed in would be gone after the call. The earlier profile is forgotten first, since a
        // second, different one is refused.
        profile_ = p;
        psx_mod_netplay_forget_profile_for_tests();
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile_), 1);
    }

    // A match record with at most one offer.
    static void offer(const std::string& fp, int count, const std::string& package = "",
                      const std::string& version = "", const std::string& features = "") {
        // Only slot 0 is filled and the count is written as given, so a test can announce 0, 2 or
        // -1 offers independently of the contents.
        PsxLobbyMatchCaps& caps = *psx_lobby_match_caps();
        clear_caps();
        caps.valid = 1;
        std::snprintf(caps.content_fingerprint, sizeof caps.content_fingerprint, "%s", fp.c_str());
        std::snprintf(caps.offers[0].package, kLobbyPackageBytes, "%s", package.c_str());
        std::snprintf(caps.offers[0].version, kLobbyVersionBytes, "%s", version.c_str());
        std::snprintf(caps.offers[0].features, kLobbyFeaturesBytes, "%s", features.c_str());
        caps.offer_count = count;
    }

    // Uses the declared package at its installed version, so that only the fingerprint or the
    // feature text can cause a refusal.
    static void settings_offer(const std::string& fp, const std::string& features) {
        offer(fp, 1, "game.settings", "1.0.0", features);
    }

    // Commits and returns what the commit printed; `ok` receives the result.
    static std::string commit(bool& ok, std::string& error) {
        CaptureStdout();
        ok = mod_runtime_commit_netplay({}, &error);
        return GetCapturedStdout();
    }

    // The three signs of a session without mods: no fingerprint, no plugins in the plan and a
    // profile that is not active. Used after refusals as well, so a failed commit may not leave
    // half a session behind.
    static void expect_vanilla(const std::string& context) {
        EXPECT_EQ(mod_runtime_fingerprint(), "") << context;
        EXPECT_TRUE(runtime_mods().resolution.plugins.empty()) << context;
        EXPECT_EQ(psx_mod_netplay_is_active(), 0) << context;
    }

    ModsRoot root_;
    // Registered by address in use(), so it must stay in place for as long as it is registered.
    PSXModNetplayProfile profile_{};
};

TEST_F(TitleNetplay, SettingsTextHashesEveryOptionInByteOrder) {
    use(settings_profile());
    std::string error;
    ModPackageManager& manager = runtime_mods().manager;
    // Only speed and a.long are changed. b and wide must still appear in the hashed text with
    // their defaults, or two machines with different defaults could agree by mistake.
    ASSERT_TRUE(manager.set_feature_option("game.settings", "main", "speed", "7", &error)) << error;
    ASSERT_TRUE(manager.set_feature_option("game.settings", "main", "a.long", "42", &error));

    // No offer: this machine's own values, the defaults of the options it did not change.
    ModResolution plan;
    std::string fp;
    // A null offer means that this machine's own option values are used.
    ASSERT_TRUE(prepare_profile_settings(profile_, nullptr, plan, fp, &error)) << error;
    // A tag, the package, its version and the feature, then one key=value line per option, each
    // closed by a newline. The manifest order speed, b, a.long, wide becomes a.long, b, speed,
    // wide.
    const std::string mine = "psx-trusted-settings-v1\ngame.settings\n1.0.0\nmain\n"
                             "a.long=42\nb=false\nspeed=7\nwide=false\n";
    EXPECT_EQ(fp, sha256_hex(mine));
    // Asserted first because operator[] below would insert an empty selection and hide a missing
    // one.
    ASSERT_EQ(plan.selections.count("game.settings"), 1u);
    const ModSelection& s = plan.selections["game.settings"];
    // The package itself stays disabled while its main feature is enabled. The feature carries
    // four values, the two changed here and the two defaults.
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.version, "1.0.0");
    ASSERT_EQ(s.features.count("main"), 1u);
    EXPECT_TRUE(s.features.at("main").enabled && s.features.at("main").enabled_set);
    EXPECT_EQ(s.features.at("main").values.size(), 4u);
    EXPECT_FALSE(manager.feature_enabled("game.settings", "main")) << "the player's own copy";

    // An offer starts from the defaults; without "=" it keeps them, with assignments it sets them.
    struct Case {
        const char* features;
        std::string text;
    };
    const std::string head = "psx-trusted-settings-v1\ngame.settings\n1.0.0\nmain\n";
    // The player's speed 7 and a.long 42 from above must not show up: the base is speed=2 and
    // a.long=0, so both sides start from the same values. "main=speed~3+b~true" then replaces two
    // of the four.
    for (const Case& c :
         {Case{"main", head + "a.long=0\nb=false\nspeed=2\nwide=false\n"},
          Case{"main=", head + "a.long=0\nb=false\nspeed=2\nwide=false\n"},
          Case{"main=speed~3+b~true", head + "a.long=0\nb=true\nspeed=3\nwide=false\n"}}) {
        // The fingerprint is left empty because this call computes it; comparing it with the
        // host's happens in the commit.
        settings_offer("", c.features);
        EXPECT_TRUE(mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), fp, &error))
            << c.features << ": " << error;
        EXPECT_EQ(fp, sha256_hex(c.text)) << c.features;
    }
}

TEST_F(TitleNetplay, SettingsCommitAgreesWithTheHost) {
    use(settings_profile());
    std::string error;
    bool ok = false;
    for (const char* features : {"main", "main=speed~4"}) {
        // Plays the host first: an offer without a fingerprint is used to compute one, and then
        // the same offer is sent with it. The features must be equal in both, or the commit would
        // refuse the difference.
        settings_offer("", features);
        std::string host;
        ASSERT_TRUE(
            mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), host, &error));
        settings_offer(host, features);
        const std::string out = commit(ok, error);
        ASSERT_TRUE(ok) << features << ": " << error;
        EXPECT_NE(out.find("fenwarp: title netplay profile title-1 (test.sim)\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("title netplay loading"), std::string::npos);
        EXPECT_EQ(psx_mod_netplay_is_active(), 1);
        EXPECT_EQ(mod_runtime_session_plan_fp(), "") << "settings sessions verify no package plan";
        char identity[kNetplayIdentityBytes];
        ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
        // A settings session is compared through its content identity, which covers the settings
        // hash. The plan fingerprint for packages stays empty.
        EXPECT_EQ(mod_runtime_fingerprint(), identity) << "named by the content identity";
        EXPECT_EQ(plugin_ids(), std::vector<std::string>{"test.sim"});
        // The simulation plugin is listed under the settings feature; in a profile without
        // settings its package is empty.
        EXPECT_EQ(runtime_mods().resolution.plugins[0].package, "game.settings");
        EXPECT_EQ(runtime_mods().resolution.plugins[0].feature, "main");
        EXPECT_TRUE(runtime_mods().plan_installed);
    }
    // The identity follows the settings: another offer names another content.
    const std::string with_four = mod_runtime_fingerprint();
    // Only speed changes, from the 4 of the last loop pass to 5, so a different fingerprint can
    // come only from the option value. This commit replaces the running session without ending it
    // first.
    settings_offer("", "main=speed~5");
    std::string host;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), host, &error));
    settings_offer(host, "main=speed~5");
    commit(ok, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_NE(mod_runtime_fingerprint(), with_four);

    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    EXPECT_EQ(mod_runtime_fingerprint(), "");
}

TEST_F(TitleNetplay, RendererJoinsWhenChosenOrWide) {
    use(settings_profile());
    std::string error;
    bool ok = false;
    // No match record exists in this test, so the commit takes the options from the player's
    // manager; that is why changing them there has an effect.
    commit(ok, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(plugin_ids(), std::vector<std::string>{"test.sim"}) << "4:3, option off";

    // wide is set to the value the profile names, which is enough for the renderer even at aspect
    // 0.
    ASSERT_TRUE(
        runtime_mods().manager.set_feature_option("game.settings", "main", "wide", "true", &error));
    commit(ok, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(plugin_ids(), (std::vector<std::string>{"test.sim", "test.wide"}));
    EXPECT_EQ(runtime_mods().resolution.plugins[1].package, "");

    // The option is turned off again so that the loop tests the aspect alone.
    ASSERT_TRUE(runtime_mods().manager.set_feature_option("game.settings", "main", "wide", "false",
                                                          &error));
    for (int aspect : {1, 2}) {
        ASSERT_EQ(psx_mod_netplay_set_aspect(aspect), 1);
        commit(ok, error);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(plugin_ids(), (std::vector<std::string>{"test.sim", "test.wide"}))
            << "aspect " << aspect << " with the option off";
    }

    PSXModNetplayProfile missing = settings_profile();
    // The id still registers with the profile; whether such a plugin exists is checked at commit,
    // and only when the renderer is wanted. Hence the aspect 1 below, with the option off.
    missing.renderer_plugin_id = "test.no-renderer";
    use(missing);
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    commit(ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Title netplay renderer plugin is not registered");
    expect_vanilla("renderer missing");
}

TEST_F(TitleNetplay, BareProfileIsNamedByItsVersion) {
    use(bare_profile());
    // Starts with a text to show that a successful commit clears it.
    std::string error = "old";
    bool ok = false;
    const std::string out = commit(ok, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(out, "fenwarp: mods cleared for netplay (vanilla session)\n"
                   "fenwarp: title netplay profile title-1 (test.sim)\n");
    EXPECT_EQ(mod_runtime_fingerprint(), "title-1");
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    ASSERT_EQ(plugin_ids(), std::vector<std::string>{"test.sim"});
    EXPECT_EQ(runtime_mods().resolution.plugins[0].package, "");

    // A valid record with no offers asks for nothing and is accepted. The next one names the
    // installed x/f and is refused, because this profile declares no package of its own.
    offer("", 0);
    commit(ok, error);
    EXPECT_TRUE(ok) << "an empty offer is no package plan: " << error;
    offer(std::string(64, '0'), 1, "x", "1.0.0", "f");
    commit(ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Title netplay profile does not accept package mod plans");
    expect_vanilla("bare profile with an offer");
}

TEST_F(TitleNetplay, RefusalsLeaveAVanillaSession) {
    // setup runs after the profile is registered and the match record is cleared, so it can write
    // its own record or change the player's selections.
    struct Case {
        const char* name;
        PSXModNetplayProfile profile;
        std::function<void()> setup;
        const char* error;
    };
    PSXModNetplayProfile no_sim = bare_profile();
    no_sim.plugin_id = "test.no-sim";
    PSXModNetplayProfile absent = settings_profile();
    absent.settings_package_id = "game.absent";
    PSXModNetplayProfile bad_loading = loading_profile("bad");
    const std::string zeros(64, '0');
    // The settings rows each change one thing about an acceptable offer: count, package, version,
    // feature, option text or fingerprint. speed~10 fails as it is above the maximum 9. The
    // loading rows do the same for a loading offer. The last row uses no offer at all: the player
    // turns on the feature the profile names, and its plugin is not the declared one. It stands
    // last because that selection stays on.
    const Case cases[] = {
        {"simulation plugin missing", no_sim, [] {},
         "Title netplay simulation plugin is not registered"},
        {"settings package absent", absent, [] {},
         "Title netplay settings feature is not installed"},
        {"two packages offered", settings_profile(),
         [] {
             settings_offer("", "main");
             psx_lobby_match_caps()->offer_count = 2;
         },
         "Title netplay profile accepts only its declared settings package"},
        {"negative offer count", settings_profile(), [] { offer("", -1); },
         "Title netplay profile accepts only its declared settings package"},
        {"another package", settings_profile(), [] { offer("", 1, "x", "1.0.0", "f"); },
         "Title netplay profile accepts only its declared settings package"},
        {"another version", settings_profile(),
         [] { offer("", 1, "game.settings", "2.0.0", "main"); },
         "Title netplay profile accepts only its declared settings package"},
        {"another feature", settings_profile(), [] { settings_offer("", "other"); },
         "Title netplay profile accepts only its declared settings feature"},
        {"two feature tokens", settings_profile(), [] { settings_offer("", "main,other"); },
         "Title netplay profile accepts only its declared settings feature"},
        {"refused option value", settings_profile(), [] { settings_offer("", "main=speed~10"); },
         "invalid feature option value"},
        {"assignment without ~", settings_profile(), [] { settings_offer("", "main=speed"); },
         "game.settings/main: malformed option in netplay mod plan"},
        {"host fingerprint differs", settings_profile(), [zeros] { settings_offer(zeros, "main"); },
         "Title netplay settings fingerprint does not match the host offer"},
        {"loading offer of two", loading_profile(), [] { offer("", 2); },
         "Unsupported mod in the title netplay loading plan"},
        {"loading offer of another package", loading_profile(),
         [] { offer("", 1, "x", "1.0.0", "f"); },
         "Unsupported mod in the title netplay loading plan"},
        {"loading offer with assignments", loading_profile(),
         [] { offer("", 1, "game.loading", "1.0.0", "resident=a~1"); },
         "Unsupported mod in the title netplay loading plan"},
        {"loading version absent", loading_profile(),
         [] { offer("", 1, "game.loading", "9.9.9", "resident"); },
         "package version is not installed"},
        {"loading plan of the host differs", loading_profile(),
         [zeros] { offer(zeros, 1, "game.loading", "1.0.0", "resident"); },
         "Title loading option differs from the host's verified plan"},
        {"loading feature resolves to another plugin", bad_loading,
         [] {
             std::string e;
             runtime_mods().manager.set_feature_enabled("game.loading", "bad", true, &e);
         },
         "Title loading option must resolve to its native plugin"},
    };
    for (const Case& c : cases) {
        // A new registration for each row, then an empty record, then the row's own setup;
        // clearing later would erase the offer.
        use(c.profile);
        clear_caps();
        c.setup();
        std::string error;
        // Starts as true so that the refusal has to come from the commit.
        bool ok = true;
        commit(ok, error);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        expect_vanilla(c.name);
        EXPECT_TRUE(runtime_mods().manager.feature_enabled("x", "f"))
            << c.name << ": the player's selections stay";
    }
}

TEST_F(TitleNetplay, SettingsNeedAnInitialisedCatalogAndAnOffer) {
    use(settings_profile());
    // A failed call must empty this text, so that a caller cannot take an earlier fingerprint for
    // a valid one.
    std::string fp = "stale";
    std::string error;
    clear_caps();
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), fp, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
    EXPECT_EQ(fp, "");
    // A valid record with no offers is treated like an absent record.
    offer("", 0);
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), fp, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");

    // A mods root whose state file cannot be read leaves the runtime uninitialised.
    fenwarp_test::write_file(root_.root() / "state.toml", "format_version = [\n");
    // The array in the state file is never closed, so parsing fails and initialize returns false.
    EXPECT_FALSE(root_.initialize(&error));
    settings_offer("", "main");
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(*psx_lobby_match_caps(), fp, &error));
    EXPECT_EQ(error, "Title netplay settings catalog is not initialized");
    bool ok = true;
    // test.sim is registered in the process, but the commit still stops at the simulation plugin
    // check when the runtime is not initialised.
    commit(ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
}

TEST_F(TitleNetplay, LoadingFollowsTheHostOrThePlayer) {
    use(loading_profile());
    std::string error;
    // The host publishes its portable fingerprint, which resolves the loading selection.
    const std::string host = mod_runtime_plan_fingerprint_portable({}, &error);
    ASSERT_EQ(host.size(), 64u) << error;
    const RuntimeMods& rt = runtime_mods();
    // The full resolution includes the player's x/f and game.loading/extra. The portable
    // fingerprint covers only the title's loading selection, so the two must differ.
    EXPECT_NE(
        host,
        rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false).fingerprint)
        << "x/f and game.loading/extra do not name the title's content";

    // player_on is the player's own choice, caps writes the match record and loading_on is what
    // the session should do.
    struct Case {
        const char* name;
        bool player_on;
        std::function<void()> caps;
        bool loading_on;
    };
    // Without a match record the player decides. With one the host decides, in both directions: an
    // empty offer turns loading off for a player who has it on, and an offered feature turns it on
    // for a player who has it off.
    const Case cases[] = {
        {"no match record, player on", true, [] {}, true},
        {"no match record, player off", false, [] {}, false},
        {"host offers nothing", true, [] { offer("", 0); }, false},
        {"host offers the loading feature", false,
         [host] { offer(host, 1, "game.loading", "1.0.0", "resident"); }, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("game.loading", "resident",
                                                               c.player_on, &error));
        // Clears the record of the previous row before this row writes its own; the first two rows
        // write none and rely on that.
        clear_caps();
        c.caps();
        bool ok = false;
        const std::string out = commit(ok, error);
        ASSERT_TRUE(ok) << c.name << ": " << error;
        EXPECT_NE(out.find(std::string("fenwarp: title netplay loading = ") +
                           (c.loading_on ? "resident assets" : "original disc loader") + "\n"),
                  std::string::npos)
            << c.name << ": " << out;
        EXPECT_EQ(psx_mod_netplay_loading(), c.loading_on ? 1 : 0) << c.name;
        // The loader comes before the simulation plugin, and the comparison below checks that
        // order.
        const std::vector<std::string> loaded = {"test.loader", "test.sim"};
        const std::vector<std::string> plain = {"test.sim"};
        EXPECT_EQ(plugin_ids(), c.loading_on ? loaded : plain) << c.name;
        // A plan fingerprint is published with loading off as well, so that choice can be compared
        // between machines too. With loading on it must equal the one the host computed.
        EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u) << c.name;
        if (c.loading_on) {
            EXPECT_EQ(mod_runtime_session_plan_fp(), host) << c.name;
        }
        char identity[kNetplayIdentityBytes];
        ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
        EXPECT_EQ(mod_runtime_fingerprint(), identity) << c.name;
        // The session runs the loading selection; the player's own comes back afterwards.
        EXPECT_FALSE(runtime_mods().manager.feature_enabled("x", "f")) << c.name;
        EXPECT_FALSE(runtime_mods().manager.feature_enabled("game.loading", "extra")) << c.name;
        // Has to run before the session ends, because ending it empties the published fingerprint.
        EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error)) << c.name << ": " << error;
        mod_runtime_end_netplay();
        EXPECT_TRUE(runtime_mods().manager.feature_enabled("x", "f")) << c.name;
        // The player's own choice returns even where the host's offer had overruled it.
        EXPECT_EQ(runtime_mods().manager.feature_enabled("game.loading", "resident"), c.player_on)
            << c.name;
        EXPECT_EQ(mod_runtime_session_plan_fp(), "") << c.name;
    }
}

TEST_F(TitleNetplay, PackageCommitsHandOverToTheProfile) {
    use(bare_profile());
    // The three package commits share one signature, so a plain function pointer is enough to run
    // them through the same checks.
    struct Case {
        const char* name;
        bool (*commit)(const std::filesystem::path&, std::string*);
    };
    for (const Case& c : {Case{"negotiated", mod_runtime_commit_for_netplay},
                          Case{"direct", mod_runtime_commit_for_direct_netplay},
                          Case{"own view", mod_runtime_commit_netplay_view}}) {
        std::string error;
        CaptureStdout();
        EXPECT_TRUE(c.commit({}, &error)) << c.name << ": " << error;
        EXPECT_NE(GetCapturedStdout().find("fenwarp: title netplay profile title-1 (test.sim)\n"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(mod_runtime_fingerprint(), "title-1") << c.name;
        // Also for the own-view commit: once the profile takes over, the session is not a view
        // session.
        EXPECT_FALSE(mod_runtime_netplay_view_active()) << c.name;
        // Ends the session so that the next commit starts from the player's selections.
        mod_runtime_end_netplay();
    }
}

TEST_F(TitleNetplay, WithoutAProfileTheSessionIsVanilla) {
    // Without a registered profile the title commit only clears the mods: it succeeds, prints the
    // vanilla line alone and empties the old error text.
    psx_mod_netplay_forget_profile_for_tests();
    std::string error = "old";
    bool ok = false;
    EXPECT_EQ(commit(ok, error), "fenwarp: mods cleared for netplay (vanilla session)\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, "");
    expect_vanilla("no profile");
}

} // namespace
