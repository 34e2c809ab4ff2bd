/*
 * Merges the title's look with what plugins request and hands the result to the renderer.
 * session_host_look() fills the globals, including rewind and audio, without calling the renderer,
 * while host_look_apply_live() resolves again, stores only what may change during a session and
 * pushes it out. Both go through resolve(), so the order of precedence is the same for each.
 */
#include "host/host_look.h"

#include "gl/gl_renderer.h"
#include "host/host_mod_present.h"
#include "host_base/host_session.h"
#include "mods/api/mod_host_enh.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/gte_precision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"

#include <cstdio>
#include <cstdlib>

HostLook g_host_look_title;
// Negative means no override; 0 or more beats both the title and the plugins.
int32_t g_host_aa_override = -1;
HostLook g_host_look;
int32_t g_rewind_enabled = 0;

namespace {
constexpr float kDefaultScanlineStrength = 0.5f;
constexpr float kPercent = 100.0f;
constexpr int kDefaultRewindDepth = 50;
constexpr int kDefaultRewindInterval = 15;

struct Resolved {
    HostLook look;
    PsxHostEnhRequests requests;
};

// The title's look with the plugins' requests over it; -1 in a request keeps the value.
Resolved resolve() {
    Resolved out{g_host_look_title, {}};
    PsxHostEnhRequests& r = out.requests;
    psx_host_enh_requests(&r);
    HostLook& l = out.look;
    if (r.crt_requested) {
        if (r.screen_kind >= 0) l.screen_kind = r.screen_kind;
        if (r.scanlines >= 0) {
            l.scanlines = r.scanlines;
            // Requests carry percentages, so 50 becomes 0.5. With scanlines off, the title's
            // strength is kept.
            if (r.scanlines)
                l.scanline_strength = static_cast<float>(r.scanline_strength) / kPercent;
        }
    }
    if (r.image_requested) {
        if (r.smoothing >= 0) l.smoothing = r.smoothing;
        if (r.texture_filter >= 0) l.texture_filter = r.texture_filter;
        if (r.fmv_filter >= 0) l.fmv_filter = r.fmv_filter;
        if (r.dithering >= 0) l.dithering = r.dithering;
    }
    // The switch is applied after the requests and therefore wins over them.
    if (const auto d = fenwarp_switch::PSX_DITHERING()) l.dithering = static_cast<int>(*d);
    // Plugins can turn enhanced audio on, but cannot turn off what the title asked for.
    l.enhanced_audio = g_host_look_title.enhanced_audio || r.audio_requested ? 1 : 0;
    if (r.post_requested) {
        if (r.post_aa >= 0) l.aa_mode = r.post_aa;
        // Bloom has no separate flag in the look: a strength of 0 means off.
        if (r.bloom >= 0)
            l.bloom = r.bloom ? static_cast<float>(r.bloom_strength) / kPercent : 0.0f;
        if (r.shader >= 0) l.post_shader = r.shader ? r.shader_path : "";
    }
    if (g_host_aa_override >= 0) l.aa_mode = g_host_aa_override;
    return out;
}

// Puts the rewind and audio values back after the copy, so a live change leaves them as
// session_host_look() set them.
void store(const HostLook& look) {
    const HostLook kept = g_host_look;
    g_host_look = look;
    g_host_look.rewind = kept.rewind;
    g_host_look.rewind_depth = kept.rewind_depth;
    g_host_look.rewind_interval = kept.rewind_interval;
    g_host_look.enhanced_audio = kept.enhanced_audio;
}

} // namespace

int32_t g_video_scanlines = 0;
float g_video_scanline_strength = kDefaultScanlineStrength;

int psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on ? 1 : 0;
    // A strength outside 0 to 1, such as 1.5, is ignored and the previous one stays; the on/off
    // change still applies.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
    if (strength != nullptr) *strength = g_video_scanline_strength;
    return g_video_scanlines;
}

void session_host_look() {
    const Resolved r = resolve();
    g_host_look = r.look;
    g_video_scanlines = r.look.scanlines;
    g_video_scanline_strength = r.look.scanline_strength;
    const PsxHostEnhRequests& q = r.requests;
    // Rewind comes from the requests alone, replacing whatever the title's look held; without a
    // request the default depth and interval are filled in.
    g_host_look.rewind = q.rewind_requested ? 1 : 0;
    g_host_look.rewind_depth = q.rewind_requested ? q.rewind_depth : kDefaultRewindDepth;
    g_host_look.rewind_interval = q.rewind_requested ? q.rewind_interval : kDefaultRewindInterval;
    g_rewind_enabled = g_host_look.rewind;
    std::printf("fenwarp: host enhancements:%s%s%s%s%s\n", q.crt_requested ? " CRT Filter" : "",
                q.image_requested ? " Image Filtering" : "",
                q.audio_requested ? " Enhanced Audio" : "", q.rewind_requested ? " Rewind" : "",
                q.post_requested ? " Post-processing" : "");
}

// Returns 1 only when this call switched geometry correction on, so the caller's message is not
// repeated. It reads g_host_look, which must be stored first.
int host_look_bloom_depths() {
    if (g_host_look.bloom <= 0.0f || gte_geometry_correction_enabled() != 0) return 0;
    gte_geometry_correction_set(1);
    return 1;
}

void host_look_apply_live() {
    store(resolve().look);
    if (host_look_bloom_depths() != 0) std::printf("fenwarp: geometry correction on (for bloom)\n");
    const HostLook& l = g_host_look;
    psx_video_set_scanlines(l.scanlines, l.scanline_strength);
    gpu_set_screen_kind(static_cast<uint32_t>(l.screen_kind));
    // A filter chosen by a mod (0 or more) takes priority over the look.
    if (g_host_mod_present_choice.mod_texture_filter < 0) gr_set_texture_filter(l.texture_filter);
    // The remaining settings exist only in the GL renderer; without it they stay stored in
    // g_host_look.
    if (!g_host_session.gl_active) return;
    gl_renderer_set_fmv_filter(l.fmv_filter);
    gl_renderer_set_dithering(static_cast<unsigned>(l.dithering));
    gl_renderer_set_post_aa(l.aa_mode);
    gl_renderer_set_bloom(l.bloom);
    gl_renderer_set_post_shader(l.post_shader.c_str());
}
