// Wide surfaces of the software rasteriser: up to four wider copies of the display buffers, keyed
// by the VRAM x of the buffer each widens, which native widescreen draws into beside VRAM and the
// presentation reads instead of VRAM. The guest never sees them.
#include "psx/gpu/sw_wide.h"

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_state.h"

#include <algorithm>
#include <new>

namespace swr {

// Manages a small pool of equally sized surfaces, each found by its key, and describes the current
// one as a raster target. sw_wide_configure sets the width that enables the pool;
// sw_wide_set_target and the clears then create surfaces on demand, while display, dump and
// feedback use only those that exist. Sizes and columns are kept in 1x units and multiplied by
// g_scale at use, so surfaces are freed when the width or scale changes.
SwRasterTarget target_wide() {
    const int s = g_sw.g_scale;
    // The vertical clip follows the drawing area, but the horizontal one comes from the view's
    // pads, so drawing can reach the margins. Clips are inclusive: at scale 2, g_clip_y2 = 239
    // ends at row 479, and a width of 426 without right padding ends at column 851.
    return {g_sw.g_wide_cur,
            s * g_sw.g_wide_w,
            s * kVramHeight,
            s,
            s * g_sw.g_wide_view_pad_left,
            s * g_sw.g_clip_y1,
            s * (g_sw.g_wide_w - g_sw.g_wide_view_pad_right) - 1,
            s * g_sw.g_clip_y2 + s - 1};
}

// In 1x units, to be added to a VRAM x: with base 320, margin 53 and no view shift it is -267, so
// x = 320 lands on column 53, just past the left margin.
int32_t wide_shift() {
    return g_sw.g_wide_view_shift + g_sw.g_wide_off - g_sw.g_wide_cur_base;
}

} // namespace swr

using namespace swr;

namespace {

constexpr int kWideSlots = kSwWideSlots;
constexpr int32_t kNoKey = kSwWideNoKey;

int surface_width() {
    return g_sw.g_scale * g_sw.g_wide_w;
}

int surface_height() {
    return g_sw.g_scale * kVramHeight;
}

// Also clears the current target, which points into one of these surfaces and would otherwise
// dangle. The configured width stays, so surfaces can be made again on demand.
void free_all_surfaces() {
    for (int i = 0; i < kWideSlots; ++i) {
        delete[] g_sw.g_wide_surf[i];
        g_sw.g_wide_surf[i] = nullptr;
        g_sw.g_wide_base[i] = kNoKey;
    }
    g_sw.g_wide_cur = nullptr;
}

// Only looks up and never allocates, so readers cannot use up a slot.
uint16_t* existing_surface(int key) {
    if (g_sw.g_wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_sw.g_wide_surf[i] != nullptr && g_sw.g_wide_base[i] == key)
            return g_sw.g_wide_surf[i];
    return nullptr;
}

// The surface for key, made black in the first free slot when there is none yet; with all four
// slots taken nothing is evicted, the buffer simply gets no wide copy.
uint16_t* wide_surf_for(int key) {
    if (g_sw.g_wide_w <= 0) return nullptr;
    if (uint16_t* s = existing_surface(key)) return s;
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_sw.g_wide_surf[i] != nullptr) continue;
        const size_t n = static_cast<size_t>(surface_width()) * surface_height();
        g_sw.g_wide_surf[i] = new (std::nothrow) uint16_t[n]();
        // The key is stored only after the allocation succeeds, so a failed slot stays free for a
        // later try.
        if (g_sw.g_wide_surf[i] == nullptr) return nullptr;
        g_sw.g_wide_base[i] = key;
        return g_sw.g_wide_surf[i];
    }
    return nullptr;
}

struct RowRange {
    int begin, end;
};

// Clips 1x rows to the surface and scales them: y = -10, h = 20 at scale 2 gives 0 to 20, end
// exclusive. A range wholly outside comes out empty or reversed, and fill_columns then writes
// nothing.
RowRange wide_rows(int y, int h) {
    const int s = g_sw.g_scale;
    return {std::max(0, s * y), std::min(s * (y + h), surface_height())};
}

// x1 is exclusive and neither column is clipped, so callers must keep both within the surface
// width.
void fill_columns(uint16_t* surf, RowRange rows, int x0, int x1, uint16_t colour) {
    const int w = surface_width();
    for (int r = rows.begin; r < rows.end; ++r)
        std::fill(surf + static_cast<size_t>(r) * w + x0, surf + static_cast<size_t>(r) * w + x1,
                  colour);
}

void convert_row(const uint16_t* src, uint32_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = pixel_to_argb(src[i]);
}

} // namespace

void sw_wide_configure(int width, int margin) {
    // An unchanged width keeps the surfaces and their pixels and moves only the margin. Any other
    // width changes the row length, so they are freed and a target must be set again.
    if (width > 0 && width == g_sw.g_wide_w) {
        g_sw.g_wide_off = margin;
        return;
    }
    free_all_surfaces();
    g_sw.g_wide_w = width > 0 ? width : 0;
    g_sw.g_wide_off = width > 0 ? margin : 0;
}

// Disabling zeroes the shift and pads, so target_wide and wide_shift need no test of the flag.
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    g_sw.g_view_enabled = enabled != 0;
    g_sw.g_wide_view_shift = g_sw.g_view_enabled ? shift : 0;
    g_sw.g_wide_view_pad_left = g_sw.g_view_enabled ? pad_left : 0;
    g_sw.g_wide_view_pad_right = g_sw.g_view_enabled ? pad_right : 0;
}

// Returns null if wide surfaces are off, the slots are full or memory runs out. The pointer stays
// owned by the pool and dies with a change of width or scale.
uint16_t* sw_wide_set_target(int key) {
    g_sw.g_wide_cur = wide_surf_for(key);
    g_sw.g_wide_cur_base = key;
    return g_sw.g_wide_cur;
}

void sw_wide_disable_target() {
    g_sw.g_wide_cur = nullptr;
}

void sw_wide_clear(int key, int y, int h, uint16_t colour) {
    uint16_t* surf = wide_surf_for(key);
    if (surf == nullptr) return;
    fill_columns(surf, wide_rows(y, h), 0, surface_width(), colour);
}

void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags) {
    uint16_t* surf = wide_surf_for(key);
    if (surf == nullptr) return;
    const int m = g_sw.g_scale * g_sw.g_wide_off, w = surface_width();
    // Skips the clear when the margins would meet and leave no centre. At scale 2, width 426 and
    // margin 53 give m = 106 and w = 852, so columns 0 to 105 and 746 to 851 are filled.
    if (m <= 0 || 2 * m >= w) return;
    const RowRange rows = wide_rows(y, h);
    if (flags & 1) fill_columns(surf, rows, 0, m, colour);
    if (flags & 2) fill_columns(surf, rows, w - m, w, colour);
}

int sw_render_wide_display(uint32_t* out, int stride_bytes, int key, int y, int h) {
    const uint16_t* surf = existing_surface(key);
    if (surf == nullptr || out == nullptr) return 0;
    const int s = g_sw.g_scale, w = surface_width(), last = surface_height() - 1;
    const int rows = std::max(0, s * h);
    for (int i = 0; i < rows; ++i) {
        // Rows are clamped, not wrapped as in sw_render_display: at scale 1 with 512 rows, y = 500
        // and h = 20 repeat row 511 from i = 11 on.
        const int src = std::clamp(s * y + i, 0, last);
        auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                static_cast<size_t>(i) * stride_bytes);
        convert_row(surf + static_cast<size_t>(src) * w, dst, w);
    }
    return w * rows;
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int key) {
    const uint16_t* surf = existing_surface(key);
    if (surf == nullptr || out == nullptr) return 0;
    const int w = surface_width(), h = surface_height();
    // Capacity counts pixels, and the product is taken in 64 bits so that it cannot overflow
    // before the test.
    if (static_cast<int64_t>(capacity) < static_cast<int64_t>(w) * h) return 0;
    convert_row(surf, out, w * h);
    if (out_w != nullptr) *out_w = w;
    if (out_h != nullptr) *out_h = h;
    return w * h;
}

// Draws a rectangle of another surface into the current target as modulated, optionally blended
// texels. The two must differ, or the loop would read pixels it had just written.
void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int mode) {
    if (g_sw.g_wide_w <= 0) return;
    const uint16_t* src = existing_surface(src_key);
    if (src == nullptr || g_sw.g_wide_cur == nullptr || src == g_sw.g_wide_cur || w <= 0 || h <= 0)
        return;
    const SwRasterTarget t = target_wide();
    const int32_t saved_enabled = g_sw.g_semi_trans_enabled, saved_mode = g_sw.g_semi_trans_mode;
    // Blending is shared state, so it is overridden here and restored after the loops; a return in
    // between would leak it into later primitives. A negative mode turns blending off.
    g_sw.g_semi_trans_enabled = mode >= 0;
    if (mode >= 0) g_sw.g_semi_trans_mode = mode;
    const int s = g_sw.g_scale, sw = surface_width(), sh = surface_height();
    // Source and target widen different buffers, so each column subtracts its own key: at scale 1,
    // sx = 330 with key 320, margin 53 and no shift reads column 63.
    const int src_col = s * (sx + g_sw.g_wide_off + g_sw.g_wide_view_shift - src_key);
    const int dst_col = s * (dx + g_sw.g_wide_view_shift + g_sw.g_wide_off - g_sw.g_wide_cur_base);
    for (int i = 0; i < s * h; ++i) {
        const int row = s * sy + i;
        if (row < 0 || row >= sh) continue;
        for (int j = 0; j < s * w; ++j) {
            const int c = src_col + j;
            if (c < 0 || c >= sw) continue;
            const uint16_t p = src[static_cast<size_t>(row) * sw + c];
            if (p == 0) continue;
            // Zero pixels were skipped as transparent. Setting bit 15 on the others makes them
            // eligible for blending, and the shifts bring 8-bit colour to the 5-bit scale, 128
            // becoming 16.
            raster_put_textured(t, dst_col + j, s * dy + i, static_cast<uint16_t>(p | 0x8000),
                                r >> 3, g >> 3, b >> 3, raw);
        }
    }
    g_sw.g_semi_trans_enabled = saved_enabled;
    g_sw.g_semi_trans_mode = saved_mode;
}

// Lets sw_renderer_set_scale discard surfaces of the old size; the width and margin remain
// configured.
void sw_wide_drop_surfaces() {
    free_all_surfaces();
}
