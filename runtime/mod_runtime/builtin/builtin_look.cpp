// The host look and session requests: CRT filter, image filtering, enhanced audio, rewind,
// internal resolution and post-processing. Four of them refile their request when an option
// changes while the game runs.
#include "builtin_options.h"
#include "builtin_registrars.h"
#include "mod_runtime/mod_activation.h"
#include "mods/api/mod_host_enh.h"
#include "mods/mod_plugin_registry.h"

namespace {

// Used whenever the option text gives no number from 1 to kBloomStrengthMax: empty, not starting
// with a digit, zero or too large.
constexpr int kBloomStrengthDefault = 25;
constexpr int kBloomStrengthMax = 200;

// Reads one option of this package as text. The size must not exceed kLongOption, because
// builtin::option hands it on as the capacity of a buffer of exactly that many bytes.
std::string crt(const char* id, unsigned size) {
    return builtin::option("psx.enhancement.crt-filter", "crt-filter", id, size);
}

// Serves both activation and crt_changed. It rereads every option each time, so the request is
// always complete, whichever option changed.
void crt_request() {
    psx_host_enh_request_crt(
        psx_host_enh_parse_screen_kind(crt("screen_model", builtin::kLongOption).c_str()),
        psx_host_enh_parse_tristate(crt("scanlines", builtin::kShortOption).c_str()),
        psx_host_enh_parse_strength(crt("scanline_strength", builtin::kShortOption).c_str()));
}

// All options here use the short size, so a value can hold at most 15 characters plus its NUL;
// longer text reads as empty.
std::string image(const char* id) {
    return builtin::option("psx.enhancement.image-filtering", "image-filtering", id,
                           builtin::kShortOption);
}

void image_request() {
    psx_host_enh_request_image(
        psx_host_enh_parse_smoothing(image("smoothing").c_str()),
        psx_host_enh_parse_texture_filter(image("texture_filtering").c_str()),
        psx_host_enh_parse_fmv_filter(image("fmv_filtering").c_str()));
    // Dithering travels in a request of its own, so both calls must stay together for a live
    // change to carry the whole set.
    psx_host_enh_request_image_dithering(psx_host_enh_parse_dithering(image("dithering").c_str()));
}

void audio_request() {
    psx_host_enh_request_audio();
}

// No option-changed handler is registered for this plugin, so a new buffer or interval is read
// only when it is activated again.
void rewind_request() {
    const auto value = [](const char* id) {
        return builtin::option("psx.feature.rewind", "rewind", id, builtin::kShortOption);
    };
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(value("buffer").c_str()),
                                psx_host_enh_parse_rewind_interval(value("interval").c_str()));
}

std::string resolution(const char* id) {
    return builtin::option("psx.enhancement.internal-resolution", "internal-resolution", id,
                           builtin::kShortOption);
}

// Files the main resolution and its side options as two requests; resolution_changed relies on
// both being refreshed before it applies them.
void resolution_request() {
    psx_host_enh_request_resolution(
        psx_host_enh_parse_internal_resolution(resolution("resolution").c_str()));
    // The dynamic_resolution tristate is passed one higher than the parser returns it, unlike
    // scanlines and bloom, which pass the parsed value unchanged.
    psx_host_enh_request_resolution_options(
        psx_host_enh_parse_resolution_min(resolution("minimum").c_str()),
        psx_host_enh_parse_supersample(resolution("supersample").c_str()),
        psx_host_enh_parse_tristate(resolution("dynamic_resolution").c_str()) + 1);
}

// The leading decimal digits, 1 to 200, else the default.
int bloom_strength(const std::string& text) {
    int value = 0;
    size_t i = 0;
    // The bound on value ends the loop as soon as the maximum is passed, so long digit strings
    // cannot overflow: "99999" stops at 999. Text after the digits is ignored, so "150%" yields
    // 150.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= kBloomStrengthMax; ++i)
        value = value * 10 + (text[i] - '0');
    // Values outside the range fall back to the default instead of being clamped: "0" and "250"
    // both give 25, while "200" is kept.
    return i > 0 && value >= 1 && value <= kBloomStrengthMax ? value : kBloomStrengthDefault;
}

void post_request() {
    const auto value = [](const char* id) {
        return builtin::option("psx.enhancement.post-processing", "post-processing", id,
                               builtin::kLongOption);
    };
    const int shader = psx_host_enh_parse_tristate(value("shader").c_str());
    char path[kHostEnhShaderPathBytes] = {};
    // The path is looked up only when the shader option parses to 1; otherwise the zeroed buffer
    // goes out as an empty path. The lookup names no package, so it depends on running inside this
    // plugin's own callback.
    if (shader == 1) psx_mod_current_resource_path("shader", path, sizeof path);
    psx_host_enh_request_post(psx_host_enh_parse_post_aa(value("antialiasing").c_str()),
                              psx_host_enh_parse_tristate(value("bloom").c_str()),
                              bloom_strength(value("bloom_strength")), shader, path);
}

// The two arguments are ignored because the request rereads everything. The request must be filed
// before the apply call, whose result is handed back to the caller.
int crt_changed(const char*, const char*) {
    crt_request();
    return psx_host_enh_apply_live();
}

int image_changed(const char*, const char*) {
    image_request();
    return psx_host_enh_apply_live();
}

// Resolution has its own apply function, unlike the CRT, image and post-processing handlers, which
// share psx_host_enh_apply_live.
int resolution_changed(const char*, const char*) {
    resolution_request();
    return psx_host_enh_apply_resolution_live();
}

int post_changed(const char*, const char*) {
    post_request();
    return psx_host_enh_apply_live();
}

} // namespace

void psx_register_builtin_crt_filter_plugin() {
    psx_mod_register_activation_plugin("psx.crt-filter", crt_request);
    psx_mod_register_option_changed_plugin("psx.crt-filter", crt_changed);
}

void psx_register_builtin_image_filtering_plugin() {
    psx_mod_register_activation_plugin("psx.image-filtering", image_request);
    psx_mod_register_option_changed_plugin("psx.image-filtering", image_changed);
}

void psx_register_builtin_enhanced_audio_plugin() {
    psx_mod_register_activation_plugin("psx.enhanced-audio", audio_request);
}

void psx_register_builtin_rewind_plugin() {
    psx_mod_register_activation_plugin("psx.rewind", rewind_request);
}

void psx_register_builtin_internal_resolution_plugin() {
    psx_mod_register_activation_plugin("psx.internal-resolution", resolution_request);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", resolution_changed);
}

void psx_register_builtin_post_processing_plugin() {
    psx_mod_register_activation_plugin("psx.post-processing", post_request);
    psx_mod_register_option_changed_plugin("psx.post-processing", post_changed);
}

// The comma operator runs the registrars from left to right for their side effects and leaves true
// as the value, which gives the initializer something to store.
static const bool kRegistered =
    (psx_register_builtin_crt_filter_plugin(), psx_register_builtin_image_filtering_plugin(),
     psx_register_builtin_enhanced_audio_plugin(), psx_register_builtin_rewind_plugin(),
     psx_register_builtin_internal_resolution_plugin(),
     psx_register_builtin_post_processing_plugin(), true);
