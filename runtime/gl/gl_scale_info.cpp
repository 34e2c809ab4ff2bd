// What the renderer can show: its scales, surface sizes and limits.
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr unsigned kMiBShift = 20;

} // namespace

// Largest scale the limits allow, at least 1. A budget of 0 or a max_dim of 0 or less means that
// limit is unknown and not applied.
int gl_scale_ceiling(int max_dim, uint64_t budget) {
    const auto fits_budget = [budget](int s) {
        // Memory grows with the square of the scale: doubling it costs four times as much.
        return budget == 0 || static_cast<uint64_t>(s) * s * glr::kHrBytesPerScale2 <= budget;
    };
    int full = 1;
    for (int s = 1; s <= glr::kMaxScale; ++s)
        if ((max_dim <= 0 || int64_t{glr::kVramW} * s <= max_dim) && fits_budget(s)) full = s;
    if (max_dim <= 0) return full;
    // The high-resolution window's surfaces need only 512 rows per scale step.
    const int window = max_dim / glr::kVramH;
    // A limit of 8192 gives 16 here, before the cap at kMaxScale.
    return window > full ? std::min(window, glr::kMaxScale) : full;
}

// Fills out and returns 1 when the raster is ready. Otherwise it returns 0, with the output scale
// and surface sizes at 0 but the requested scale and limits still reported.
int gl_renderer_scale_info(GlScaleInfo* out) {
    // Taken before any renderer state is read, even when out is null.
    gl_rth_acquire("scale_info");
    if (out == nullptr) return 0;
    const bool ready = g_gl_context.s_raster_ok != 0;
    *out = GlScaleInfo{};
    out->requested = g_gl_context.s_req_scale;
    out->output = ready ? g_gl_context.s_out_scale : 0;
    out->gl_max_scale = gl_scale_ceiling(g_gl_context.s_gl_max_dim, g_gl_context.s_vram_budget);
    out->gl_max_dim = g_gl_context.s_gl_max_dim;
    out->gl_clamp_reason = g_gl_context.s_scale_clamp_reason;
    out->gl_alloc_retries = g_gl_context.s_scale_alloc_retries;
    // Bytes to whole MiB, rounded down, so a budget under 1 MiB shows as 0.
    out->gl_budget_mib = static_cast<int32_t>(g_gl_context.s_vram_budget >> kMiBShift);
    out->fbo_w = ready ? glr::kVramW * g_gl_context.s_hr_alloc : 0;
    out->fbo_h = ready ? glr::kVramH * g_gl_context.s_hr_alloc : 0;
    out->hr_scale = ready ? g_gl_context.s_hr_scale : 0;
    out->windowed = g_gl_context.s_hiw;
    hiw_scale_info(out);
    out->alloc_scale = ready ? g_gl_dynres.s_alloc_scale : 0;
    // Without both a context and a window, the window size is not queried.
    if (g_gl_context.s_ctx != nullptr && g_gl_context.s_win != nullptr)
        gl_window_size(&out->window_w, &out->window_h);
    return ready ? 1 : 0;
}
