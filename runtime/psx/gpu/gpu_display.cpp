// What the GPU does at every guest VBlank and what it tells the program about the picture it
// shows: the host-frame hand-over (deferred to a safe point under netplay), the displayed area's
// geometry from the CRT registers, displayed pixels through the screen colour table, and the
// staging of 24-bit (video) frames.
#include "platform/platform_switch_read.h"
#include "psx/gpu/color_lut.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_vram.h"

#include "psx/core/psx_interrupts.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_port.h"
#include "psx/trace/host_gpu_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The VBlank and present state: the host's VBlank callback, the present waiting for a safe point,
// and the screen colour table the host chose.
struct GpuDisplayRecord {
    void (*vblank_callback)() = nullptr;
    // A flag and not a count, so several VBlanks before a flush end in one present.
    uint8_t s_present_pending = 0;
    // Keeps a callback that reaches the flush again from starting a second present inside the
    // first.
    uint8_t s_flushing_present = 0;

    int32_t s_screen_kind_cfg = 0;
    ColorLut* s_screen_lut = nullptr;
    // Separate from the pointer because a null table is a valid result, meaning plain colours.
    bool s_screen_lut_init = false;
};
GpuDisplayRecord g_gpu_display;

// Two addresses in the game's code where a deferred present must not run.
constexpr uint32_t kNoPresentPc1 = 0x8006CD54;
constexpr uint32_t kNoPresentPc2 = 0x800768C8;

bool guarded_pc(uint32_t pc) {
    return pc == kNoPresentPc1 || pc == kNoPresentPc2;
}

// A recognised PSX_SCREEN name overrides the configured kind; an unknown name leaves it in force.
void rebuild_screen_lut() {
    color_lut_destroy(g_gpu_display.s_screen_lut);
    g_gpu_display.s_screen_lut = nullptr;
    int32_t kind = g_gpu_display.s_screen_kind_cfg;
    int32_t from_env = 0;
    if (const std::optional<std::string> name = fenwarp_switch::PSX_SCREEN();
        name && screen_kind_from_name(name->c_str(), &from_env))
        kind = from_env;
    if (kind != kScreenRaw) {
        const ColorLutParams params{kind, -1.0, 0};
        g_gpu_display.s_screen_lut = color_lut_create(&params);
        // A table that changes nothing is dropped, so pixels take the cheaper path without a
        // lookup.
        if (g_gpu_display.s_screen_lut && color_lut_is_passthrough(g_gpu_display.s_screen_lut)) {
            color_lut_destroy(g_gpu_display.s_screen_lut);
            g_gpu_display.s_screen_lut = nullptr;
        }
    }
    // Set even when no table came out, or screen_lut would rebuild for every pixel.
    g_gpu_display.s_screen_lut_init = true;
}

// Turns this frame's trace into an age for each side: 0 when drawn this frame, otherwise one more
// than before. A new display size first marks both sides unseen, as the old ages belong to another
// layout. A width of 0 leaves the remembered size alone.
void split_tracking_tick() {
    if (g_gpu.split_trace_this.display_w != 0) {
        if (g_gpu.split_trace_this.display_w != g_gpu.split_recent_display_w ||
            g_gpu.split_trace_this.display_h != g_gpu.split_recent_display_h) {
            g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = kSplitSideUnseen;
            g_gpu.split_recent_display_w = g_gpu.split_trace_this.display_w;
            g_gpu.split_recent_display_h = g_gpu.split_trace_this.display_h;
        }
    }
    // Stops at kSplitSideUnseen instead of wrapping, so a side long undrawn never looks fresh;
    // only a new draw brings it back to 0.
    auto age = [](uint8_t& a, uint8_t drawn) {
        if (drawn)
            a = 0;
        else if (a != kSplitSideUnseen)
            ++a;
    };
    age(g_gpu.split_recent_left_age, g_gpu.split_trace_this.left);
    age(g_gpu.split_recent_right_age, g_gpu.split_trace_this.right);
    g_gpu.split_trace_this = GpuSplitTrace{};
}

// Repeats the top three bits at the bottom so that the full range is reached: 31 becomes 248 | 7 =
// 255, 16 becomes 132 and 0 stays 0.
uint8_t expand5(uint32_t c5) {
    return static_cast<uint8_t>((c5 << 3) | (c5 >> 2));
}

} // namespace

namespace {

// The screen's colour table, built on first use after the screen kind changed; null for none.
const ColorLut* screen_lut() {
    if (!g_gpu_display.s_screen_lut_init) rebuild_screen_lut();
    return g_gpu_display.s_screen_lut;
}

// One 15-bit pixel as shown: through the screen's colour table, else its channels widened.
void pixel_rgb555(const ColorLut* lut, uint16_t p, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (lut != nullptr) {
        color_lut_map555(lut, p, r, g, b);
        return;
    }
    *r = expand5(p & 0x1F);
    *g = expand5((p >> 5) & 0x1F);
    *b = expand5((p >> 10) & 0x1F);
}

uint32_t argb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

} // namespace

// Closes the per-frame tracking before the hook, the interrupt and the present, in that order. The
// interrupt is raised whether or not a host callback exists, so the guest's timing does not depend
// on the host showing a picture.
void gpu_vblank_tick() {
    g_gpu.lcf ^= 1;
    gpu_timeline_note(1, g_gpu.lcf, 0);
    if (g_gpu.vertical_interlace) g_gpu.interlace_field = (~g_gpu.lcf) & 1;
    // Taken before the countdown, so a hold of 2 skips exactly two ticks: the flag reads 1, 1,
    // then 0.
    g_gpu.s_d24_present_skip = g_gpu.s_d24_present_hold > 0 ? 1 : 0;
    if (g_gpu.s_d24_present_hold > 0) --g_gpu.s_d24_present_hold;
    // A frame that counted no draw offset leaves the last known range in place.
    if (g_gpu.g_doff_cnt_this > 0) {
        g_gpu.g_doff_min_last = g_gpu.g_doff_min_this;
        g_gpu.g_doff_max_last = g_gpu.g_doff_max_this;
        g_gpu.g_doff_cnt_last = g_gpu.g_doff_cnt_this;
    }
    g_gpu.g_doff_min_this = kDoffMinEmpty;
    g_gpu.g_doff_max_this = kDoffMaxEmpty;
    g_gpu.g_doff_cnt_this = 0;
    split_tracking_tick();
    g_gpu.gpustat_poll_count = 0;
    mod_hooks().on_vblank();
    psx_irq_raise(0, 0);
    if (!g_gpu_display.vblank_callback) return;
    // Under netplay the present only becomes pending here; gpu_vblank_flush_present runs it later.
    if (psx_netplay_active()) {
        g_gpu_display.s_present_pending = 1;
        return;
    }
    g_gpu_display.vblank_callback();
}

void gpu_set_vblank_callback(void (*callback)()) {
    g_gpu_display.vblank_callback = callback;
}

// Each early return leaves the request pending, so a later call tries again. The memory-card hold
// and the guarded addresses matter only under netplay.
void gpu_vblank_flush_present() {
    if (g_gpu_display.s_flushing_present || !g_gpu_display.s_present_pending ||
        psx_get_in_exception())
        return;
    if (psx_netplay_active()) {
        if (sio_hold_present_for_card()) return;
        // Takes the best known guest address: the interrupt resume address, then the last one
        // checked. The sticky block address counts only when both are 0.
        uint32_t pc = psx_compiled_irq_resume_pc();
        if (pc == 0) pc = psx_last_irq_check_pc();
        if (guarded_pc(pc)) return;
        if (pc == 0 && guarded_pc(psx_netplay_rb_sticky_bb_pc())) return;
    }
    g_gpu_display.s_flushing_present = 1;
    while (g_gpu_display.s_present_pending && g_gpu_display.vblank_callback) {
        // Cleared before the call, so a request made during the callback causes another pass
        // instead of being lost.
        g_gpu_display.s_present_pending = 0;
        g_gpu_display.vblank_callback();
    }
    // With no callback left, nothing could serve the request, so it is dropped.
    if (!g_gpu_display.vblank_callback) g_gpu_display.s_present_pending = 0;
    g_gpu_display.s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present() {
    g_gpu_display.s_present_pending = 0;
    g_gpu_display.s_flushing_present = 0;
}

// If a callback is left without returning, the guard stays set and every later flush gives up at
// once. This lifts it but keeps a pending present, unlike gpu_vblank_clear_deferred_present.
void gpu_vblank_release_present_flush_guard() {
    g_gpu_display.s_flushing_present = 0;
}

void gpu_vblank_arm_deferred_present() {
    if (!g_gpu_display.s_present_pending) g_gpu_display.s_present_pending = 1;
}

int gpu_vblank_present_pending() {
    return g_gpu_display.s_present_pending;
}

// Returns the frame height, which can be 0 for an empty picture as well as for a null out.
int gpu_get_display_info(GpuDisplayInfo* out) {
    if (!out) return 0;
    GpuDisplayInfo d{};
    d.x = g_gpu.display_area_x;
    d.y = g_gpu.display_area_y;
    d.depth24 = g_gpu.display_depth & 1;
    d.disabled = g_gpu.display_disabled;

    // GPU clocks per pixel for each hres1 mode, and below the width used when the horizontal range
    // is empty; hres2 overrides both.
    static constexpr int kClocks[4] = {10, 8, 5, 4};
    static constexpr int kNominal[4] = {256, 320, 512, 640};
    const int clocks = g_gpu.hres2 ? 7 : kClocks[g_gpu.hres1 & 3];
    const int nominal = g_gpu.hres2 ? 368 : kNominal[g_gpu.hres1 & 3];
    int width = nominal;
    if (g_gpu.h_display_x2 > g_gpu.h_display_x1) {
        // Rounds to the nearest multiple of 4: 2560 clocks at 8 per pixel give 320, and (320 + 2)
        // & ~3 = 320. A range of one pixel would round to 0, hence the minimum below.
        width = ((g_gpu.h_display_x2 - g_gpu.h_display_x1) / clocks + 2) & ~3;
        if (width == 0) width = 4;
    }
    d.width = std::min(width, 640);

    const bool pal = (g_gpu.video_mode & 1) != 0;
    // The window of scanlines that counts as visible: 16 to 256 for NTSC and 20 to 308 for PAL,
    // which matches the 240 and 288 line frames.
    const int first = pal ? 20 : 16, limit = pal ? 308 : 256;
    int frame = pal ? 288 : 240;
    int height = 0, top_offset = 0, pad = 0, centre = 0;
    if (g_gpu.v_display_y2 <= g_gpu.v_display_y1) {
        height = frame = 240;
    } else {
        const int top = std::max(g_gpu.v_display_y1, first);
        // Raising the end to the first line makes a range wholly above the window come out empty,
        // not negative.
        const int end = std::min(std::max(g_gpu.v_display_y2, first), limit);
        if (end > top) {
            height = end - top;
            top_offset = top - first;
            // Lines the program placed above the window. The 24-bit staging skips as many source
            // rows, so the picture is cropped and not shifted.
            pad = g_gpu.v_display_y1 < first ? first - g_gpu.v_display_y1 : 0;
            centre = static_cast<int16_t>(top + end - (pal ? 326 : 272)) / 2;
        }
    }
    if (g_gpu.vres) {
        height *= 2;
        frame *= 2;
        top_offset *= 2;
        pad *= 2;
        centre *= 2;
    }
    if (!d.depth24) {
        d.visible_height = d.frame_height = std::min(height, 512);
    } else {
        d.frame_height = frame;
        d.top_offset = std::min(top_offset, frame);
        d.visible_height = top_offset < frame ? std::min(height, frame - d.top_offset) : 0;
        d.pad_lines = pad;
    }
    d.vertical_centre_offset = centre;
    *out = d;
    return d.frame_height;
}

int gpu_display_is_depth24() {
    return g_gpu.display_depth & 1;
}

void gpu_display_pixel_rgb_in(const uint16_t* image, const GpuDisplayInfo* info, int x, int y,
                              uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = *g = *b = 0;
    if (!image || !info) return;
    if (info->depth24) {
        // A byte column: pixels take 3 bytes while info->x counts 2-byte VRAM columns. A row has
        // 2048 bytes, so 2045 is the last start with a whole pixel; anything beyond stays black,
        // where the 15-bit path wraps.
        const int c = 3 * x + 2 * (info->x & 1023);
        if (c < 0 || c > 2045) return;
        const auto* row =
            reinterpret_cast<const uint8_t*>(image + ((y + info->y) & 511) * kVramWidth);
        *r = row[c];
        *g = row[c + 1];
        *b = row[c + 2];
        return;
    }
    const uint16_t p = image[((y + info->y) & 511) * kVramWidth + ((x + info->x) & 1023)];
    pixel_rgb555(screen_lut(), p, r, g, b);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b) {
    gpu_display_pixel_rgb_in(vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r = 0, g = 0, b = 0;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return argb(r, g, b);
}

// Unlike the single-pixel readers it does not test info for null. The 15-bit path looks up the
// table and the row once for the whole line.
void gpu_display_row_argb(const GpuDisplayInfo* info, int y, uint32_t* out, int width) {
    if (info->depth24) {
        for (int x = 0; x < width; ++x)
            out[x] = gpu_display_pixel_argb(info, x, y);
        return;
    }
    const ColorLut* lut = screen_lut();
    const uint16_t* row = vram + ((y + info->y) & 511) * kVramWidth;
    uint8_t r = 0, g = 0, b = 0;
    for (int x = 0; x < width; ++x) {
        pixel_rgb555(lut, row[(x + info->x) & 1023], &r, &g, &b);
        out[x] = argb(r, g, b);
    }
}

namespace {

// Stages one VRAM row of 24-bit pixels; returns how many output pixels came from VRAM.
uint32_t stage_row_24(const GpuDisplayInfo* info, int vram_row, uint32_t* out, uint32_t width) {
    const uint32_t h = (2u * static_cast<uint32_t>(info->x)) & 0x7FE;
    // Only two bytes remain at 2046, too few for a pixel, and 2045 - h would wrap round as an
    // unsigned value.
    if (h == 2046) return 0;
    const auto* row = reinterpret_cast<const uint8_t*>(vram + (vram_row & 511) * kVramWidth);
    // From h = 0 a row holds 2045 / 3 + 1 = 682 whole pixels. Output beyond n is left untouched,
    // so the callers fill with black first.
    const uint32_t n = std::min((2045 - h) / 3 + 1, width);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* p = row + h + 3 * k;
        out[k] = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 |
                 static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return n;
}

// The column where recorded 24-bit uploads end, limited to width; 0 when none lies right of x.
uint32_t upload_edge_limit(uint32_t x, uint32_t width) {
    if (g_gpu.s_d24_upload_x1 == 0) return 0;
    const uint32_t left = x & 1023;
    if (g_gpu.s_d24_upload_x1 <= left + 1) return 0;
    // Converts 2-byte columns to 3-byte pixels: an edge 480 columns right of x gives 320 pixels.
    return std::min((2 * (g_gpu.s_d24_upload_x1 - left)) / 3, width);
}

} // namespace

// Needs room in out for width x frame_height pixels and returns the number of picture rows staged,
// without the black ones around them.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t width,
                              uint32_t margin) {
    if (!out || !info || width == 0 || info->frame_height <= 0) return 0;
    const uint32_t frame = static_cast<uint32_t>(info->frame_height);
    std::fill(out, out + static_cast<size_t>(width) * frame, 0xFF000000u);
    if (info->top_offset >= info->frame_height) return 0;
    const int n =
        std::max(0, std::min(info->visible_height, info->frame_height - info->top_offset));
    for (int j = 0; j < n; ++j)
        stage_row_24(info, info->y + info->pad_lines + j,
                     out + static_cast<size_t>(info->top_offset + j) * width, width);
    if (margin > 0 && margin < width && width > 7 && n > 0) {
        uint32_t e = width;
        if (g_gpu.display_depth & 1) e = upload_edge_limit(static_cast<uint32_t>(info->x), width);
        // Blanks from the upload edge when it lies left of the margin, otherwise just the margin.
        // With width 320 and margin 8, an edge at 300 blanks from 300, while an edge at 316 or
        // none (0) blanks from 312.
        const uint32_t from = (e > 0 && e < width - margin) ? e : width - margin;
        for (int j = 0; j < n; ++j) {
            uint32_t* row = out + static_cast<size_t>(info->top_offset + j) * width;
            std::fill(row + from, row + width, 0xFF000000u);
        }
    }
    return n;
}

// Counts rows straight from info->y, without the top offset or pad lines of the staged frame, and
// returns the pixels read from VRAM.
int gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out,
                            uint32_t count) {
    if (!info || !out || count == 0) return 0;
    std::fill(out, out + count, 0xFF000000u);
    return static_cast<int>(stage_row_24(info, info->y + static_cast<int>(row), out, count));
}

uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t width) {
    if (width == 0 || !(g_gpu.display_depth & 1)) return width;
    return upload_edge_limit(x, width);
}

void gpu_depth24_upload_span_reset() {
    g_gpu.s_d24_upload_x1 = 0;
}

// Only reads the flag gpu_vblank_tick set, so calling it more than once a frame does not use up
// the hold.
int gpu_depth24_present_hold_tick() {
    return g_gpu.s_d24_present_skip;
}

// Ends a hold counted before the load, so it does not suppress presents of the restored state.
void gpu_depth24_on_savestate_loaded() {
    g_gpu.s_d24_present_hold = g_gpu.s_d24_present_skip = 0;
}

void gpu_set_screen_kind(uint32_t kind) {
    const int32_t k = kind >= 4 ? 0 : static_cast<int32_t>(kind);
    // Only marks the table stale; the next 15-bit pixel read frees and rebuilds it. Kinds of 4 and
    // above count as 0.
    if (k != g_gpu_display.s_screen_kind_cfg) g_gpu_display.s_screen_lut_init = false;
    g_gpu_display.s_screen_kind_cfg = k;
}

void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* res1, int* res2) {
    if (x1) *x1 = g_gpu.h_display_x1;
    if (x2) *x2 = g_gpu.h_display_x2;
    if (y1) *y1 = g_gpu.v_display_y1;
    if (y2) *y2 = g_gpu.v_display_y2;
    if (res1) *res1 = g_gpu.hres1;
    if (res2) *res2 = g_gpu.hres2;
}
