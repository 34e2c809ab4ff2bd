// The [video] table of game.toml: the title's look and presentation defaults.
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/config_ir_presets.h"
#include "config/config_runtime_readers.h"
#include "config/config_toml_read.h"
#include "util/host_paths.h"

namespace FenwarpV4 {

namespace {

// [[noreturn]] matters here: read_word ends in this call with no return statement after it.
[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

using Words = std::initializer_list<std::pair<const char*, int>>;

// A word key: the text must be one of `words` exactly; `message` takes the text as "{}".
bool read_word(const toml::value& t, const char* key, Words words, const char* message, int& out) {
    // Matching is case-sensitive, and out is written on a match alone: an absent key returns false
    // and an unknown word throws. fmt::runtime is needed because the format text arrives as a
    // parameter, which fmt cannot check at compile time.
    std::string text;
    if (!read_key(t, key, text)) return false;
    for (const auto& [word, value] : words) {
        if (text == word) {
            out = value;
            return true;
        }
    }
    fail(fmt::format(fmt::runtime(message), text));
}

// Goes through read_word so that flag keys get the same matching and errors; a nonzero table value
// becomes true.
bool read_word_flag(const toml::value& t, const char* key, Words words, const char* message,
                    bool& out) {
    int value = 0;
    if (!read_word(t, key, words, message, value)) return false;
    out = value != 0;
    return true;
}

// A 64-bit integer key that must lie in [lo, hi]; `message` takes the value as "{}".
void read_ranged(const toml::value& t, const char* key, int64_t lo, int64_t hi, const char* message,
                 int32_t& out) {
    // The bounds are tested before narrowing: 4294967298 would become 2 in an int32_t and pass a
    // later test.
    toml::integer n = 0;
    if (!read_key(t, key, n)) return;
    if (n < lo || n > hi) fail(fmt::format(fmt::runtime(message), n));
    out = static_cast<int32_t>(n);
}

// An integer key whose low 32 bits are taken as a signed value.
bool read_low32(const toml::value& t, const char* key, int32_t& out) {
    // Lets a word with its top bit set through: 0x80012345 is stored as -2147409083, the same 32
    // bits.
    toml::integer n = 0;
    if (!read_key(t, key, n)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
}

// An internal-resolution code: lines as an integer, or a preset word or line count as text.
void read_ir_code(const toml::value& t, const char* key, bool allow_auto, const char* message,
                  int32_t& out) {
    // An integer is itself the code when it lies in 2..8640; text goes to psx_ir_parse. Code -2,
    // the result for auto, is refused unless allow_auto is set. Another TOML type leaves ok false
    // and throws, and out is written after that test, so a failed read does not change it.
    if (!t.contains(key)) return;
    const toml::value& v = t.at(key);
    int code = 0;
    bool ok = false;
    if (v.is_integer()) {
        const int64_t n = v.as_integer();
        ok = n >= 2 && n <= 8640;
        code = static_cast<int>(n);
    } else if (v.is_string()) {
        ok = psx_ir_parse(v.as_string().str.c_str(), &code) && (allow_auto || code != -2);
    }
    if (!ok) fail(message);
    out = code;
}

} // namespace

// Splits at the first colon and needs a whole number on each side. *w and *h are written on
// success alone, so a refused text leaves the caller's ratio as it was.
bool parse_aspect_ratio(const std::string& text, int* w, int* h) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    // std::stoi stops at the first character it cannot use, so the used count must cover the whole
    // part: "16x" fails, and so does the "9:1" left over from "16:9:1". Its exceptions for
    // non-numeric or too large text become false.
    auto whole_int = [](const std::string& part, int& out) {
        try {
            size_t used = 0;
            out = std::stoi(part, &used, 10);
            return used == part.size();
        } catch (const std::exception&) {
            return false;
        }
    };
    int width = 0, height = 0;
    if (!whole_int(text.substr(0, colon), width) || !whole_int(text.substr(colon + 1), height))
        return false;
    // Refuses zero and negatives, and keeps the products below small: at most 32 * 99 = 3168.
    if (width < 1 || width > 99 || height < 1 || height > 99) return false;
    // Cross-multiplies to compare without rounding. 4:3 gives 12 < 12 and 32:9 gives 288 > 288,
    // both false, so the two limits are accepted; 5:4 gives 15 < 16 and is too narrow, 33:9 gives
    // 297 > 288 and is too wide.
    if (3 * width < 4 * height || 9 * width > 32 * height) return false;
    *w = width;
    *h = height;
    return true;
}

// Lets a whole number stand for a float, since TOML keeps the types apart and bloom = 1 is an
// integer. A missing key throws, so callers test contains first; other types throw as well.
double toml_number(const toml::value& table, const char* key) {
    const toml::value& v = toml::find(table, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return toml::get<toml::floating>(v);
}

// The keys write separate members, so the order of the reads decides just which error comes first.
// An absent key keeps the default in rc. A value outside a stated range throws, except for
// scanline_strength, which is clamped.
void read_video_table(const toml::value& root, const std::filesystem::path& project_root,
                      RuntimeConfig& rc) {
    if (!root.contains("video")) return;
    const toml::value& t = toml::find(root, "video");

    read_ranged(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}",
                rc.supersampling);
    read_ranged(t, "depth24_trailing_margin", 0, 64,
                "[video] depth24_trailing_margin out of range (0..64): {}",
                rc.depth24_trailing_margin);
    read_ir_code(t, "internal_resolution", true,
                 "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, "
                 "5k, 8k, display, auto, or a number of lines",
                 rc.internal_resolution);
    read_key(t, "dynamic_resolution", rc.dynamic_resolution);
    // Unlike internal_resolution, this key does not accept auto.
    read_ir_code(t, "dynamic_resolution_min", false,
                 "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, "
                 "5k, 8k, display, or a number of lines",
                 rc.dynamic_resolution_min);
    read_ranged(t, "resolution_reference_lines", 120, 1024,
                "[video] resolution_reference_lines out of range (120..1024): {}",
                rc.resolution_reference_lines);
    toml::integer n = 0;
    if (read_key(t, "match_display_max_lines", n)) {
        // 0 lies apart from 240..8640, so read_ranged cannot express this test; 239 is refused
        // while 0 is stored.
        if (n != 0 && (n < 240 || n > 8640))
            fail(fmt::format("[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}",
                             n));
        rc.match_display_max_lines = static_cast<int32_t>(n);
    }
    if (read_key(t, "supersample_disable_at_lines", n)) {
        if (n != 0 && (n < 240 || n > 8640))
            fail(fmt::format("[video] supersample_disable_at_lines must be 0 or 240..8640: {}", n));
        rc.supersample_disable_at_lines = static_cast<int32_t>(n);
    }
    read_ranged(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}",
                rc.window_width);
    read_key(t, "antialiasing", rc.antialiasing);
    read_word(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}",
              rc.antialiasing_mode);
    if (t.contains("bloom")) {
        const double bloom = toml_number(t, "bloom");
        // Written as a negated in-range test so that a TOML nan, for which both comparisons are
        // false, is refused; bloom < 0.0 || bloom > 2.0 would let it pass.
        if (!(bloom >= 0.0 && bloom <= 2.0))
            fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", bloom));
        rc.bloom = static_cast<float>(bloom);
    }
    std::string shader;
    // An empty path counts as not given and is not resolved.
    if (read_key(t, "post_shader", shader) && !shader.empty())
        rc.post_shader = host_resolve(project_root, shader);
    if (t.contains("supersample")) {
        const double factor = toml_number(t, "supersample");
        if (!(factor >= 1.0 && factor <= 4.0))
            fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", factor));
        // Stored in thousandths, with 0.5 added because the cast truncates: 1.3339 gives 1333.9,
        // then 1334.4, stored as 1334.
        rc.supersample_milli = static_cast<int32_t>(factor * 1000.0 + 0.5);
    }
    // The numbers belong to each key: 3 is xbr here but bicubic for fmv_filter, so one word table
    // cannot serve both.
    read_word(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}",
              rc.texture_filtering);
    read_word(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}",
              rc.fmv_filter);
    read_word(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", rc.renderer);
    read_key(t, "offer_vulkan", rc.offer_vulkan);
    read_key(t, "geometry_correction", rc.geometry_correction);
    read_key(t, "perspective_texturing", rc.perspective_texturing);
    read_key(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag tells a given tolerance from a default of the same value.
    if (t.contains("pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    rc.has_pgxp_position_fallback =
        read_key(t, "pgxp_position_fallback", rc.pgxp_position_fallback);
    read_key(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read_key(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    read_word_flag(t, "texture_lod", {{"off", 0}, {"mipmap", 1}},
                   "[video] texture_lod must be \"off\" or \"mipmap\": {}", rc.texture_lod_mipmap);
    int32_t aniso = 0;
    // Held in a local until the range test passes, since read_low32 writes without one.
    if (read_low32(t, "anisotropic_filtering", aniso)) {
        if (aniso < 1 || aniso > 16)
            fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", aniso));
        rc.anisotropic_filtering = aniso;
    }
    read_key(t, "accurate_blending", rc.accurate_blending);
    // on and scaled are two words for the same value, 1.
    read_word(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}},
              "[video] dithering must be \"on\", \"fine\" or \"off\": {}", rc.dithering);
    read_key(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    read_key(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (t.contains("pgxp_depth_threshold"))
        rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    read_word(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
              "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", rc.pgxp_seam);
    read_key(t, "pgxp_mod_only", rc.pgxp_mod_only);
    read_word(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}",
              rc.crt_filter);
    read_key(t, "scanlines", rc.scanlines);
    if (t.contains("scanline_strength")) {
        // A strength outside 0..1 is pulled to the nearer end, so 1.7 becomes 1.0 and no error is
        // raised.
        const double strength = toml_number(t, "scanline_strength");
        rc.scanline_strength = strength < 0.0 ? 0.0 : (strength > 1.0 ? 1.0 : strength);
    }
    read_key(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_key(t, "offer_skip_fmv", rc.offer_skip_fmv);
    // These three are taken as 32-bit patterns, so 0x80010000 is accepted and stored as a negative
    // number.
    read_low32(t, "fmv_skip_total_table", rc.fmv_skip_total_table);
    read_low32(t, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    read_low32(t, "fmv_skip_end_total", rc.fmv_skip_end_total);
    read_key(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    int32_t hold = 0;
    if (read_low32(t, "fmv_skip_no_xa_hold", hold)) {
        if (hold < 4 || hold > 3600)
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = hold;
    }
    read_key(t, "low_latency_input", rc.low_latency_input);
    read_key(t, "texture_window_batching", rc.texture_window_batching);
    read_key(t, "render_thread", rc.render_thread);
    read_key(t, "offer_render_pipeline", rc.offer_render_pipeline);
    read_key(t, "present_thread", rc.present_thread);
    read_key(t, "frame_generation", rc.frame_generation);
    read_word_flag(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
                   "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}",
                   rc.frame_generation_reprojection);
    // on and vsync both give 1, off and immediate both give 0; adaptive is the one negative value.
    read_word(t, "vsync",
              {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
              "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}",
              rc.vsync);
    read_key(t, "frame_interpolation", rc.frame_interpolation);
    int32_t fps = 0;
    // frame_interpolation_fps_valid holds the rule for valid rates, and the rate reaches rc after
    // passing it.
    if (read_low32(t, "frame_interpolation_fps", fps)) {
        if (!frame_interpolation_fps_valid(fps))
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = fps;
    }
    read_key(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    std::string aspect;
    // aspect_w and aspect_h change together or not at all, since parse_aspect_ratio writes them
    // after its last test.
    if (read_key(t, "aspect_ratio", aspect) &&
        !parse_aspect_ratio(aspect, &rc.aspect_w, &rc.aspect_h))
        fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider "
                         "than 32:9 (e.g. \"4:3\", \"16:9\"): {}",
                         aspect));
}

} // namespace FenwarpV4
