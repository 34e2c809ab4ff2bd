// Netplay content plans: vanilla, negotiated from the host's offer (with a malformed record
// refused before anything changes), direct with the portable fingerprint, and own-view.
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs during static initialisation, before a test starts, so the manifest of package v can name
// test.view. SetUp checks the result.
const bool kViewRegistered = psx_mod_register_activation_plugin("test.view", [] {});

struct Offer {
    const char* package;
    const char* version;
    const char* features;
};

// Gives each test a fresh mods root in which v/hud is enabled and x/f is installed but off. An
// offer of x/f therefore has to change the selections, and v/hud shows whether they were restored.
class Netplay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kViewRegistered);
        root_.package("x", "");
        root_.package(
            "v", "[[plugin]]\nfeature = \"hud\"\nid = \"test.view\"\nnetplay = \"local_view\"\n",
            "[[feature]]\nid = \"hud\"\nname = \"HUD\"\n");
        root_.enable({{"v", "hud"}});
        std::string error;
        ASSERT_TRUE(root_.initialize(&error)) << error;
        // The match record is shared by the whole process, so it is zeroed before and after a test
        // to keep one test's offer out of the next.
        std::memset(psx_lobby_match_caps(), 0, sizeof(PsxLobbyMatchCaps));
    }
    void TearDown() override { std::memset(psx_lobby_match_caps(), 0, sizeof(PsxLobbyMatchCaps)); }

    // Writes a match record as if the host had sent it. A count of 0 or more replaces the real
    // number of offers, so a record can announce 13 while holding none. The caller must not pass
    // more offers than the record has slots, as the loop does not check.
    void offer(bool valid, const std::string& fp, std::vector<Offer> offers, int count = -1) {
        PsxLobbyMatchCaps& caps = *psx_lobby_match_caps();
        std::memset(&caps, 0, sizeof caps);
        caps.valid = valid ? 1 : 0;
        std::snprintf(caps.content_fingerprint, sizeof caps.content_fingerprint, "%s", fp.c_str());
        for (size_t i = 0; i < offers.size(); ++i) {
            std::snprintf(caps.offers[i].package, kLobbyPackageBytes, "%s", offers[i].package);
            std::snprintf(caps.offers[i].version, kLobbyVersionBytes, "%s", offers[i].version);
            std::snprintf(caps.offers[i].features, kLobbyFeaturesBytes, "%s", offers[i].features);
        }
        caps.offer_count = count >= 0 ? count : static_cast<int>(offers.size());
    }

    // The plan fingerprint with only x/f enabled.
    std::string only_x_fingerprint() {
        const RuntimeMods& rt = runtime_mods();
        // Changes and resolves a copy, so the live selections stay as they are. The game id and
        // digests are the runtime's own, which makes the result comparable with a commit's
        // fingerprint.
        ModPackageManager copy = rt.manager;
        std::string error;
        EXPECT_TRUE(copy.set_feature_enabled("v", "hud", false, &error)) << error;
        EXPECT_TRUE(copy.set_feature_enabled("x", "f", true, &error)) << error;
        return copy.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false).fingerprint;
    }

    std::string state() const { return fenwarp_test::read_file(root_.root() / "state.toml"); }

    ModsRoot root_;
};

TEST_F(Netplay, ClearDropsThePlan) {
    std::string error = "x";
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    CaptureStdout();
    // Starts from a committed plan, so the empty fingerprint below shows that clearing removed
    // something.
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(mod_runtime_fingerprint(), "");
}

TEST_F(Netplay, RefusedOffersChangeNothing) {
    const std::string zeros(64, '0');
    struct Case {
        const char* name;
        bool valid;
        std::string fp;
        std::vector<Offer> offers;
        int count;
        const char* error;
    };
    // The last row also shows the order of the checks: its fingerprint is empty too, yet the count
    // of 13 is what gets reported. The rows with a fingerprint of zeros pass the first check and
    // fail on the package or feature.
    const Case cases[] = {
        {"no fingerprint",
         true,
         "",
         {{"x", "1.0.0", "f"}},
         -1,
         "Netplay mod plan is missing its fingerprint."},
        {"absent package", true, zeros, {{"y", "", "f"}}, -1, "y is not installed"},
        {"unknown feature", true, zeros, {{"x", "1.0.0", "g"}}, -1, "x: unknown netplay feature g"},
        {"too many offers", true, "", {}, 13, "Netplay mod plan is malformed."},
    };
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    // The state file and the fingerprint of the committed plan are the baseline; a refusal that
    // had already written or switched something would differ from them.
    const std::string before = state();
    const std::string committed = mod_runtime_fingerprint();
    for (const Case& c : cases) {
        offer(c.valid, c.fp, c.offers, c.count);
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(state(), before) << c.name;
        EXPECT_EQ(mod_runtime_fingerprint(), committed) << c.name;
        EXPECT_TRUE(runtime_mods().manager.feature_enabled("v", "hud")) << c.name;
    }
    // A text field without its NUL inside the array is refused the same way.
    offer(true, zeros, {{"x", "1.0.0", "f"}});
    // offer() ends its texts with a NUL, so the field is overwritten afterwards. With the array
    // full of 'f', reading it as a C string would run past its end.
    std::memset(psx_lobby_match_caps()->offers[0].features, 'f', kLobbyFeaturesBytes);
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ(error, "Netplay mod plan is malformed.");
}

TEST_F(Netplay, NegotiatedPlanMustMatchTheHost) {
    const std::string expected = only_x_fingerprint();
    std::string error;
    // x/f is installed and resolves, so only the comparison with the host's fingerprint can fail.
    // The message quotes the first 16 digits of both sides.
    offer(true, std::string(64, '0'), {{"x", "1.0.0", "f"}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host "
                     "0000000000000000, here " +
                         expected.substr(0, 16) + ")");
    EXPECT_TRUE(runtime_mods().manager.feature_enabled("v", "hud")) << "selections restored";
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    // The same offer with the fingerprint this machine computes is accepted, and the session then
    // runs x/f without v/hud until mod_runtime_end_netplay.
    offer(true, expected, {{"x", "1.0.0", "f"}});
    EXPECT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), expected);
    EXPECT_EQ(mod_runtime_fingerprint(), expected);
    mod_runtime_end_netplay();
    EXPECT_TRUE(runtime_mods().manager.feature_enabled("v", "hud")) << "offline selections back";
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

TEST_F(Netplay, DirectSessionPublishesItsPortableFingerprint) {
    std::string error;
    // No match record is set here: the plan comes from the player's own selections, and its
    // 64-digit fingerprint is published for the other side to compare.
    EXPECT_TRUE(mod_runtime_commit_for_direct_netplay({}, &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_fingerprint());
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);

    // Package p declares a resource with a default file but neither size nor hash, so the other
    // machine's copy could not be compared. The second initialize is needed for the runtime to see
    // the new package.
    fenwarp_test::write_file(root_.package_dir("p") / "r.bin", "resource");
    root_.package(
        "p", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"r.bin\"\n");
    root_.enable({{"p", "f"}});
    ASSERT_TRUE(root_.initialize(&error)) << error;
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay({}, &error));
    EXPECT_EQ(error, "p/f: netplay requires a verified size and SHA-256 for resource r");
}

TEST_F(Netplay, OwnViewKeepsOnlyRoleFeatures) {
    std::string error;
    CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_netplay_view({}, &error));
    EXPECT_NE(
        GetCapturedStdout().find("fenwarp: netplay keeps v/hud for this player's own view only\n"),
        std::string::npos);
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
}

TEST(NetplayFeatures, TokensAndOwnViewKeys) {
    struct Case {
        const char* features;
        const char* feature;
        bool wanted;
    };
    // A comma separates features, '=' starts a feature's options, '+' separates assignments and
    // '~' splits key from value. So x in "a,b=x~1" is an option key and not a wanted feature,
    // while an empty list wants the feature asked for.
    for (const Case c : {Case{"a,b=x~1+y~2", "b", true}, Case{"a,b=x~1", "x", false},
                         Case{"", "a", true}, Case{"a=", "a", true}})
        EXPECT_EQ(feat_csv_wants(c.features, c.feature), c.wanted)
            << c.features << " " << c.feature;
    std::string head;
    std::string tail;
    // Splits at the first '=' only; a later one stays in the tail as part of the option value.
    feat_token_split("f=o~1=2", head, tail);
    EXPECT_EQ(head, "f");
    EXPECT_EQ(tail, "o~1=2");

    // Only r/view qualifies. p/view is dropped for its write, p/mixed because plugin c lacks the
    // flag that b has, and q/view has other flags and a derived disc in its package.
    ModResolution plan;
    plan.plugins = {{"a", "p", "view", true},
                    {"b", "p", "mixed", true},
                    {"c", "p", "mixed"},
                    {"d", "q", "view", false, true},
                    {"e", "r", "view", true}};
    ModResolution::Write w;
    w.package = "p";
    w.feature = "view";
    plan.writes.push_back(w);
    plan.derived_discs.push_back({});
    plan.derived_discs.back().package = "q";
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), std::vector<std::string>{"r/view"});
}

TEST(NetplayFeatures, OptionListsApplyTheFirstTokenWithOptions) {
    ModsRoot root("netplay-features");
    root.package("n",
                 "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"S\"\n"
                 "type = \"integer\"\nmin = 1\nmax = 4\ndefault = 1\n",
                 "[[feature]]\nid = \"hud\"\nname = \"H\"\n");
    ASSERT_TRUE(root.initialize());
    // A bare hud token is passed over in favour of a later one with options, but the first token
    // with options wins: scale~2 then scale~3 gives 2. A trailing '+' is harmless. Value 9 exceeds
    // the maximum of 4, and the refusal leaves the default 1.
    const struct {
        const char* list;
        bool applied;
        const char* scale;
        const char* error;
    } cases[] = {
        {"", true, "1", ""},
        {"hud", true, "1", ""},
        {"hud=scale~2+", true, "2", ""},
        {"hud,hud=scale~2", true, "2", ""},
        {"hud=scale~2,hud=scale~3", true, "2", ""},
        {"hud=scale2", false, "1", "n/hud: malformed option in netplay mod plan"},
        {"hud=~2", false, "1", "n/hud: malformed option in netplay mod plan"},
        {"hud=scale~9", false, "1", "invalid feature option value"},
    };
    for (const auto& c : cases) {
        // A fresh copy per row, as an applied scale would otherwise carry over into the next row.
        ModPackageManager copy = runtime_mods().manager;
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(copy, "n", "hud", c.list, &error), c.applied) << c.list;
        EXPECT_EQ(copy.feature_option_value("n", "hud", "scale"), c.scale) << c.list;
        EXPECT_EQ(error, c.error) << c.list;
        // The same list again without an error text: the result must not depend on the caller
        // asking for the message.
        EXPECT_EQ(feat_csv_apply_options(copy, "n", "hud", c.list, nullptr), c.applied) << c.list;
    }
}

} // namespace
