// State, internal scale, fills, copies, transfers and scan-out of the software rasteriser.
#include "psx/gpu/sw_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/sw_pixel.h"
#include "psx/gpu/sw_state.h"
#include "psx/gpu/sw_wide.h"

namespace swr {

// Holds the rasteriser's shared state record and the operations that set it or move pixels without
// drawing primitives. Fills, copies and uploads write the 1x image, report the changed rows to the
// dirty tracker and repeat the result in the scaled copy while g_hr exists; sw_copy_rect and
// sw_render_display_hires read that copy back. sw_renderer_init or sw_renderer_rebind_vram has to
// supply the image first, because the 1x pixel operations return early while g_vram is null. The
// scaled copy changes size only in sw_renderer_set_scale, which also drops the wide surfaces.
SwRasterRecord g_sw;

} // namespace swr

using namespace swr;

namespace {

// Masking wraps a coordinate only because both VRAM dimensions are powers of two: with 1024
// columns, x = -1 becomes 1023 and x = 1030 becomes 6.
constexpr int kXMask = kVramWidth - 1;
constexpr int kYMask = kVramHeight - 1;

uint16_t& px1(int x, int y) {
    return g_sw.g_vram[(y & kYMask) * kVramWidth + (x & kXMask)];
}

// Scaled-copy pixel at scaled coordinates, wrapped to the copy's size.
uint16_t& hr_px(int sx, int sy) {
    // The second modulo brings negatives into range, since % truncates toward zero: with 2048
    // columns, -1 gives -1, then 2047. A bit mask would fail at scale 3, where 3072 is not a power
    // of two.
    const int x = ((sx % g_sw.g_hr_w) + g_sw.g_hr_w) % g_sw.g_hr_w;
    const int y = ((sy % g_sw.g_hr_h) + g_sw.g_hr_h) % g_sw.g_hr_h;
    return g_sw.g_hr[static_cast<size_t>(y) * g_sw.g_hr_w + x];
}

// The S x S block that mirrors 1x pixel (x, y), both already wrapped into VRAM.
void hr_fill_block(int x, int y, uint16_t value) {
    // At scale 2, pixel (5, 2) covers columns 10 to 11 and rows 4 to 5.
    const int s = g_sw.g_scale;
    for (int r = 0; r < s; ++r)
        for (int m = 0; m < s; ++m)
            hr_px(x * s + m, y * s + r) = value;
}

// Fills w x h pixels from (x, y) of an image, wrapping at its edges; x and y lie inside it.
// Rows and columns past a whole turn would only repeat the same colour. The first row is
// filled word by word, the others copied from it.
void fill_wrapped(uint16_t* image, int width, int height, int x, int y, int w, int h,
                  uint16_t colour) {
    const int rows = std::min(h, height), cols = std::min(w, width);
    // The part up to the right edge and the part that wraps to column 0: width 1024, x = 1000 and
    // w = 40 give first = 24 and rest = 16. As cols never exceeds width, the two parts cannot
    // overlap.
    const int first = std::min(cols, width - x), rest = cols - first;
    const auto row_at = [&](int i) {
        return image + static_cast<size_t>((y + i) % height) * width;
    };
    const uint16_t* top = row_at(0);
    swr::fill_words(row_at(0) + x, first, colour);
    swr::fill_words(row_at(0), rest, colour);
    // Capping rows at height keeps these rows distinct from the top one, so memcpy never gets
    // overlapping memory.
    for (int i = 1; i < rows; ++i) {
        uint16_t* row = row_at(i);
        std::memcpy(row + x, top + x, sizeof(uint16_t) * static_cast<size_t>(first));
        std::memcpy(row, top, sizeof(uint16_t) * static_cast<size_t>(rest));
    }
}

// Expects a row already wrapped into VRAM; the callers mask it first.
void mark_row(int row) {
    if (g_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row);
}

// Tells whether a rectangle stays clear of both edges once its origin is wrapped, so that each of
// its rows is contiguous in memory. With 1024 columns, x = 1020 fits w = 4 but not w = 5.
bool fits_unwrapped(int x, int y, int w, int h) {
    return (y & kYMask) + h <= kVramHeight && (x & kXMask) + w <= kVramWidth;
}

// The stride counts bytes, not pixels, so the step is taken on a byte pointer. It may include
// padding after each row.
uint32_t* out_row(uint32_t* out, int stride_bytes, int row) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                       static_cast<ptrdiff_t>(row) * stride_bytes);
}

// Expands each 1x row once into a buffer and copies it to the s scaled rows it covers. It needs
// g_hr allocated at the current scale, where g_hr_w equals row_len.
void rebuild_scaled_copy() {
    const int s = g_sw.g_scale;
    const size_t row_len = static_cast<size_t>(kVramWidth) * s;
    std::unique_ptr<uint16_t[]> row(new (std::nothrow) uint16_t[row_len]);
    for (int y = 0; y < kVramHeight; ++y) {
        // Without the row buffer the blocks are written pixel by pixel, which is slower but gives
        // the same image.
        if (!row) {
            for (int x = 0; x < kVramWidth; ++x)
                hr_fill_block(x, y, px1(x, y));
            continue;
        }
        for (int x = 0; x < kVramWidth; ++x)
            for (int m = 0; m < s; ++m)
                row[static_cast<size_t>(x) * s + m] = px1(x, y);
        for (int r = 0; r < s; ++r)
            std::memcpy(&g_sw.g_hr[(static_cast<size_t>(y) * s + r) * g_sw.g_hr_w], row.get(),
                        row_len * sizeof(uint16_t));
    }
}

} // namespace

// Resets the drawing parameters but leaves the scale, the scaled copy, the wide surfaces and
// faithful authority as they were.
void sw_renderer_init(uint16_t* image) {
    g_sw.g_vram = image;
    g_sw.g_clip_x1 = 0;
    g_sw.g_clip_y1 = 0;
    g_sw.g_clip_x2 = kVramWidth - 1;
    g_sw.g_clip_y2 = kVramHeight - 1;
    g_sw.g_semi_trans_enabled = 0;
    g_sw.g_semi_trans_mode = 0;
    g_sw.g_mask_set_bit = 0;
    g_sw.g_mask_check_bit = 0;
    g_sw.g_tw_mask_x = g_sw.g_tw_mask_y = g_sw.g_tw_off_x = g_sw.g_tw_off_y = 0;
    g_sw.g_mod_r = g_sw.g_mod_g = g_sw.g_mod_b = 16;
    g_sw.g_raw_texture = 0;
    g_sw.g_texture_filter_req = 0;
    g_sw.g_texture_filter = 0;
    // This also turns the cache off, so sw_clut_cache_enable has to be called after init, not
    // before.
    g_sw.g_clut_cache = {false, kSwClutNone, {}};
}

void sw_clut_cache_enable() {
    g_sw.g_clut_cache.on = true;
}

// Clearing the key is enough: the old entries stay in memory but no longer count as a loaded CLUT.
void sw_clut_cache_invalidate() {
    g_sw.g_clut_cache.key = kSwClutNone;
}

// Swaps only the image pointer; unlike sw_renderer_init it keeps the drawing area and the other
// parameters.
void sw_renderer_rebind_vram(uint16_t* image) {
    g_sw.g_vram = image;
}

// Frees the old copy before allocating the new one, so both never exist together. A scale of 0
// becomes 1 and one of 7 becomes 4. A new copy starts at zero, and a whole-image
// sw_vram_transfer_in rebuilds it from 1x pixels.
void sw_renderer_set_scale(int scale) {
    const int s = std::clamp(scale, 1, 4);
    delete[] g_sw.g_hr;
    g_sw.g_hr = nullptr;
    // Wide surfaces are sized by the scale, so none may outlive a change of g_scale.
    sw_wide_drop_surfaces();
    g_sw.g_scale = s;
    if (scale >= 2) {
        g_sw.g_hr_w = kVramWidth * s;
        g_sw.g_hr_h = kVramHeight * s;
        g_sw.g_hr = new (std::nothrow) uint16_t[static_cast<size_t>(g_sw.g_hr_w) * g_sw.g_hr_h]();
        // If the allocation fails, rendering goes on at 1x, and the block below restores the
        // matching dimensions.
        if (g_sw.g_hr == nullptr) g_sw.g_scale = 1;
    }
    if (g_sw.g_hr == nullptr) {
        g_sw.g_hr_w = kVramWidth;
        g_sw.g_hr_h = kVramHeight;
    }
}

int sw_renderer_scale() {
    return g_sw.g_scale;
}

void sw_set_texture_filter(int on) {
    // The request is stored apart from the effective value so that it survives faithful authority:
    // asking for 1 under authority yields 0, and sw_set_faithful_authority(0) later brings back 1.
    g_sw.g_texture_filter_req = on != 0 ? 1 : 0;
    g_sw.g_texture_filter = g_sw.g_faithful_authority ? 0 : g_sw.g_texture_filter_req;
}

int sw_texture_filter() {
    return g_sw.g_texture_filter;
}

int sw_set_faithful_authority(int on) {
    g_sw.g_faithful_authority = on != 0 ? 1 : 0;
    g_sw.g_texture_filter = g_sw.g_faithful_authority ? 0 : g_sw.g_texture_filter_req;
    if (g_sw.g_faithful_authority) {
        // Drops a precise or perspective triangle that was already set. Leaving authority does not
        // bring it back; the setters have to be called again.
        g_sw.g_precise_valid = 0;
        g_sw.g_perspective_valid = 0;
    }
    return g_sw.g_texture_filter;
}

int sw_faithful_authority() {
    return g_sw.g_faithful_authority;
}

int sw_perspective_triangle_count() {
    return g_sw.g_perspective_triangles;
}

void sw_set_semi_transparency(int enabled, int mode) {
    g_sw.g_semi_trans_enabled = enabled;
    g_sw.g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set, int check) {
    g_sw.g_mask_set_bit = set;
    g_sw.g_mask_check_bit = check;
}

// Unpacks four 5-bit fields and ignores the bits above them: 0x20C41 gives mask x 1, mask y 2,
// offset x 3 and offset y 4.
void sw_set_texture_window(uint32_t word) {
    g_sw.g_tw_mask_x = static_cast<uint8_t>(word & 31);
    g_sw.g_tw_mask_y = static_cast<uint8_t>((word >> 5) & 31);
    g_sw.g_tw_off_x = static_cast<uint8_t>((word >> 10) & 31);
    g_sw.g_tw_off_y = static_cast<uint8_t>((word >> 15) & 31);
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Reduces 8-bit colour to the 5-bit scale: 128 becomes the neutral 16 and 255 becomes 31.
    g_sw.g_mod_r = static_cast<uint8_t>((r & 0xFF) >> 3);
    g_sw.g_mod_g = static_cast<uint8_t>((g & 0xFF) >> 3);
    g_sw.g_mod_b = static_cast<uint8_t>((b & 0xFF) >> 3);
    g_sw.g_raw_texture = raw;
}

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    g_sw.g_precise_x16[0] = x0;
    g_sw.g_precise_y16[0] = y0;
    g_sw.g_precise_x16[1] = x1;
    g_sw.g_precise_y16[1] = y1;
    g_sw.g_precise_x16[2] = x2;
    g_sw.g_precise_y16[2] = y2;
    // The vertices are stored either way, but under faithful authority the flag stays 0.
    g_sw.g_precise_valid = valid && !g_sw.g_faithful_authority ? 1 : 0;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    g_sw.g_perspective_q[0] = q0;
    g_sw.g_perspective_q[1] = q1;
    g_sw.g_perspective_q[2] = q2;
    // Each weight must be positive, a test that also rejects NaN.
    const bool usable = valid && q0 > 0 && q1 > 0 && q2 > 0;
    g_sw.g_perspective_valid = usable && !g_sw.g_faithful_authority ? 1 : 0;
    // Counts usable triangles even when faithful authority keeps them from being marked valid.
    if (usable) ++g_sw.g_perspective_triangles;
}

// Each edge is clamped on its own and the pairs are not reordered, so an area given with x2 below
// x1 stays reversed.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    g_sw.g_clip_x1 = std::clamp(x1, 0, kVramWidth - 1);
    g_sw.g_clip_y1 = std::clamp(y1, 0, kVramHeight - 1);
    g_sw.g_clip_x2 = std::clamp(x2, 0, kVramWidth - 1);
    g_sw.g_clip_y2 = std::clamp(y2, 0, kVramHeight - 1);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_sw.g_clip_x1;
    if (y1) *y1 = g_sw.g_clip_y1;
    if (x2) *x2 = g_sw.g_clip_x2;
    if (y2) *y2 = g_sw.g_clip_y2;
}

// Does nothing because primitive positions arrive with the draw offset already added.
void sw_set_draw_offset(int, int) {}

// Ignores the drawing area and both mask settings: the colour is stored as given, even over pixels
// with bit 15 set.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (w <= 0 || h <= 0 || g_sw.g_vram == nullptr) return;
    fill_wrapped(g_sw.g_vram, kVramWidth, kVramHeight, x & kXMask, y & kYMask, w, h, colour);
    gpu_vram_dirty_mark_rect(x & kXMask, y & kYMask, w, h);
    if (g_sw.g_hr == nullptr) return;
    const int s = g_sw.g_scale;
    // Scaling the wrapped origin keeps it inside the copy, and the scaled rectangle then wraps at
    // the same 1x pixels.
    fill_wrapped(g_sw.g_hr, g_sw.g_hr_w, g_sw.g_hr_h, (x & kXMask) * s, (y & kYMask) * s, w * s,
                 h * s, colour);
}

// Copies row by row from the top, so a later source row may already hold copied pixels: with sy =
// 10, dy = 11 and h = 2, row 10 goes to row 11 and then on to row 12.
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0 || g_sw.g_vram == nullptr) return;
    // Callers never pass more than one VRAM row; wider copies would only repeat columns.
    w = std::min(w, kVramWidth);
    const int s = g_sw.g_scale;
    std::unique_ptr<uint16_t[]> hr_rows;
    if (g_sw.g_hr != nullptr)
        hr_rows.reset(new (std::nothrow) uint16_t[static_cast<size_t>(s) * s * w]);
    uint16_t row[kVramWidth];
    const uint16_t set_bit = g_sw.g_mask_set_bit ? 0x8000 : 0;
    for (int i = 0; i < h; ++i) {
        const int src_y = (sy + i) & kYMask;
        const int dst_y = (dy + i) & kYMask;
        // The whole source row is read before any write, so source and destination may overlap
        // sideways.
        for (int k = 0; k < w; ++k)
            row[k] = px1(sx + k, src_y);
        // Keeps the scaled detail of each source pixel instead of replicating its 1x value. Blocks
        // lie one after another: at scale 2, k = 3, r = 1, m = 0 is entry 14.
        if (hr_rows) {
            for (int k = 0; k < w; ++k) {
                const int col = ((sx + k) & kXMask) * s;
                for (int r = 0; r < s; ++r)
                    for (int m = 0; m < s; ++m)
                        hr_rows[(static_cast<size_t>(k) * s + r) * s + m] =
                            hr_px(col + m, src_y * s + r);
            }
        }
        for (int k = 0; k < w; ++k) {
            const int dst_x = (dx + k) & kXMask;
            uint16_t& dst = px1(dst_x, dst_y);
            // The 1x destination pixel decides for its whole scaled block, so the two images keep
            // the same pixels protected.
            if (g_sw.g_mask_check_bit && (dst & 0x8000)) continue;
            dst = row[k] | set_bit;
            if (!hr_rows) continue;
            for (int r = 0; r < s; ++r)
                for (int m = 0; m < s; ++m)
                    hr_px(dst_x * s + m, dst_y * s + r) =
                        hr_rows[(static_cast<size_t>(k) * s + r) * s + m] | set_bit;
        }
        mark_row(dst_y);
    }
}

void sw_vram_write(int x, int y, uint16_t value) {
    if (g_sw.g_vram == nullptr) return;
    px1(x, y) = value;
    mark_row(y & kYMask);
    if (g_sw.g_hr != nullptr) hr_fill_block(x & kXMask, y & kYMask, value);
}

uint16_t sw_vram_read(int x, int y) {
    return g_sw.g_vram != nullptr ? px1(x, y) : 0;
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (w <= 0 || h <= 0 || src == nullptr || g_sw.g_vram == nullptr) return;
    if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
        std::memcpy(g_sw.g_vram, src, sizeof(uint16_t) * kVramPixels);
        gpu_vram_dirty_mark_all();
        // Has to follow the memcpy, since the rebuild reads the 1x image.
        if (g_sw.g_hr != nullptr && g_sw.g_scale >= 2) rebuild_scaled_copy();
        return;
    }
    // Whole-row copies are possible only without a scaled copy, whose blocks must otherwise be
    // written pixel by pixel.
    if (g_sw.g_hr == nullptr && fits_unwrapped(x, y, w, h)) {
        for (int j = 0; j < h; ++j)
            std::memcpy(&px1(x, y + j), src + static_cast<size_t>(j) * w, sizeof(uint16_t) * w);
        gpu_vram_dirty_mark_rect(x, y, w, h);
        return;
    }
    for (int j = 0; j < h; ++j) {
        const int row = (y + j) & kYMask;
        for (int k = 0; k < w; ++k) {
            const uint16_t p = src[static_cast<size_t>(j) * w + k];
            px1(x + k, row) = p;
            if (g_sw.g_hr != nullptr) hr_fill_block((x + k) & kXMask, row, p);
        }
        mark_row(row);
    }
}

// Reads the 1x image only, so the scale never affects the data returned; dst is packed with w
// pixels per row.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (w <= 0 || h <= 0 || dst == nullptr || g_sw.g_vram == nullptr) return;
    if (x == 0 && y == 0 && w == kVramWidth && h == kVramHeight) {
        std::memcpy(dst, g_sw.g_vram, sizeof(uint16_t) * kVramPixels);
        return;
    }
    const bool unwrapped = fits_unwrapped(x, y, w, h);
    for (int j = 0; j < h; ++j) {
        uint16_t* out = dst + static_cast<size_t>(j) * w;
        if (unwrapped) {
            std::memcpy(out, &px1(x, y + j), sizeof(uint16_t) * w);
            continue;
        }
        for (int k = 0; k < w; ++k)
            out[k] = px1(x + k, y + j);
    }
}

int sw_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || out == nullptr || g_sw.g_vram == nullptr) return 0;
    for (int i = 0; i < h; ++i) {
        uint32_t* o = out_row(out, stride_bytes, i);
        for (int j = 0; j < w; ++j)
            o[j] = pixel_to_argb(px1(x + j, y + i));
    }
    return w * h;
}

// Writes w * s by h * s pixels, or w by h when it falls back to 1x, so out must fit the current
// scale. The return value tells them apart: 320 x 240 gives 307200 at scale 2 and 76800 at 1x.
int sw_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    if (g_sw.g_hr == nullptr || g_sw.g_scale <= 1)
        return sw_render_display(out, stride_bytes, x, y, w, h);
    const int s = g_sw.g_scale;
    if (h * s <= 0 || w * s <= 0 || out == nullptr) return 0;
    for (int r = 0; r < h * s; ++r) {
        uint32_t* o = out_row(out, stride_bytes, r);
        for (int m = 0; m < w * s; ++m)
            o[m] = pixel_to_argb(hr_px(x * s + m, y * s + r));
    }
    return h * s * s * w;
}
