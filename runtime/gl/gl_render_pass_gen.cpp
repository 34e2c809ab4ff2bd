// Generations of render-pass images: three slots of up to 17 captured images stamped with their
// phase in the frame interval, their promotion when the presented guest frame matches, the
// in-between presents drawn from them, the plan of how many passes fit into a frame's budget and
// the pass cost learned per capture size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_gen.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_video_timing.h"
#include "psx_cycles.h"

namespace {

// At least two slots can be in use at once: s_pgen_cur is the one being presented and s_pgen_write
// the one being filled. The third leaves room for a filled generation that still waits for its
// guest frame. The slot masks use one bit per slot, so this count also sets the width of the busy
// and matching masks.
constexpr int kSlots = 3;
constexpr int kMaxImages = static_cast<int>(kRenderPassMaxImages);
constexpr int kBudgetDefault = 80, kBudgetMin = 5, kBudgetMax = 100;
constexpr double kPercent = 100.0;
constexpr double kMsPerSecond = 1000.0, kUsPerSecond = 1e6;
// Presents later than this phase count as late; an open slot expires after this many of its
// spans of VBlanks.
constexpr double kLatePhase = 1.015625;
constexpr uint64_t kExpirySpans = 4;
constexpr size_t kDumpFolderChars = 399;
constexpr int kRgbaBytes = 4, kRgbBytes = 3;

// One slot's record, without its textures. It is filled by pass_gen_open, grows through
// pass_gen_add_image, is picked by pass_gen_on_new_frame, promoted by pass_gen_on_source_interval
// and then drawn by pass_gen_present. Once promoted it takes no more images; clearing valid
// retires it while its textures stay allocated for the next generation.
struct PassGeneration {
    int32_t valid;
    int32_t promoted;
    // Creation stamp, counted up from 1 on each open, so a slot that was never filled reads 0. It
    // decides which of several matching generations is the oldest.
    uint64_t order;
    // Guest cycle counter at opening; pass_gen_on_new_frame measures the age of an unpromoted
    // generation from it.
    uint64_t guest_cycle;
    // Capture region in VRAM pixels, compared with the display origin of a new frame. tex_w and
    // tex_h below are the size in texture pixels.
    int32_t capture_x, capture_y, capture_w, capture_h;
    // Rectangle of the pass that opened the generation; pass_gen_open_for compares all four values
    // to decide whether a further pass belongs to it.
    int32_t pass_x, pass_y, pass_w, pass_h;
    int32_t tex_w, tex_h;
    int32_t wide;
    uint32_t image_count;
    // Phase of each image, in ascending order and parallel to the slot's texture names. Entry 0 is
    // the image captured at opening and stays at phase 0.
    uint32_t alpha[kMaxImages];
    // Number of source intervals the images cover, at least 1. It stretches both the presentation
    // time and the expiry time.
    int32_t span;
    // Copy of the global switch taken at opening, so changing the switch later does not affect a
    // generation already under way.
    int32_t flip_shown;
    // Start and duration are in clock ticks and are set at promotion; until then they are 0.
    double start;
    double duration;
};

// The generations with their textures, the planning and the dump; the budget switch as first read
// and the counts since start-up apart.
struct GlRenderPassGenRecord {
    PassGeneration s_pgen[kSlots] = {};
    // Texture names live outside PassGeneration, so resetting a record does not lose them. Adding
    // an image may reorder the names within a slot.
    GLuint s_pgen_tex[kSlots][kMaxImages] = {};
    // Textures that exist in the slot, which can be more than the image_count of its current
    // generation, since they are reused from one generation to the next.
    uint32_t s_pgen_alloc_n[kSlots] = {};
    int s_pgen_alloc_w[kSlots] = {}, s_pgen_alloc_h[kSlots] = {};
    // s_pgen_promote is the slot chosen for the next source interval, or -1 when none is waiting.
    int s_pgen_write = 1, s_pgen_cur = 0, s_pgen_promote = -1;
    uint64_t s_pgen_order = 0;
    int s_pass_flip_shown = 0;
    GLuint s_capture_fbo = 0;

    // Planning: the cost learned at one capture size, three tick accumulators with their
    // last-interval copies, and the source intervals begun since the last plan.
    RenderPassCostModel s_pass_cost{};
    // Capture size the cost model was learned at. At another size the plan ignores the model, and
    // the next noted cost starts it anew.
    int s_pass_cost_w = 0, s_pass_cost_h = 0;
    uint64_t s_pass_cost_rewarms = 0;
    // Ticks gathered since the last plan. gl_renderer_pass_plan moves them into the copies below
    // and starts again from 0.
    uint64_t s_idle_ticks = 0, s_pass_ticks = 0, s_present_ticks = 0;
    uint64_t s_idle_last = 0, s_pass_last = 0, s_present_last = 0;
    // Stays 0 when no source interval has begun since the last plan, in which case the next plan
    // returns no passes.
    int s_intervals_since_plan = 0;
    double s_present_cost_ema = 0.0;
    GlPassPlanDiag s_plan_diag{};

    char s_pdump_dir[kDumpFolderChars + 1] = {};
    int s_pdump_left = 0;
    uint64_t s_pdump_serial = 0;

    struct Stats {
        uint64_t s_pgen_promotions = 0, s_pgen_presents = 0, s_pgen_blends = 0, s_pgen_expired = 0,
                 s_pgen_unmatched = 0, s_pgen_early = 0, s_pgen_late = 0;
    } stats;
};
GlRenderPassGenRecord g_gl_render_pass_gen;

uint32_t image_cap(int w, int h) {
    return render_pass_image_cap(w, h);
}

// Zeroes the names even without a context, when there is nothing left to delete them from. The
// recorded width and height are left to the caller.
void delete_slot_textures(int slot) {
    for (GLuint& t : g_gl_render_pass_gen.s_pgen_tex[slot]) {
        if (t != 0 && g_gl_context.s_ctx != nullptr) g_gl_api.p_glDeleteTextures(1, &t);
        t = 0;
    }
    g_gl_render_pass_gen.s_pgen_alloc_n[slot] = 0;
}

// Makes sure the slot holds `count` textures of w x h; 0 with the resource noted on failure.
int pass_gen_reserve(int slot, uint32_t count, int w, int h, GlPassBeginDiag* diag) {
    if (count > kRenderPassMaxImages || count > image_cap(w, h)) {
        if (diag) diag->resource = "generation_slot_cap";
        return 0;
    }
    // All textures of a slot share one size, so a change of size drops the whole set before
    // anything is allocated. At an unchanged size, the loop below adds just the missing ones: with
    // 3 present and 5 asked for, it makes 2.
    if (g_gl_render_pass_gen.s_pgen_alloc_w[slot] != w ||
        g_gl_render_pass_gen.s_pgen_alloc_h[slot] != h) {
        delete_slot_textures(slot);
        g_gl_render_pass_gen.s_pgen_alloc_w[slot] = w;
        g_gl_render_pass_gen.s_pgen_alloc_h[slot] = h;
    }
    while (g_gl_render_pass_gen.s_pgen_alloc_n[slot] < count) {
        // Pending GL errors are drained first, so that the error read after the allocation belongs
        // to this texture.
        const uint32_t before = pass_drain_gl_errors();
        const GLuint t = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        pass_count_alloc();
        const uint32_t after = g_gl_api.p_glGetError();
        if (diag) {
            diag->resource = "generation_texture";
            diag->gl_error_before = before;
            diag->gl_error = after;
        }
        // The count grows after a texture was really made, so textures from earlier rounds stay
        // owned by the slot and a later call carries on from there.
        if (t == 0) return 0;
        g_gl_render_pass_gen.s_pgen_tex[slot][g_gl_render_pass_gen.s_pgen_alloc_n[slot]++] = t;
    }
    if (diag) diag->resource = nullptr;
    return 1;
}

// Copies what the generation's region shows now into the texture.
void pass_capture_into(GLuint texture, const PassGeneration& g) {
    // The normal path reads the high-resolution image, where VRAM coordinates are multiplied by
    // the scale: capture_x 320 at scale 4 starts at column 1280. The wide path reads the separate
    // surface found by capture_x, from its left edge, after wide_blit_center has refreshed it.
    const int s = g_gl_context.s_hr_scale;
    GLuint src = g_gl_context.process.s_hr_fbo;
    int sx = g.capture_x * s;
    if (g.wide) {
        GLuint tex = 0;
        int scale = 0;
        if (!gl_wide_surface(g.capture_x, &tex, &src, &scale)) return;
        wide_blit_center(src, g.capture_x);
        sx = 0;
    }
    // The framebuffer is made on first use and shared by all captures; each capture attaches its
    // own target texture to it.
    if (g_gl_render_pass_gen.s_capture_fbo == 0)
        g_gl_api.p_glGenFramebuffers(1, &g_gl_render_pass_gen.s_capture_fbo);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl_render_pass_gen.s_capture_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      texture, 0);
    gl_blit_rect(src, g_gl_render_pass_gen.s_capture_fbo, sx, g.capture_y * s, 0, 0, g.tex_w,
                 g.tex_h);
}

// Gathers the input for the slot choice: the order stamp of each slot and a mask of the valid
// ones. With slots 0 and 2 valid, the mask is 5.
void stamps_and_busy(uint64_t stamps[kSlots], uint32_t* busy) {
    *busy = 0;
    for (int i = 0; i < kSlots; ++i) {
        stamps[i] = g_gl_render_pass_gen.s_pgen[i].order;
        if (g_gl_render_pass_gen.s_pgen[i].valid) *busy |= 1u << i;
    }
}

double ticks_to_ms(uint64_t ticks) {
    return static_cast<double>(ticks) * kMsPerSecond /
           static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
}

double ticks_to_ms(double ticks) {
    return ticks * kMsPerSecond / static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
}

// Writes each image of a promoted generation as an RGB PNG while dumps are armed.
void dump_generation(int slot) {
    // s_pdump_left counts generations, not images: one promotion writes all its images and uses up
    // one dump.
    if (g_gl_render_pass_gen.s_pdump_left <= 0) return;
    const PassGeneration& g = g_gl_render_pass_gen.s_pgen[slot];
    std::vector<uint8_t> rgba(static_cast<size_t>(g.tex_w) * g.tex_h * kRgbaBytes);
    std::vector<uint8_t> rgb(static_cast<size_t>(g.tex_w) * g.tex_h * kRgbBytes);
    for (uint32_t i = 0; i < g.image_count; ++i) {
        // The capture framebuffer is borrowed for reading. It exists by now, because opening the
        // generation already captured through it.
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_render_pass_gen.s_capture_fbo);
        g_gl_api.p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          g_gl_render_pass_gen.s_pgen_tex[slot][i], 0);
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl_api.p_glReadPixels(0, 0, g.tex_w, g.tex_h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (size_t p = 0; p < rgb.size() / kRgbBytes; ++p)
            std::copy_n(&rgba[p * kRgbaBytes], kRgbBytes, &rgb[p * kRgbBytes]);
        // The 64 extra characters hold the longest file name the format can give. Serial 3, image
        // 2 at phase 32768 becomes g003_02_a32768.png.
        char name[kDumpFolderChars + 64];
        std::snprintf(
            name, sizeof name, "%s/g%03llu_%02u_a%05u.png", g_gl_render_pass_gen.s_pdump_dir,
            static_cast<unsigned long long>(g_gl_render_pass_gen.s_pdump_serial), i, g.alpha[i]);
        if (!gl_png_write_file(name, rgb.data(), g.tex_w, g.tex_h))
            std::fprintf(stderr, "fenwarp: render pass dump cannot write %s\n", name);
    }
    ++g_gl_render_pass_gen.s_pdump_serial;
    --g_gl_render_pass_gen.s_pdump_left;
}

} // namespace

// Picks the slot that the next pass_gen_open fills, steering around the presented slot and the
// valid ones. The diagnostics describe what the slot held before, since opening replaces it. When
// no slot is offered, the previous write slot stays selected.
void pass_gen_choose_write(GlPassBeginDiag* diag) {
    uint64_t stamps[kSlots];
    uint32_t busy = 0;
    stamps_and_busy(stamps, &busy);
    const int slot = render_pass_generation_write(
        static_cast<uint32_t>(g_gl_render_pass_gen.s_pgen_cur), busy, stamps, kSlots);
    if (slot >= 0) g_gl_render_pass_gen.s_pgen_write = slot;
    const PassGeneration& g = g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_write];
    diag->generation = g_gl_render_pass_gen.s_pgen_write;
    diag->valid = g.valid;
    diag->promoted = g.promoted;
    diag->generation_rect[0] = g.capture_x;
    diag->generation_rect[1] = g.capture_y;
    diag->generation_rect[2] = g.capture_w;
    diag->generation_rect[3] = g.capture_h;
}

// Starts a generation in the slot chosen by pass_gen_choose_write and captures its first image
// before any pass has added one. Returns nullptr on success, otherwise a short reason for the
// refusal.
const char* pass_gen_open(const PassCaptureRegion& region, const int pass_rect[4], int span,
                          GlPassBeginDiag* diag) {
    GlInterpView v{};
    gl_interp_view(&v);
    // The images are later presented as textures of the interpolation's capture size, so a region
    // of another size is turned away before the slot is touched.
    if (region.tex_w != v.w || region.tex_h != v.h) return "capture_size";
    const int slot = g_gl_render_pass_gen.s_pgen_write;
    if (!pass_gen_reserve(slot, 1, region.tex_w, region.tex_h, diag)) return "generation_reserve";
    PassGeneration& g = g_gl_render_pass_gen.s_pgen[slot];
    // Clears every phase and the promoted flag, which also gives image 0 its phase of 0.
    g = PassGeneration{};
    g.order = ++g_gl_render_pass_gen.s_pgen_order;
    g.guest_cycle = psx_cycle_count;
    g.capture_x = region.x;
    g.capture_y = region.y;
    g.capture_w = region.w;
    g.capture_h = region.h;
    g.pass_x = pass_rect[0];
    g.pass_y = pass_rect[1];
    g.pass_w = pass_rect[2];
    g.pass_h = pass_rect[3];
    g.tex_w = region.tex_w;
    g.tex_h = region.tex_h;
    g.wide = region.wide;
    g.span = span != 0 ? span : 1;
    g.flip_shown = g_gl_render_pass_gen.s_pass_flip_shown;
    pass_capture_into(g_gl_render_pass_gen.s_pgen_tex[slot][0], g);
    g.image_count = 1;
    // Marked valid last, once the record is complete and image 0 is captured.
    g.valid = 1;
    return nullptr;
}

// Tells whether a pass with this rectangle may add to the generation being filled. All four values
// must be equal; a promoted generation no longer qualifies, because it is already on its way to
// the screen.
int pass_gen_open_for(const int pass_rect[4]) {
    const PassGeneration& g = g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_write];
    return g.valid && !g.promoted && g.pass_x == pass_rect[0] && g.pass_y == pass_rect[1] &&
                   g.pass_w == pass_rect[2] && g.pass_h == pass_rect[3]
               ? 1
               : 0;
}

// Captures the current picture as a further image and sorts it in by phase, so passes may be drawn
// in any order. At the image cap, or when no texture can be had, the generation stays as it was.
void pass_gen_add_image(uint32_t alpha) {
    const int slot = g_gl_render_pass_gen.s_pgen_write;
    PassGeneration& g = g_gl_render_pass_gen.s_pgen[slot];
    const uint32_t n = g.image_count;
    if (!g.valid || g.promoted || n > kRenderPassMaxImages - 1 || n >= image_cap(g.tex_w, g.tex_h))
        return;
    if (!pass_gen_reserve(slot, n + 1, g.tex_w, g.tex_h, nullptr)) return;
    // The new image is drawn into the first unused texture, and its name is kept here because the
    // shift below overwrites that entry. The names are thus only permuted and none is lost.
    const GLuint tex = g_gl_render_pass_gen.s_pgen_tex[slot][n];
    pass_capture_into(tex, g);
    // Scanning down from the newest image, the new one goes after the first phase not above it.
    uint32_t l = n == 0 ? 0 : 1;
    // Example: with phases 0, 16384, 49152 and a new 32768, the scan passes 49152, stops at 16384
    // and gives position 2; 49152 then moves to position 3. Equal phases keep their order of
    // arrival, and position 0 is never displaced.
    for (uint32_t i = n; i-- > 1;)
        if (g.alpha[i] <= alpha) {
            l = i + 1;
            break;
        }
    for (uint32_t i = n; i > l; --i) {
        g_gl_render_pass_gen.s_pgen_tex[slot][i] = g_gl_render_pass_gen.s_pgen_tex[slot][i - 1];
        g.alpha[i] = g.alpha[i - 1];
    }
    g_gl_render_pass_gen.s_pgen_tex[slot][l] = tex;
    g.alpha[l] = alpha;
    g.image_count = n + 1;
}

// Drops the generations but keeps their textures, so the next one of the same size needs no
// allocation.
void pass_gen_reset() {
    for (PassGeneration& g : g_gl_render_pass_gen.s_pgen)
        g.valid = 0;
    g_gl_render_pass_gen.s_pgen_promote = -1;
}

// Used when the context is gone: the names died with it, so they are zeroed without a delete call.
// The sizes go back to 0 too, which makes the next reserve start afresh.
void pass_gen_forget_gl() {
    for (int i = 0; i < kSlots; ++i) {
        for (GLuint& t : g_gl_render_pass_gen.s_pgen_tex[i])
            t = 0;
        g_gl_render_pass_gen.s_pgen_alloc_n[i] = 0;
        g_gl_render_pass_gen.s_pgen_alloc_w[i] = g_gl_render_pass_gen.s_pgen_alloc_h[i] = 0;
        g_gl_render_pass_gen.s_pgen[i] = PassGeneration{};
    }
    g_gl_render_pass_gen.s_capture_fbo = 0;
    g_gl_render_pass_gen.s_pgen_promote = -1;
}

// First half of a promotion: retires stale generations and chooses the one belonging to the new
// frame. The switch itself waits for pass_gen_on_source_interval, which supplies the time at which
// the images start to count.
void pass_gen_on_new_frame(int origin_x, int origin_y, int path, int capture_w, int capture_h) {
    uint32_t matching = 0;
    uint64_t stamps[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        PassGeneration& g = g_gl_render_pass_gen.s_pgen[i];
        stamps[i] = g.order;
        if (!g.valid || g.promoted) continue;
        // Lifetime in guest cycles: a generation of span 2 lasts 8 VBlanks.
        const uint64_t life =
            kExpirySpans * static_cast<uint64_t>(g.span) * g_video_timing.g_psx_vblank_cycles;
        // A counter below the stamp means guest time went backwards. Testing that first also keeps
        // the unsigned subtraction from wrapping round to a huge age.
        if (psx_cycle_count < g.guest_cycle || psx_cycle_count - g.guest_cycle > life) {
            g.valid = 0;
            ++g_gl_render_pass_gen.stats.s_pgen_expired;
            continue;
        }
        if (render_pass_gen_flip_matches(
                g.flip_shown, static_cast<uint32_t>(g.capture_x),
                static_cast<uint32_t>(g.capture_y), static_cast<uint32_t>(g.wide),
                static_cast<uint32_t>(g.tex_w), static_cast<uint32_t>(g.tex_h),
                static_cast<uint32_t>(origin_x), static_cast<uint32_t>(origin_y),
                static_cast<uint32_t>(path), static_cast<uint32_t>(capture_w),
                static_cast<uint32_t>(capture_h)))
            matching |= 1u << i;
    }
    // When several generations match, the oldest goes first, so they are shown in the order they
    // were opened.
    g_gl_render_pass_gen.s_pgen_promote = render_pass_generation_oldest(matching, stamps, kSlots);
    // No generation belongs to this frame, so the presented one is dropped as well; its images
    // would otherwise be drawn over a frame they were not made for.
    if (g_gl_render_pass_gen.s_pgen_promote < 0 &&
        g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].valid) {
        ++g_gl_render_pass_gen.stats.s_pgen_unmatched;
        g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].valid = 0;
    }
}

void pass_gen_on_source_interval(double start, double length) {
    ++g_gl_render_pass_gen.s_intervals_since_plan;
    const int p = g_gl_render_pass_gen.s_pgen_promote;
    if (p < 0 || !g_gl_render_pass_gen.s_pgen[p].valid) return;
    // The choice is used up here, so a further interval without a new frame does not promote the
    // same slot again.
    g_gl_render_pass_gen.s_pgen_promote = -1;
    // Retiring the previously presented generation frees its slot for a new one. When the same
    // slot is promoted again it must stay valid, hence the test.
    if (p != g_gl_render_pass_gen.s_pgen_cur)
        g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].valid = 0;
    g_gl_render_pass_gen.s_pgen_cur = p;
    PassGeneration& g = g_gl_render_pass_gen.s_pgen[p];
    g.promoted = 1;
    g.start = start;
    // A span of 2 with source intervals of 33 ms spreads the phases over 66 ms.
    g.duration = static_cast<double>(g.span) * length;
    // Unless the generation was opened with flip_shown set, image 0 is captured anew, so that
    // phase 0 shows the region as it is when the interval begins and not as it was at opening.
    if (!g.flip_shown) pass_capture_into(g_gl_render_pass_gen.s_pgen_tex[p][0], g);
    ++g_gl_render_pass_gen.stats.s_pgen_promotions;
    dump_generation(p);
}

int pass_gen_present(uint64_t t) {
    const PassGeneration& g = g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur];
    GlInterpView v{};
    gl_interp_view(&v);
    // The capture size or path may have changed since promotion, so both are compared with the
    // current view. Writing the duration test as a negation also turns away a NaN.
    if (!g.valid || !g.promoted || !(g.duration > 0.0) || g.wide != (v.path == 1 ? 1 : 0) ||
        g.tex_w != v.w || g.tex_h != v.h)
        return 0;
    // Position of the due tick within the generation: start 1000, duration 200 and tick 1150 give
    // 0.75. Image selection then returns two neighbours and their blend weight, or the same image
    // twice.
    const double phase = (static_cast<double>(t) - g.start) / g.duration;
    uint32_t lo = 0, hi = 0;
    float weight = 0.0f;
    if (!render_pass_gen_select_mode(g.alpha, g.image_count, phase, v.hold, &lo, &hi, &weight)) {
        // No image fits this phase any more, so the generation is retired and later presents
        // return at the check above.
        g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].valid = 0;
        ++g_gl_render_pass_gen.stats.s_pgen_expired;
        return 0;
    }
    if (!interp_present_textures(
            g_gl_render_pass_gen.s_pgen_tex[g_gl_render_pass_gen.s_pgen_cur][lo],
            g_gl_render_pass_gen.s_pgen_tex[g_gl_render_pass_gen.s_pgen_cur][hi], weight,
            v.blend_mode))
        return 0;
    ++g_gl_render_pass_gen.stats.s_pgen_presents;
    if (lo != hi) ++g_gl_render_pass_gen.stats.s_pgen_blends;
    if (phase > kLatePhase) ++g_gl_render_pass_gen.stats.s_pgen_late;
    return 1;
}

void pass_note_idle_ticks(uint64_t ticks) {
    g_gl_render_pass_gen.s_idle_ticks += ticks;
}

// Adds to the interval's total and also feeds the running average per present, from which the plan
// takes its reserve.
void pass_note_present_ticks(uint64_t ticks) {
    g_gl_render_pass_gen.s_present_ticks += ticks;
    g_gl_render_pass_gen.s_present_cost_ema =
        render_pass_ema(g_gl_render_pass_gen.s_present_cost_ema, static_cast<double>(ticks));
}

void gl_renderer_pass_add_idle_ms(double ms) {
    gl_rth_acquire("pass_idle");
    // Zero, negative and NaN values are skipped; converting a negative double to an unsigned
    // integer would be undefined.
    if (ms > 0.0)
        g_gl_render_pass_gen.s_idle_ticks += static_cast<uint64_t>(
            ms * static_cast<double>(PLATFORM_CLOCK_FREQUENCY) / kMsPerSecond);
}

int gl_renderer_pass_budget_percent() {
    const int64_t pct = fenwarp_switch::PSX_RENDER_PASS_BUDGET().value_or(kBudgetDefault);
    // An out-of-range value falls back to the default instead of being clamped: 3 gives 80, not 5.
    return pct >= kBudgetMin && pct <= kBudgetMax ? static_cast<int>(pct) : kBudgetDefault;
}

// Decides how many passes fit and at which phases. Returns the number planned, with the phases
// written to the caller's array; wanted receives the number asked for before any replanning.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases,
                               uint32_t max_phases, uint32_t* wanted) {
    gl_rth_acquire("pass_plan");
    uint32_t wanted_now = 0;
    if (wanted) *wanted = 0;
    // The accumulators are closed before the first early return, so each call starts a new
    // measuring interval even if it plans nothing.
    g_gl_render_pass_gen.s_idle_last = g_gl_render_pass_gen.s_idle_ticks;
    g_gl_render_pass_gen.s_pass_last = g_gl_render_pass_gen.s_pass_ticks;
    g_gl_render_pass_gen.s_present_last = g_gl_render_pass_gen.s_present_ticks;
    g_gl_render_pass_gen.s_idle_ticks = g_gl_render_pass_gen.s_pass_ticks =
        g_gl_render_pass_gen.s_present_ticks = 0;
    const int intervals = g_gl_render_pass_gen.s_intervals_since_plan;
    g_gl_render_pass_gen.s_intervals_since_plan = 0;
    GlInterpView v{};
    gl_interp_view(&v);
    if (max_phases == 0 || phases == nullptr || gl_renderer_pass_unavailable() != kRpReady ||
        intervals == 0 || v.schedule == nullptr || !(v.schedule->period > 0.0) ||
        !(v.schedule->interval_end > 0.0))
        return 0;
    const int budget_pct = gl_renderer_pass_budget_percent();
    const double frequency = static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
    const double ticks_per_source = frequency / v.source_hz;
    const uint32_t images = image_cap(v.w, v.h);
    // Image 0 comes from opening the generation, so a pass needs room for at least a second image.
    // A cap of 17 allows 16 passes.
    if (images < 2) return 0;
    const bool cost_here =
        g_gl_render_pass_gen.s_pass_cost_w == v.w && g_gl_render_pass_gen.s_pass_cost_h == v.h;
    PlanPhaseParams params{};
    params.first_present = v.schedule->next_present;
    params.present_interval = v.schedule->period;
    // Period and offset count source frames. At 30 Hz, offset 1 and period 2 give a window that
    // starts 33.3 ms after the interval's end and lasts 66.7 ms.
    params.window_start = v.schedule->interval_end + offset * ticks_per_source;
    params.window_length = period * ticks_per_source;
    params.pass_cost =
        cost_here ? render_pass_cost_estimate(&g_gl_render_pass_gen.s_pass_cost) : 0.0;
    // Time waited plus time spent presenting, less a reserve of two average presents: 6 ms idle
    // and 4 ms presenting at an average of 1.5 ms leave 7 ms. The floor at 0 keeps a busy frame
    // from giving a negative amount.
    const double spare = std::max(0.0, static_cast<double>(g_gl_render_pass_gen.s_present_last) +
                                           static_cast<double>(g_gl_render_pass_gen.s_idle_last) -
                                           2.0 * g_gl_render_pass_gen.s_present_cost_ema);
    params.budget = render_pass_budget(spare, static_cast<double>(g_gl_render_pass_gen.s_pass_last),
                                       params.window_length, budget_pct / kPercent);
    params.max_passes = std::min(max_phases, images - 1);
    uint32_t planned = render_pass_plan_phases(&params, phases, &wanted_now);
    // When the cost model asks to be measured again, the plan is repeated with a cost of 0, so
    // that a high learned cost does not keep passes from running and being timed. The second
    // wanted count is discarded.
    if (wanted_now != 0 && cost_here &&
        render_pass_cost_note_plan(&g_gl_render_pass_gen.s_pass_cost)) {
        ++g_gl_render_pass_gen.s_pass_cost_rewarms;
        params.pass_cost = 0.0;
        uint32_t ignored = 0;
        planned = render_pass_plan_phases(&params, phases, &ignored);
    }
    if (wanted) *wanted = wanted_now;
    GlPassPlanDiag& d = g_gl_render_pass_gen.s_plan_diag;
    ++d.plans;
    d.frame = s_frame_count;
    d.idle_ms = ticks_to_ms(g_gl_render_pass_gen.s_idle_last);
    d.present_ms = ticks_to_ms(g_gl_render_pass_gen.s_present_last);
    d.prior_pass_ms = ticks_to_ms(g_gl_render_pass_gen.s_pass_last);
    d.present_reserve_ms = ticks_to_ms(2.0 * g_gl_render_pass_gen.s_present_cost_ema);
    d.spare_ms = ticks_to_ms(spare);
    d.frame_ms = ticks_to_ms(params.window_length);
    d.cost_ms = ticks_to_ms(params.pass_cost);
    d.budget_ms = ticks_to_ms(params.budget);
    d.wanted = wanted_now;
    d.planned = planned;
    // Counts plans that came out empty for lack of budget, apart from those where no pass was
    // wanted.
    if (wanted_now != 0 && planned == 0 && !(params.budget > 0.0)) ++d.zero_credit_refusals;
    return planned;
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag* out) {
    if (out) *out = g_gl_render_pass_gen.s_plan_diag;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    gl_rth_acquire("pass_note_cost");
    GlInterpView v{};
    gl_interp_view(&v);
    // Costs from another capture size would distort the estimate, so the model restarts at the new
    // size.
    if (v.w != g_gl_render_pass_gen.s_pass_cost_w || v.h != g_gl_render_pass_gen.s_pass_cost_h) {
        g_gl_render_pass_gen.s_pass_cost = RenderPassCostModel{};
        g_gl_render_pass_gen.s_pass_cost_w = v.w;
        g_gl_render_pass_gen.s_pass_cost_h = v.h;
    }
    // The allocation count goes along with the time, as making textures adds to what a pass takes.
    // The same ticks also enter s_pass_ticks, which the next plan's budget reads.
    render_pass_cost_add(&g_gl_render_pass_gen.s_pass_cost, static_cast<double>(ticks),
                         pass_allocs_during_transaction());
    g_gl_render_pass_gen.s_pass_ticks += ticks;
    gl_ledger_note_pass(ticks);
}

// Shows in-between frames that fall due while the guest thread is still working. Nothing is
// presented during an open transaction.
void gl_renderer_pass_service_presents() {
    gl_rth_acquire("pass_service_presents");
    GlInterpView v{};
    gl_interp_view(&v);
    if (gl_renderer_pass_unavailable() != kRpReady || pass_transaction_open() ||
        v.schedule == nullptr)
        return;
    // Due times are accepted up to one source interval past the current end, which is 33.3 ms at
    // 30 Hz.
    const double limit =
        v.schedule->interval_end + static_cast<double>(PLATFORM_CLOCK_FREQUENCY) / v.source_hz;
    uint64_t t = 0;
    while (frame_interpolation_schedule_due(v.schedule, platform_clock_ticks(), limit, &t)) {
        gl_host_latency_mark(kLatencySwapBegin);
        const int presented = pass_gen_present(t);
        gl_host_latency_mark(kLatencySwapEnd);
        // A present is consumed after it was shown. A failed one stays due for a later attempt,
        // and leaving the loop is needed because the same due time would come back at once.
        if (!presented) break;
        frame_interpolation_schedule_consume(v.schedule);
        ++g_gl_render_pass_gen.stats.s_pgen_early;
    }
}

// The values are given by position, so their order must match the fields of GlPassDiag. The cost
// is converted from ticks to microseconds, and the image count is 0 while no valid generation is
// current.
void gl_renderer_pass_diag(GlPassDiag* out) {
    gl_rth_acquire("pass_diag");
    if (out == nullptr) return;
    *out = GlPassDiag{
        g_gl_render_pass_gen.stats.s_pgen_promotions,
        g_gl_render_pass_gen.stats.s_pgen_presents,
        g_gl_render_pass_gen.stats.s_pgen_blends,
        g_gl_render_pass_gen.stats.s_pgen_expired,
        g_gl_render_pass_gen.stats.s_pgen_unmatched,
        g_gl_render_pass_gen.stats.s_pgen_early,
        static_cast<uint64_t>(render_pass_cost_estimate(&g_gl_render_pass_gen.s_pass_cost) *
                              kUsPerSecond / static_cast<double>(PLATFORM_CLOCK_FREQUENCY)),
        g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].valid
            ? g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_cur].image_count
            : 0,
        g_gl_render_pass_gen.stats.s_pgen_late,
        g_gl_render_pass_gen.s_pass_cost_rewarms};
}

// Counts textures that exist, including those in slots whose generation is no longer valid. The
// sum is widened to 64 bits before multiplying; one 640 x 480 texture counts as 1228800 bytes.
int gl_renderer_pass_image_textures(uint64_t* bytes) {
    gl_rth_acquire("pass_image_textures");
    int count = 0;
    uint64_t total = 0;
    for (int i = 0; i < kSlots; ++i) {
        count += static_cast<int>(g_gl_render_pass_gen.s_pgen_alloc_n[i]);
        total += uint64_t{g_gl_render_pass_gen.s_pgen_alloc_n[i]} *
                 static_cast<uint64_t>(g_gl_render_pass_gen.s_pgen_alloc_w[i]) *
                 static_cast<uint64_t>(g_gl_render_pass_gen.s_pgen_alloc_h[i]) * kRgbaBytes;
    }
    if (bytes) *bytes = total;
    return count;
}

// Takes effect with the next generation opened, since each one copies the flag at that point.
int gl_renderer_pass_set_flip_shown(int flag) {
    gl_rth_acquire("pass_set_flip_shown");
    g_gl_render_pass_gen.s_pass_flip_shown = flag != 0 ? 1 : 0;
    return g_gl_render_pass_gen.s_pass_flip_shown;
}

int gl_renderer_pass_dump_arm(const char* folder, int count) {
    gl_rth_acquire("pass_dump_arm");
    // A missing or empty folder disarms too. The serial is not reset here, so arming again in the
    // same run continues the numbering and does not reuse file names.
    if (folder == nullptr || folder[0] == '\0' || count <= 0) {
        g_gl_render_pass_gen.s_pdump_left = 0;
        g_gl_render_pass_gen.s_pdump_dir[0] = '\0';
        return 0;
    }
    // A folder longer than 399 characters is cut to fit.
    std::snprintf(g_gl_render_pass_gen.s_pdump_dir, sizeof g_gl_render_pass_gen.s_pdump_dir, "%s",
                  folder);
    g_gl_render_pass_gen.s_pdump_left = count;
    return count;
}

void gl_renderer_pass_generation(GlPassGenerationView* out) {
    gl_rth_acquire("pass_generation");
    if (out == nullptr) return;
    // This is the slot being filled, which may differ from the one on screen. All phase entries
    // are copied; those from image_count on do not belong to an image.
    const PassGeneration& g = g_gl_render_pass_gen.s_pgen[g_gl_render_pass_gen.s_pgen_write];
    *out = GlPassGenerationView{};
    out->slot = g_gl_render_pass_gen.s_pgen_write;
    out->valid = g.valid;
    out->promoted = g.promoted;
    out->image_count = g.image_count;
    std::copy(std::begin(g.alpha), std::end(g.alpha), out->alpha);
}
