// Render switches and GL probes: post_aa, post_shader, fmv_chroma, texture_lod,
// accurate_blending, texture_filter, bloom, dithering, gl_ws_ablate, gl_wide_fast,
// gl_texwin_batch, gl_interp, gl_fbo_peek and gl_vram_diff. A switch hands a value of 0 or more
// to the renderer's setter and always answers the value now in force, so a request without its
// argument is a query. Only the live settings change; the user's settings file is not written.
#include "debug/debug_commands.h"
#include "debug/debug_decimal.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "psx/gpu/gr_backend.h"

#include <cstring>
#include <string>

namespace {

constexpr unsigned kPathArg = 512;
constexpr int kPostShaderFragment = 1536;
constexpr int kPeekDefaultW = 8;
constexpr int kPeekSideMax = 128;
constexpr int kDiffSamplesMax = 8;

// The request's value for `key` when it is a number of 0 or more.
bool switch_value(const char* line, const char* key, int* out) {
    return json_int_present(line, key, out) && *out >= 0;
}

double bits_to_double(uint64_t bits) {
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A one-value switch: the setter takes the request's value, the reply names the value in force.
void answer_switch(int id, const char* line, const char* key, void (*set)(int), int (*get)()) {
    int v = 0;
    if (switch_value(line, key, &v)) set(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, get());
}

} // namespace

void debug_cmd_post_aa(int id, const char* line) {
    int mode = 0;
    if (switch_value(line, "mode", &mode)) gl_renderer_set_post_aa(static_cast<unsigned>(mode));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":0.0}", id,
                          gl_renderer_post_aa(),
                          static_cast<unsigned long long>(gl_renderer_post_aa_passes()));
}

void debug_cmd_post_shader(int id, const char* line) {
    char path[kPathArg] = {};
    if (json_get_str(line, "path", path, sizeof path) != nullptr) {
        // Only a bare name in the diagnostics folder: the renderer would read and echo any file.
        // An empty text unloads the chain.
        if (path[0] != '\0' && !debug_path_accept(path)) {
            send_error(id, "cannot open file");
            return;
        }
        const std::string folder = diag_file_folder();
        const std::string file = path[0] == '\0' || folder.empty() ? path : folder + "/" + path;
        gl_renderer_set_post_shader(file.c_str());
    }
    std::string fragment(kPostShaderFragment, '\0');
    const int n = gl_renderer_post_shader_debug(fragment.data(), kPostShaderFragment);
    if (n <= 0) {
        send_error(id, "post shader diagnostics exceed response capacity");
        return;
    }
    fragment.resize(static_cast<size_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id,
                          gl_renderer_post_shader_loaded(), fragment.c_str());
}

void debug_cmd_fmv_chroma(int id, const char* line) {
    int on = 0;
    if (switch_value(line, "on", &on)) gl_renderer_set_fmv_chroma_smoothing(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id,
                          gl_renderer_fmv_chroma_smoothing(),
                          static_cast<unsigned long long>(gl_renderer_fmv_chroma_frames()));
}

void debug_cmd_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1);
    int aniso = json_get_int(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id,
                          gl_renderer_texture_lod(), gl_renderer_anisotropy());
}

void debug_cmd_accurate_blending(int id, const char* line) {
    answer_switch(
        id, line, "on", [](int v) { gl_renderer_set_accurate_blending(v); },
        gl_renderer_accurate_blending);
}

void debug_cmd_texture_filter(int id, const char* line) {
    answer_switch(id, line, "mode", gr_set_texture_filter, gr_texture_filter);
}

void debug_cmd_bloom(int id, const char* line) {
    double strength = -1, threshold = -1;
    debug_json_decimal(line, "strength", DebugDecimalForm::after_colon, &strength);
    debug_json_decimal(line, "threshold", DebugDecimalForm::after_colon, &threshold);
    GlBloomDebug b{};
    gl_renderer_bloom_debug(static_cast<float>(strength), static_cast<float>(threshold),
                            json_get_int(line, "time", -1), &b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,"
                          "\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,\"gen_timed\":%llu,"
                          "\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, static_cast<double>(b.strength), static_cast<double>(b.threshold),
                          static_cast<unsigned long long>(b.passes),
                          static_cast<unsigned long long>(b.timed), b.us_mean,
                          static_cast<unsigned long long>(b.gen_timed), b.gen_us_mean,
                          static_cast<unsigned long long>(b.reused));
}

void debug_cmd_dithering(int id, const char* line) {
    answer_switch(
        id, line, "mode", [](int v) { gl_renderer_set_dithering(static_cast<unsigned>(v)); },
        gl_renderer_dithering);
}

void debug_cmd_gl_ws_ablate(int id, const char* line) {
    answer_switch(
        id, line, "mode", [](int v) { gl_renderer_set_ws_ablate(static_cast<unsigned>(v)); },
        gl_renderer_get_ws_ablate);
}

void debug_cmd_gl_wide_fast(int id, const char* line) {
    answer_switch(
        id, line, "on", [](int v) { gl_renderer_set_wide_fast(v); }, gl_renderer_get_wide_fast);
}

void debug_cmd_gl_texwin_batch(int id, const char* line) {
    answer_switch(
        id, line, "on", [](int v) { gl_renderer_set_texture_window_batching(v); },
        gl_renderer_get_texture_window_batching);
}

void debug_cmd_gl_interp(int id, const char*) {
    uint32_t enabled = 0, suspended = 0;
    int32_t history = 0, source = 0, flip_period = 0;
    uint64_t host_hz = 0, target_hz = 0, swaps = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,"
        "\"host_hz\":%.3f,\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\","
        "\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
        id, static_cast<int>(enabled), static_cast<int>(suspended), history,
        bits_to_double(host_hz), bits_to_double(target_hz), static_cast<unsigned long long>(swaps),
        source != 0 ? "flip" : "vblank", static_cast<unsigned>(flip_period),
        static_cast<unsigned long long>(captures), static_cast<unsigned long long>(duplicates));
}

void debug_cmd_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = debug_clamp(json_get_int(line, "w", kPeekDefaultW), 1, kPeekSideMax);
    const int h = debug_clamp(json_get_int(line, "h", 1), 1, kPeekSideMax);
    std::string words(static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint16_t), '\0');
    auto* pixels = reinterpret_cast<uint16_t*>(words.data());
    if (!gl_renderer_fbo_peek(x, y, w, h, pixels)) {
        send_error(id, "GL pipeline inactive or rect out of range");
        return;
    }
    int32_t dirty = 0;
    GlUploadDiag pending{};
    GlPackDiag pack{};
    gl_renderer_diag(&dirty, &pending, &pack);
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                 "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
                 id, x, y, w, h, dirty, pending.count, pending.x0, pending.y0, pending.x1,
                 pending.y1, pack.valid, pack.x0, pack.y0, pack.x1, pack.y1);
    for (int i = 0; i < w * h; ++i)
        text_appendf(out, "%04x", pixels[i]);
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_gl_vram_diff(int id, const char*) {
    GlVramDiff d{};
    const int result = gl_renderer_vram_diff(&d);
    if (result <= 0) {
        send_error(id, "GL pipeline inactive");
        return;
    }
    int32_t dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],"
                 "\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[",
                 id, d.mismatches, d.box[0], d.box[1], d.box[2], d.box[3], dirty);
    const int samples = debug_clamp(result - 1, 0, kDiffSamplesMax);
    for (int i = 0; i < samples; ++i)
        text_appendf(out, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i > 0 ? "," : "", d.sample_pos[i][0],
                     d.sample_pos[i][1], d.sample_words[i][0], d.sample_words[i][1]);
    out += "]}";
    debug_server_send_line(out.c_str());
}
