// The title netplay profile: the answers without one, the registration rules, the aspect, the
// options identity, the session id and the content identity. A profile stays registered for the
// process, so the cases after registration live in one test.
#include "mods/api/mod_netplay_profile.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fills the settings side and leaves the loading fields null. The version text has to outlive the
// profile, as only its pointer is stored.
PSXModNetplayProfile profile(const char* version = "1.0") {
    PSXModNetplayProfile p{};
    p.plugin_id = "game.sim";
    p.version = version;
    p.aspect_mask = 6;
    p.renderer_plugin_id = "game.wide";
    p.settings_package_id = "game.settings";
    p.settings_feature_id = "main";
    return p;
}

TEST(NetplayProfile, RulesAndAnswers) {
    char out[kNetplayIdentityBytes];
    const std::string upper(64, 'A');
    // The profile is process state, so these answers can be checked only while none is registered:
    // the content identity is then the base in lower case, and a null base gives an empty text
    // with success.
    if (psx_mod_netplay_profile() == nullptr) {
        EXPECT_EQ(psx_mod_netplay_session_id(1234), 1234u);
        ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
        EXPECT_EQ(std::string(out), std::string(64, 'a'));
        EXPECT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
        EXPECT_EQ(std::string(out), "");
        EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'b').c_str()), 0);
        psx_mod_netplay_set_active(1);
        EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "no profile, never active";
    }
    struct Case {
        const char* name;
        PSXModNetplayProfile p;
    };
    PSXModNetplayProfile long_version = profile();
    // One character past the limit: 64 is refused here, while the 63-character version below
    // registers.
    const std::string v64(64, 'v');
    long_version.version = v64.c_str();
    PSXModNetplayProfile half_settings = profile();
    half_settings.settings_feature_id = nullptr;
    // Keeps the settings ids from profile(), so both a settings and a loading side are present,
    // which registration refuses.
    PSXModNetplayProfile loading_with_settings = profile();
    loading_with_settings.loading_package_id = "game.load";
    loading_with_settings.loading_feature_id = "f";
    loading_with_settings.loading_plugin_id = "game.loader";
    PSXModNetplayProfile wide_mask = profile();
    wide_mask.aspect_mask = 8;
    for (const Case& c :
         {Case{"64-character version", long_version},
          Case{"settings feature missing", half_settings},
          Case{"loading with settings", loading_with_settings}, Case{"mask above 7", wide_mask}})
        EXPECT_EQ(psx_mod_register_netplay_profile(&c.p), 0) << c.name;

    // Static because registration keeps the address, as the comparison with &registered shows, and
    // the profile stays registered after this test returns.
    static const std::string v63(63, 'v');
    static PSXModNetplayProfile registered = profile(v63.c_str());
    static PSXModNetplayProfile other = profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&registered), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&registered), 1) << "the same profile again";
    EXPECT_EQ(psx_mod_register_netplay_profile(&other), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &registered);
    // Mask 6 is binary 110: bits 1 and 2 are allowed and bit 0 is not. The lowest allowed aspect
    // is the start, and aspect 0 is refused below.
    EXPECT_EQ(psx_mod_netplay_aspect(), 1) << "mask 6 starts at 16:9";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "registered but not active";
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    psx_mod_netplay_set_active(0);

    const std::string id = "ABCDEF" + std::string(58, '0');
    EXPECT_EQ(psx_mod_netplay_set_options_identity(id.c_str()), 1);
    // Neither refusal, one digit short or one non-hex character, may replace the stored identity:
    // the hash below still contains the first one, in lower case.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, '0').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(("g" + std::string(63, '0')).c_str()), 0);

    // The identity hashed by hand: tag, base, ids, six bytes, renderer, settings texts.
    std::string text("psx-trusted-netplay-profile-v1", 31);
    // Copies the terminating NUL too, so neighbouring texts cannot run together. The tag above
    // gets the same by its length: 30 characters and the NUL make 31.
    const auto add = [&](const std::string& t) { text.append(t.c_str(), t.size() + 1); };
    add(std::string(64, 'a'));
    add("game.sim");
    add(v63);
    // The explicit length is needed because the bytes contain NULs. The first two match the mask 6
    // and the aspect 2 selected above.
    text += std::string("\x06\x02\x00\x00\x00\x00", 6);
    add("game.wide");
    for (const std::string& t :
         {std::string("game.settings"), std::string("main"), "abcdef" + std::string(58, '0'),
          std::string("game.wide"), std::string(), std::string()})
        add(t);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char expected[65];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
    // index 64, hence 65 bytes.
    for (int i = 0; i < 32; ++i)
        std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(psx_mod_netplay_content_identity("xyz", out), 0);
    EXPECT_NE(psx_mod_netplay_session_id(0), 0u);
}

} // namespace

namespace {

// The save-state, rollback and renderer answers: neutral without a profile, and the profile's
// flags count only where they apply.
TEST(NetplayProfileAnswers, WithoutAndWithAProfile) {
    // The other test leaves its profile registered, and a second, different one would be refused.
    psx_mod_netplay_forget_profile_for_tests();
    EXPECT_EQ(psx_mod_netplay_session_id(7), 7u);
    EXPECT_STREQ(psx_mod_netplay_version("x"), "x");
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);

    static PSXModNetplayProfile p{};
    p.plugin_id = "game.sim";
    p.version = "2";
    p.rollback = 1;
    p.savestates = 0;
    p.requires_texture_banks = 1;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "registered but not active";
    // The texture bank requirement counts from registration on, whereas the savestates flag waits
    // until the session is active.
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_forget_profile_for_tests();
}

} // namespace
