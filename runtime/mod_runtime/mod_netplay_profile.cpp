/*
 * Holds the one netplay profile a game plugin may register and answers questions about it.
 * Registration checks the profile and picks a starting aspect; later calls set the aspect, the
 * loading flag, the active flag and the options identity, all kept in one global state beside the
 * profile pointer. The session id and the content identity are hashed from that state, so it has
 * to be settled before either is computed. Without a profile, the session id is the seed itself
 * and the content identity is the base text folded to lower case.
 */
#include "mods/api/mod_netplay_profile.h"

#include "util/psx_hash.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr size_t kVersionLimit = 64;
// The mask has one bit per aspect index: 1 | 2 | 4 = 7 covers the indexes 0 to 2 that kAspects
// allows.
constexpr uint32_t kAspectMaskLimit = 7;
constexpr int kAspects = 3;
constexpr int kOpenGlRenderer = 1;
constexpr uint32_t kFnvBasis = 0x811C9DC5;
constexpr uint32_t kFnvPrime = 0x01000193;
constexpr size_t kIdentityDigits = 64;
// Fed first into the content identity; every peer uses the same 30 characters.
constexpr char kIdentityTag[] = "psx-trusted-netplay-profile-v1";
// The 31st byte is the terminator, which is hashed along with the characters.
static_assert(sizeof kIdentityTag == 31);

// The netplay profile in force, whether it is active or loading, and the options it was made for.
struct ModNetplayProfileState {
    // Borrowed, not copied, so the registered object must outlive its registration. It is not null
    // while `active` is true, which lets the getters that test `active` dereference it without
    // another check.
    const PSXModNetplayProfile* profile = nullptr;
    int aspect = 0;
    bool active = false;
    bool loading = false;
    std::string options_identity;
};
ModNetplayProfileState g_mod_netplay_profile{};

bool given(const char* text) {
    return text != nullptr;
}

bool filled(const char* text) {
    return text != nullptr && text[0] != '\0';
}

bool equal(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Optional ids must be null when unused; an empty string is refused. The settings package and
// feature come as a pair, as do the option key and value, and an option also needs a renderer
// plugin and a settings package. The three loading ids come together and exclude the settings
// pair, so a profile follows at most one of the two paths.
bool valid(const PSXModNetplayProfile& p) {
    if (!filled(p.plugin_id) || !filled(p.version) || std::strlen(p.version) >= kVersionLimit ||
        p.aspect_mask > kAspectMaskLimit)
        return false;
    if (given(p.renderer_plugin_id) && !filled(p.renderer_plugin_id)) return false;
    if (given(p.settings_package_id) != given(p.settings_feature_id)) return false;
    if (given(p.settings_package_id) &&
        (!filled(p.settings_package_id) || !filled(p.settings_feature_id)))
        return false;
    if (given(p.settings_option_key) != given(p.settings_option_value)) return false;
    if (given(p.settings_option_key) &&
        (!filled(p.settings_option_key) || !filled(p.settings_option_value) ||
         !given(p.renderer_plugin_id) || !given(p.settings_package_id)))
        return false;
    if (given(p.loading_package_id))
        return filled(p.loading_package_id) && filled(p.loading_feature_id) &&
               filled(p.loading_plugin_id) && !given(p.settings_package_id);
    return !given(p.loading_feature_id) && !given(p.loading_plugin_id);
}

// 64 hex digits folded to lower case, or false.
bool fold_hex(const char* text, std::string& out) {
    out.clear();
    if (std::strlen(text) != kIdentityDigits) return false;
    for (const char* p = text; *p; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return true;
}

// Hashes the terminator too, so neighbouring fields cannot run together: "ab", "c" and "a", "bc"
// give different bytes. Null is hashed like an empty string, as one zero byte.
void feed(PsxSha256Ctx& ctx, const char* text) {
    const char* t = text ? text : "";
    psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

} // namespace

// Registering the same pointer again succeeds and leaves the chosen aspect alone; a different
// profile is refused while one is held.
int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile) {
    if (profile == nullptr || !valid(*profile)) return 0;
    if (g_mod_netplay_profile.profile != nullptr)
        return g_mod_netplay_profile.profile == profile ? 1 : 0;
    g_mod_netplay_profile.profile = profile;
    const uint32_t mask = profile->aspect_mask;
    // Starts with the lowest permitted aspect, or 0 when the mask is empty. Mask 6 has bit 0 clear
    // and bit 1 set, so it gives 1; mask 4 gives 2.
    g_mod_netplay_profile.aspect = (mask == 0 || (mask & 1)) ? 0 : (mask & 2) ? 1 : 2;
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile() {
    return g_mod_netplay_profile.profile;
}

void psx_mod_netplay_forget_profile_for_tests() {
    g_mod_netplay_profile.profile = nullptr;
    g_mod_netplay_profile.aspect = 0;
    g_mod_netplay_profile.active = false;
    g_mod_netplay_profile.loading = false;
    g_mod_netplay_profile.options_identity.clear();
}

const char* psx_mod_netplay_version(const char* fallback) {
    return g_mod_netplay_profile.profile ? g_mod_netplay_profile.profile->version : fallback;
}

int psx_mod_netplay_rollback_supported() {
    return g_mod_netplay_profile.profile == nullptr || g_mod_netplay_profile.profile->rollback != 0
               ? 1
               : 0;
}

// Depends on the active flag, unlike rollback support: a registered profile that is not active
// does not restrict savestates.
int psx_mod_netplay_savestates_supported() {
    return g_mod_netplay_profile.active && g_mod_netplay_profile.profile->savestates == 0 ? 0 : 1;
}

// Ignores a request to activate when no profile is registered, which keeps the rule that active
// implies a profile.
void psx_mod_netplay_set_active(int flag) {
    g_mod_netplay_profile.active = flag != 0 && g_mod_netplay_profile.profile != nullptr;
}

int psx_mod_netplay_is_active() {
    return g_mod_netplay_profile.active ? 1 : 0;
}

// An index must have its bit in the mask: with mask 5, indexes 0 and 2 are accepted and 1 is
// refused. A refusal keeps the previous aspect.
int psx_mod_netplay_set_aspect(int index) {
    if (g_mod_netplay_profile.profile == nullptr || index < 0 || index >= kAspects ||
        (g_mod_netplay_profile.profile->aspect_mask & (1u << index)) == 0)
        return 0;
    g_mod_netplay_profile.aspect = index;
    return 1;
}

int psx_mod_netplay_aspect() {
    return g_mod_netplay_profile.aspect;
}

int psx_mod_netplay_has_state_digest() {
    return g_mod_netplay_profile.active && g_mod_netplay_profile.profile->state_digest != nullptr
               ? 1
               : 0;
}

uint32_t psx_mod_netplay_state_digest() {
    return psx_mod_netplay_has_state_digest() ? g_mod_netplay_profile.profile->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks() {
    return g_mod_netplay_profile.profile != nullptr &&
                   g_mod_netplay_profile.profile->requires_texture_banks != 0
               ? 1
               : 0;
}

int psx_mod_netplay_renderer_allowed(int renderer) {
    return renderer == kOpenGlRenderer || psx_mod_netplay_requires_texture_banks() == 0 ? 1 : 0;
}

// Null arguments match nothing, because equal() is false when either side is null.
int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    return g_mod_netplay_profile.profile != nullptr &&
                   given(g_mod_netplay_profile.profile->loading_package_id) &&
                   equal(package, g_mod_netplay_profile.profile->loading_package_id) &&
                   equal(feature, g_mod_netplay_profile.profile->loading_feature_id)
               ? 1
               : 0;
}

void psx_mod_netplay_set_loading(int flag) {
    g_mod_netplay_profile.loading = flag != 0;
}

int psx_mod_netplay_loading() {
    return g_mod_netplay_profile.loading ? 1 : 0;
}

// Mixes the version, then the aspect and the loading flag where the profile uses them, and XORs
// the result into the seed. Both peers must therefore have the same aspect and loading flag set
// before they call this, or the same seed gives them different ids.
uint32_t psx_mod_netplay_session_id(uint32_t seed) {
    if (g_mod_netplay_profile.profile == nullptr) return seed;
    uint32_t h = kFnvBasis;
    for (const char* p = g_mod_netplay_profile.profile->version; *p; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * kFnvPrime;
    if (g_mod_netplay_profile.profile->aspect_mask != 0)
        h = (h ^ static_cast<uint32_t>(g_mod_netplay_profile.aspect)) * kFnvPrime;
    if (given(g_mod_netplay_profile.profile->loading_plugin_id))
        h = (h ^ (g_mod_netplay_profile.loading ? 1u : 0u)) * kFnvPrime;
    return seed ^ h;
}

// An empty string clears the identity and works without a profile. Anything else must be 64 hex
// digits, and the profile must have a settings package or a loading plugin. On failure the stored
// identity stays as it was.
int psx_mod_netplay_set_options_identity(const char* hex) {
    if (hex == nullptr) return 0;
    if (hex[0] == '\0') {
        g_mod_netplay_profile.options_identity.clear();
        return 1;
    }
    std::string folded;
    if (g_mod_netplay_profile.profile == nullptr ||
        !(given(g_mod_netplay_profile.profile->settings_package_id) ||
          given(g_mod_netplay_profile.profile->loading_plugin_id)) ||
        !fold_hex(hex, folded))
        return 0;
    g_mod_netplay_profile.options_identity = folded;
    return 1;
}

// `out` needs room for 65 bytes: 64 digits and the terminator. The order and width of everything
// hashed here is a contract between peers, so moving, adding or dropping a field changes the
// identity.
int psx_mod_netplay_content_identity(const char* base, char* out) {
    const char* text = base ? base : "";
    std::string folded;
    if (out == nullptr || (text[0] != '\0' && !fold_hex(text, folded))) return 0;
    if (g_mod_netplay_profile.profile == nullptr) {
        // An empty base writes just the terminator, a full one 65 bytes.
        std::memcpy(out, folded.c_str(), folded.size() + 1);
        return 1;
    }
    const PSXModNetplayProfile& p = *g_mod_netplay_profile.profile;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kIdentityTag, sizeof kIdentityTag);
    feed(ctx, folded.c_str());
    feed(ctx, p.plugin_id);
    feed(ctx, p.version);
    const uint8_t mask = static_cast<uint8_t>(p.aspect_mask & 0xFF);
    const uint8_t flags[6] = {mask,
                              static_cast<uint8_t>(mask ? g_mod_netplay_profile.aspect : 0),
                              static_cast<uint8_t>(p.rollback != 0),
                              static_cast<uint8_t>(p.savestates != 0),
                              static_cast<uint8_t>(p.fast_boot != 0),
                              static_cast<uint8_t>(p.requires_texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    // The renderer plugin counts here only when a nonzero aspect is chosen; at aspect 0 an empty
    // field holds its place.
    feed(ctx, g_mod_netplay_profile.aspect != 0 ? p.renderer_plugin_id : "");
    if (given(p.settings_package_id)) {
        for (const char* t : {p.settings_package_id, p.settings_feature_id,
                              g_mod_netplay_profile.options_identity.c_str(), p.renderer_plugin_id,
                              p.settings_option_key, p.settings_option_value})
            feed(ctx, t);
    }
    if (given(p.loading_plugin_id)) {
        const uint8_t loading = g_mod_netplay_profile.loading ? 1 : 0;
        psx_sha256_update(&ctx, &loading, 1);
        for (const char* t : {p.loading_package_id, p.loading_feature_id, p.loading_plugin_id,
                              g_mod_netplay_profile.options_identity.c_str()})
            feed(ctx, t);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // The high half of each byte comes first: 0xA7 becomes "a7".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[kIdentityDigits] = '\0';
    return 1;
}
