// VRAM coherence between the CPU copy (shared with the software rasteriser and the GPU core's
// transfers) and the GL surfaces: queued uploads, packing GL drawing back into native words,
// readback into the CPU copy, the 24-bit display policy, fills and copies, and the probes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "content/gpu_hd_textures.h"
#include "gl/gl_depth.h"
#include "gl/gl_fg.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/sw_renderer.h"

using glr::DirtyRect;
using glr::kVramH;
using glr::kVramW;

// Tracks which copy of VRAM is newer. s_up_rects lists areas where the CPU copy is ahead of GL,
// s_pack_dirty the area where the high-resolution surface is ahead of the native-word texture, and
// s_gpu_dirty with s_cpu_dirty the area where GL is ahead of the CPU copy. flush_cpu_upload,
// pack_flush and ensure_cpu settle these in turn. The rectangles include their last column and
// row.
constinit GlVramRecord g_gl_vram{};

namespace {

constexpr int kSamples = 8;
// gl_renderer_vram_diff samples the first mismatch and then one in every 977: the 978th, the
// 1955th and so on, so that the samples spread over a large difference.
constexpr uint32_t kSampleEvery = 977;
constexpr int kMovieBandMin = 256;
constexpr int kMovieRowsBelow = 8, kMovieRowsAbove = 16;
constexpr int kBandMinColumns = 8;

// A 5-bit channel as the byte k * 8, the same value that flush_cpu_upload writes, so a fill and an
// upload of one colour match: 31 gives 248 / 255, not 1.
float unit5(int k) {
    return static_cast<float>(k * 8) / 255.0f;
}

// Two triangles over native pixels x0..x1+1 by y0..y1+1 into the blit vertex buffer.
void blit_quad(int x0, int y0, int x1, int y1) {
    const float l = static_cast<float>(x0), r = static_cast<float>(x1 + 1);
    const float t = static_cast<float>(y0), b = static_cast<float>(y1 + 1);
    const float v[12] = {l, t, r, t, l, b, r, t, r, b, l, b};
    g_gl_api.p_glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

void scissor_native(int x0, int y0, int x1, int y1) {
    // The corners are inclusive, hence the + 1. At scale 4, columns 10 to 19 become x 40 with
    // width 40.
    const int s = g_gl_context.s_hr_scale;
    g_gl_api.p_glScissor(x0 * s, y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s);
}

// Draws the two stencil passes of a blit: pixels whose source mask bit is clear, then set.
void blit_two_passes(int x0, int y0, int x1, int y1, int maskset) {
    // The stencil reference is one value per draw, so pixels are sorted by mask bit into two
    // draws. Those with a clear bit store maskset, those with a set bit store 1, which leaves the
    // stencil holding the bit of each written pixel.
    g_gl_api.p_glUniform1i(g_gl_context.process.s_blit.u_stp_pass, 1);
    stencil_for_mask_bit(maskset);
    blit_quad(x0, y0, x1, y1);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_blit.u_stp_pass, 2);
    stencil_for_mask_bit(1);
    blit_quad(x0, y0, x1, y1);
}

// src_div is the number of surface pixels per source texel: the internal scale for the native-size
// upload texture, 1 for the scratch surface. The program and the vertex buffer stay bound for
// blit_quad until gl_draw_end.
void blit_begin(GLuint src, int src_div, int maskset) {
    hr_begin(0);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glUseProgram(g_gl_context.process.s_blit.prog);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_blit.u_src_div, src_div);
    g_gl_api.p_glUniform2i(g_gl_context.process.s_blit.u_src_off, 0, 0);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_blit.u_maskset, maskset);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, src);
    g_gl_api.p_glBindVertexArray(g_gl_context.process.s_blit_vao);
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, g_gl_context.process.s_blit_vbo);
}

} // namespace

// Each drawing routine here ends with this, so the next one starts without blending, stencil,
// scissor or bindings left from the last.
void gl_draw_end() {
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_gl_api.p_glUseProgram(0);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

// Reads the native-word texture, so drawing still waiting in s_pack_dirty must be packed first.
// row_length is in words and lets a small rectangle land inside a full VRAM array.
void read_raw(int x0, int y0, int w, int h, uint16_t* out, int row_length) {
    hiw_read_back_fence();
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    // Rows of 16-bit words with an odd width are not multiples of four bytes; alignment 2 keeps
    // them free of padding.
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    g_gl_api.p_glReadPixels(x0, y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool display_band(DirtyRect* band) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = d.x & (kVramW - 1), y0 = d.y & (kVramH - 1);
    // A 24-bit pixel takes three bytes and a VRAM word two, so 320 pixels cover (3 * 320 + 1) / 2
    // = 480 columns. The band is cut at the edge of VRAM, not wrapped.
    const int w = std::max((3 * d.width + 1) / 2, kBandMinColumns);
    const int h = std::max(d.visible_height, 1);
    const int x1 = std::min(x0 + w, kVramW) - 1, y1 = std::min(y0 + h, kVramH) - 1;
    if (x1 < x0 || y1 < y0) return false;
    *band = {1, x0, y0, x1, y1};
    return true;
}

void depth24_mark_scanout_band() {
    if (!gpu_display_is_depth24()) return;
    DirtyRect band;
    // Bands add up over the movie, so a display that alternates between two buffers leaves both in
    // the rectangle that is uploaded afterwards.
    if (display_band(&band))
        glr::rect_add(g_gl_vram.s_d24_skip_fb, band.x0, band.y0, band.x1, band.y1);
}

// A 24-bit movie frame: a large transfer over the displayed band of about its size.
bool looks_like_movie_frame(int x, int y, int w, int h) {
    // A transfer no larger than 256 on either side is taken as ordinary data, for example a
    // texture, even when it touches the band.
    if (w <= kMovieBandMin && h <= kMovieBandMin) return false;
    DirtyRect band;
    if (!display_band(&band)) return false;
    const int bw = band.x1 - band.x0 + 1, bh = band.y1 - band.y0 + 1;
    const bool overlaps =
        x <= band.x1 && x + w - 1 >= band.x0 && y <= band.y1 && y + h - 1 >= band.y0;
    if (!overlaps) return false;
    // For a band of 480 x 240, 232 to 256 rows and at least 360 columns count as a frame. Failing
    // that, covering half the band's area is enough, which admits frames of other shapes.
    const bool rows_match = h >= bh - kMovieRowsBelow && h <= bh + kMovieRowsAbove;
    const bool wide_enough = 4 * w >= 3 * bw;
    const bool half_area = 2 * static_cast<int64_t>(w) * h >= static_cast<int64_t>(bw) * bh;
    return (rows_match && wide_enough) || half_area;
}

} // namespace

int wrap_pieces(int start, int length, int size, int out[2][2]) {
    // The mask works because size is a power of two. Start 1000 and length 100 in 1024 columns
    // give {1000, 24} and {0, 76}. A length above size is cut to size, so no column comes up
    // twice.
    start &= size - 1;
    length = std::min(length, size);
    const int first = std::min(length, size - start);
    out[0][0] = start;
    out[0][1] = first;
    if (first == length) return 1;
    out[1][0] = 0;
    out[1][1] = length - first;
    return 2;
}

void glr::rect_add(DirtyRect& r, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    // A rectangle that is empty or wholly outside VRAM changes nothing.
    if (x1 < x0 || y1 < y0) return;
    if (!r.valid) {
        r = {1, x0, y0, x1, y1};
        return;
    }
    // One bounding box stands for all the additions, so it can also cover areas that nobody
    // touched; its users do more work for it, not less.
    r.x0 = std::min(r.x0, x0);
    r.y0 = std::min(r.y0, y0);
    r.x1 = std::max(r.x1, x1);
    r.y1 = std::max(r.y1, y1);
}

// In these states the CPU copy holds the right words and GL drawing must not be read back over it,
// which is why mark_drawn and ensure_cpu both ask here.
int gl_cpu_is_authority() {
    return g_gl_vram.s_cpu_auth_dual || g_gl_vram.s_depth24_skip_up ||
           g_gl_hd_draw.s_hd_native_authority;
}

int gl_sw_draws() {
    // This test comes first: without a GL rasteriser, or with a 24-bit display, the software side
    // has to draw whatever else is going on.
    if (!g_gl_context.s_raster_ok || g_gl_vram.s_depth24_skip_up) return 1;
    // A render pass and a generated frame draw pictures the console never made: the CPU copy
    // keeps the console's.
    if (gl_pass_active() || g_gl_fg_tick.s_fg_drawing) return 0;
    return g_gl_vram.s_cpu_auth_dual || g_gl_hd_draw.s_hd_native_authority;
}

void hr_begin(int clip) {
    const int s = g_gl_context.s_hr_scale;
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
    g_gl_api.p_glViewport(0, 0, kVramW * s, kVramH * s);
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    if (clip) {
        // The drawing area includes its last pixel and may reach past VRAM or be inverted. An
        // inverted one, say 100 to 50, gets width 0 and draws nothing instead of passing a
        // negative size to GL.
        const int x1 = std::min(g_gl_draw.s_area_x2, kVramW - 1),
                  y1 = std::min(g_gl_draw.s_area_y2, kVramH - 1);
        const int w = std::max(x1 - g_gl_draw.s_area_x1 + 1, 0),
                  h = std::max(y1 - g_gl_draw.s_area_y1 + 1, 0);
        g_gl_api.p_glScissor(g_gl_draw.s_area_x1 * s, g_gl_draw.s_area_y1 * s, w * s, h * s);
    } else {
        g_gl_api.p_glScissor(0, 0, kVramW * s, kVramH * s);
    }
}

void stencil_for_mask_bit(int bit) {
    g_gl_api.p_glEnable(GL_STENCIL_TEST);
    // Bit 0 of the stencil mirrors the mask bit of VRAM; the other bits are left alone.
    g_gl_api.p_glStencilMask(1);
    if (g_gl_draw.s_mask_check) {
        // Protected pixels fail; a passing pixel's bit is 0, so inverting writes a 1.
        g_gl_api.p_glStencilFunc(GL_EQUAL, 0, 1);
        g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, bit ? GL_INVERT : GL_KEEP);
    } else {
        g_gl_api.p_glStencilFunc(GL_ALWAYS, bit, 1);
        g_gl_api.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void mark_drawn(int x0, int y0, int x1, int y1) {
    // The native-word texture falls behind with any GL drawing. The CPU copy is marked as behind
    // only while GL is the authority, because otherwise the software side has drawn the same or
    // holds the true words.
    glr::rect_add(g_gl_vram.s_pack_dirty, x0, y0, x1, y1);
    present_dirty_rect(x0, y0, x1, y1, 1);
    if (gl_cpu_is_authority()) return;
    glr::rect_add(g_gl_vram.s_cpu_dirty, x0, y0, x1, y1);
    g_gl_vram.s_gpu_dirty = 1;
}

void up_add(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    // Only the right and bottom edges are cut here; the starts must already be inside VRAM, as
    // wrap_pieces delivers them.
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    present_dirty_rect(x0, y0, x1, y1, 1);
    for (int i = 0; i < g_gl_vram.s_up_nrects; ++i) {
        DirtyRect& r = g_gl_vram.s_up_rects[i];
        // Small transfers are merged to keep the list short. One inside an entry is dropped, one
        // around an entry replaces it, and one that continues an entry with the same rows or
        // columns extends it: columns 0..63 and 64..127 over equal rows become 0..127.
        if (x0 >= r.x0 && y0 >= r.y0 && x1 <= r.x1 && y1 <= r.y1) return;
        if (r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1) {
            r = {1, x0, y0, x1, y1};
            return;
        }
        if (r.y0 == y0 && r.y1 == y1 && x0 <= r.x1 + 1 && r.x0 <= x1 + 1) {
            r.x0 = std::min(r.x0, x0);
            r.x1 = std::max(r.x1, x1);
            return;
        }
        if (r.x0 == x0 && r.x1 == x1 && y0 <= r.y1 + 1 && r.y0 <= y1 + 1) {
            r.y0 = std::min(r.y0, y0);
            r.y1 = std::max(r.y1, y1);
            return;
        }
    }
    if (g_gl_vram.s_up_nrects < glr::kMaxUploadRects) {
        g_gl_vram.s_up_rects[g_gl_vram.s_up_nrects++] = {1, x0, y0, x1, y1};
        return;
    }
    // With the list full, the waiting entries are uploaded and the new one starts a fresh list.
    if (g_gl_context.s_raster_ok) {
        flush_cpu_upload();
        g_gl_vram.s_up_rects[0] = {1, x0, y0, x1, y1};
        g_gl_vram.s_up_nrects = 1;
        return;
    }
    // Without a rasteriser nothing can be uploaded, so the whole list shrinks into one bounding
    // box and no area is lost.
    DirtyRect all{1, x0, y0, x1, y1};
    for (int i = 0; i < g_gl_vram.s_up_nrects; ++i)
        glr::rect_add(all, g_gl_vram.s_up_rects[i].x0, g_gl_vram.s_up_rects[i].y0,
                      g_gl_vram.s_up_rects[i].x1, g_gl_vram.s_up_rects[i].y1);
    g_gl_vram.s_up_rects[0] = all;
    g_gl_vram.s_up_nrects = 1;
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // Transfers wrap at the edges of VRAM, so one may fall into up to four pieces, two in each
    // direction.
    int cols[2][2], rows[2][2];
    const int nc = wrap_pieces(x, w, kVramW, cols), nr = wrap_pieces(y, h, kVramH, rows);
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c)
            up_add(cols[c][0], rows[r][0], cols[c][0] + cols[c][1] - 1,
                   rows[r][0] + rows[r][1] - 1);
}

void flush_cpu_upload() {
    if (g_gl_vram.s_up_nrects == 0 || !g_gl_context.s_raster_ok) return;
    // Draws queued earlier go first: they must sample the old texels, and their pixels must lie
    // beneath the upload, not on top of it.
    flush_batches(kSiteCpuUpload);
    // Queued tile draws sample the textures as they are now.
    hiw_flush_queue();
    const bool diag = gl_upload_diag_on();
    const uint64_t t_start = diag ? gl_renderer_perf_ticks() : 0;
    uint64_t t_convert = 0, t_upload = 0;
    DirtyRect rects[glr::kMaxUploadRects];
    // The list is copied and emptied before the work, so anything added from here on is kept for
    // the next flush.
    const int n = g_gl_vram.s_up_nrects;
    std::copy(g_gl_vram.s_up_rects, g_gl_vram.s_up_rects + n, rects);
    g_gl_vram.s_up_nrects = 0;
    g_gl_vram.s_conv.resize(static_cast<size_t>(kVramW) * kVramH);
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    for (int i = 0; i < n; ++i) {
        const DirtyRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        gl_coh_note(kGlCohFlush, r.x0, r.y0, r.x1, r.y1);
        const uint64_t t0 = diag ? gl_renderer_perf_ticks() : 0;
        uint32_t* out = g_gl_vram.s_conv.data();
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                // Each 5-bit channel moves to the top of a byte, red lowest, and the mask bit
                // becomes the alpha: 0x801F turns into 0xFF0000F8. The alpha is what the blit
                // sorts its two passes by.
                const uint16_t p = g_gl_backend.s_vram[y * kVramW + x];
                *out++ = static_cast<uint32_t>((p & 31) << 3) |
                         static_cast<uint32_t>(((p >> 5) & 31) << 3) << 8 |
                         static_cast<uint32_t>(((p >> 10) & 31) << 3) << 16 |
                         ((p & 0x8000) ? 0xFF000000u : 0u);
            }
        const uint64_t t1 = diag ? gl_renderer_perf_ticks() : 0;
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_context.process.s_up_tex);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                                   g_gl_vram.s_conv.data());
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_context.process.s_raw_tex);
        // The unchanged words also go into the native-word texture, straight out of the full-width
        // CPU copy, hence the row length. That texture is then current, so the area is not marked
        // in s_pack_dirty.
        g_gl_api.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER,
                                   GL_UNSIGNED_SHORT, g_gl_backend.s_vram + r.y0 * kVramW + r.x0);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (diag) {
            const uint64_t t2 = gl_renderer_perf_ticks();
            t_convert += t1 - t0;
            t_upload += t2 - t1;
            gl_upload_diag_add(kGlUploadPixels, static_cast<uint64_t>(w) * h);
        }
    }
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The CPU copy already holds the final words. With the mask check left on, pixels whose
    // stencil bit is set would keep their old colour and the two copies would differ.
    const int saved_check = g_gl_draw.s_mask_check;
    g_gl_draw.s_mask_check = 0;
    blit_begin(g_gl_context.process.s_up_tex, g_gl_context.s_hr_scale, 0);
    for (int i = 0; i < n; ++i) {
        scissor_native(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1);
        blit_two_passes(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1, 0);
    }
    g_gl_draw.s_mask_check = saved_check;
    gl_draw_end();
    // The tiles follow after the surface has been drawn, so they are refreshed from the new
    // contents.
    for (int i = 0; i < n; ++i)
        hiw_refresh_rect(rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1);
    if (diag) {
        gl_upload_diag_add(kGlUploadFlushes, 1);
        gl_upload_diag_add(kGlUploadRects, static_cast<uint64_t>(n));
        gl_upload_diag_add(kGlUploadConvertTicks, t_convert);
        gl_upload_diag_add(kGlUploadTicks, t_upload);
        gl_upload_diag_add(kGlUploadFlushTicks, gl_renderer_perf_ticks() - t_start);
    }
}

void pack_flush() {
    if (!g_gl_context.s_raster_ok || !g_gl_vram.s_pack_dirty.valid) return;
    // Queued wide mirrors sample the texels as they were when their batches were drawn.
    gl_wide_queue_flush();
    const DirtyRect r = g_gl_vram.s_pack_dirty;
    // Only the flag is cleared; the rectangle itself was copied the line before.
    g_gl_vram.s_pack_dirty.valid = 0;
    hiw_flush_queue();
    gl_coh_note(kGlCohPack, r.x0, r.y0, r.x1, r.y1);
    if (g_gl_hd_draw.s_hd_native_authority) {
        // The CPU copy holds the faithful words; the surface holds replacement colours.
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_context.process.s_raw_tex);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1,
                                   GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                                   g_gl_backend.s_vram + r.y0 * kVramW + r.x0);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_raw_fbo);
    g_gl_api.p_glViewport(0, 0, kVramW, kVramH);
    g_gl_api.p_glEnable(GL_SCISSOR_TEST);
    // The draw has no vertex data of its own, and the scissor holds it to the dirty rectangle.
    g_gl_api.p_glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glUseProgram(g_gl_context.process.s_pack.prog);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_pack.u_scale, g_gl_context.s_hr_scale);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_context.process.s_hr_tex);
    g_gl_api.p_glBindVertexArray(g_gl_context.process.s_empty_vao);
    g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl_draw_end();
}

void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    if (!g_gl_vram.s_pack_dirty.valid) return;
    const DirtyRect& p = g_gl_vram.s_pack_dirty;
    // Widths in VRAM words of a page 256 texels wide: four 4-bit texels share a word, two 8-bit
    // texels do, and a 15-bit texel fills one. An 8-bit page at column 640 therefore covers
    // columns 640 to 767.
    static constexpr int kPageWidth[3] = {64, 128, 256};
    static constexpr int kClutWidth[2] = {16, 256};
    constexpr int kPageRows = 256;
    bool hit = false;
    // A negative page_x skips the page test, leaving just the palette to check.
    if (page_x >= 0) {
        const int x1 = page_x + kPageWidth[std::clamp(depth, 0, 2)] - 1;
        hit = page_x <= p.x1 && x1 >= p.x0 && page_y <= p.y1 && page_y + kPageRows - 1 >= p.y0;
    }
    // Depths 0 and 1 go through a palette of 16 or 256 words in one row; direct colour at depth 2
    // has none.
    if (!hit && depth < 2)
        hit = clut_y >= p.y0 && clut_y <= p.y1 && clut_x <= p.x1 &&
              clut_x + kClutWidth[depth] - 1 >= p.x0;
    if (!hit) return;
    // Textured draws already queued expect the texels from before the packing, so they are drawn
    // first.
    flush_tex_batch(kSitePackSampling);
    pack_flush();
}

void ensure_cpu() {
    if (!g_gl_context.s_raster_ok || !g_gl_vram.s_gpu_dirty) return;
    // The CPU copy is already right, so the pending readback is dropped instead of overwriting it.
    if (gl_cpu_is_authority()) {
        g_gl_vram.s_gpu_dirty = 0;
        g_gl_vram.s_cpu_dirty.valid = 0;
        return;
    }
    // Each step feeds the next: batches reach the surface, uploads follow, packing turns the
    // surface into words, and the words are read. Without the upload, the read could put older GL
    // words over CPU words that were still waiting.
    flush_batches(kSiteEnsureCpu);
    flush_cpu_upload();
    pack_flush();
    // The flag without a rectangle means that the extent is unknown, so all of VRAM is read.
    const DirtyRect r = g_gl_vram.s_cpu_dirty.valid ? g_gl_vram.s_cpu_dirty
                                                    : DirtyRect{1, 0, 0, kVramW - 1, kVramH - 1};
    read_raw(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1,
             g_gl_backend.s_vram + r.y0 * kVramW + r.x0, kVramW);
    gl_coh_note(kGlCohEnsure, r.x0, r.y0, r.x1, r.y1);
    g_gl_vram.s_gpu_dirty = 0;
    g_gl_vram.s_cpu_dirty.valid = 0;
}

void depth24_upload_policy() {
    if (!g_gl_context.s_raster_ok) return;
    const int d24 = gpu_display_is_depth24();
    if (d24 && !g_gl_vram.s_depth24_skip_up) {
        // This must come before s_depth24_skip_up is set: with the flag on, the CPU copy counts as
        // the authority and ensure_cpu would drop GL's drawing instead of reading it.
        ensure_cpu();
        g_gl_vram.s_up_nrects = 0;
        g_gl_vram.s_d24_skip_fb.valid = 0;
        g_gl_vram.s_depth24_skip_up = 1;
        return;
    }
    if (d24 || !g_gl_vram.s_depth24_skip_up) return;
    // The flag goes down before the band is queued, so that from here on GL drawing is tracked for
    // readback again.
    g_gl_vram.s_depth24_skip_up = 0;
    // The CPU copy held the band while the movie played: bring GL up to it rather than wiping
    // it, so that the picture, reads and saves agree on what VRAM holds.
    if (g_gl_vram.s_d24_skip_fb.valid) {
        up_add(g_gl_vram.s_d24_skip_fb.x0, g_gl_vram.s_d24_skip_fb.y0, g_gl_vram.s_d24_skip_fb.x1,
               g_gl_vram.s_d24_skip_fb.y1);
        g_gl_vram.s_d24_skip_fb.valid = 0;
    }
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
}

void gl_vram_reset() {
    gl_batches_reset();
    hiw_reset();
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
    // A clear obeys the scissor and the colour and stencil write masks, so they are opened first
    // to reach the whole surface.
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClearColor(0, 0, 0, 0);
    g_gl_api.p_glClearStencil(0);
    g_gl_api.p_glClearDepth(1.0);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_vram.s_pack_dirty.valid = 0;
    g_gl_vram.s_gpu_dirty = 0;
    g_gl_vram.s_cpu_dirty.valid = 0;
    g_gl_vram.s_depth24_skip_up = 0;
    g_gl_vram.s_d24_skip_fb.valid = 0;
    g_gl_vram.s_up_nrects = 0;
    g_gl_vram.s_stencil_valid = 1;
    g_gl_vram.s_stencil_stale.valid = 0;
    // The surface is now black, but the CPU copy may hold data; queuing all of VRAM brings GL back
    // in line at the next flush.
    up_add(0, 0, kVramW - 1, kVramH - 1);
    present_dirty_all();
}

// ---- Back-end operations on VRAM --------------------------------------------------------

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (pass_refuse_write("fill", x, y, w, h)) return;
    // The policy runs before the drawing decision because gl_sw_draws depends on the flag it may
    // change.
    depth24_upload_policy();
    if (gl_sw_draws()) sw_fill_rect(x, y, w, h, colour);
    if (!g_gl_context.s_raster_ok || w <= 0 || h <= 0) return;
    flush_batches(kSiteFill);
    depth_invalidate(kDepthReasonFill);
    // Uploads queued before the fill must land before it, or a later flush would draw them over
    // the filled area.
    flush_cpu_upload();
    hr_begin(0);
    g_gl_api.p_glStencilMask(0xFF);
    g_gl_api.p_glClearColor(unit5(colour & 31), unit5((colour >> 5) & 31),
                            unit5((colour >> 10) & 31), (colour & 0x8000) ? 1.0f : 0.0f);
    // The stencil takes the colour's mask bit. Clears ignore the stencil test, so the fill also
    // replaces pixels that the mask check would protect.
    g_gl_api.p_glClearStencil((colour & 0x8000) ? 1 : 0);
    int cols[2][2], rows[2][2];
    const int nc = wrap_pieces(x, w, kVramW, cols), nr = wrap_pieces(y, h, kVramH, rows);
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) {
            const int x1 = cols[c][0] + cols[c][1] - 1, y1 = rows[r][0] + rows[r][1] - 1;
            scissor_native(cols[c][0], rows[r][0], x1, y1);
            g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            mark_drawn(cols[c][0], rows[r][0], x1, y1);
            gl_coh_note(kGlCohFill, cols[c][0], rows[r][0], x1, y1);
        }
    // The clear value is put back to 0 so that a later stencil clear does not inherit this fill's
    // mask bit.
    g_gl_api.p_glClearStencil(0);
    gl_draw_end();
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c)
            hiw_clear_rect(cols[c][0], rows[r][0], cols[c][1], rows[r][1], unit5(colour & 31),
                           unit5((colour >> 5) & 31), unit5((colour >> 10) & 31),
                           (colour & 0x8000) ? 1 : 0);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (pass_refuse_write("copy", dx, dy, w, h)) return;
    depth24_upload_policy();
    if (gl_sw_draws()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!g_gl_context.s_raster_ok || w <= 0 || h <= 0) return;
    flush_batches(kSiteCopy);
    flush_cpu_upload();
    // The size is capped at VRAM's, so the source and destination pieces cover the same number of
    // columns and rows.
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    gl_coh_note(kGlCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    const int s = g_gl_context.s_hr_scale;
    // The scratch surface holds the whole source at scales below 3; above, the copy goes in
    // tiles the scratch can hold.
    const int tile_w = std::min(w, g_gl_context.s_scratch_w / s),
              tile_h = std::min(h, g_gl_context.s_scratch_h / s);
    for (int ty = 0; ty < h; ty += tile_h)
        for (int tx = 0; tx < w; tx += tile_w) {
            const int cw = std::min(tile_w, w - tx), ch = std::min(tile_h, h - ty);
            // Gather the source pieces first so that an overlapping copy reads old contents.
            int cols[2][2], rows[2][2];
            int nc = wrap_pieces(sx + tx, cw, kVramW, cols),
                nr = wrap_pieces(sy + ty, ch, kVramH, rows);
            // ox and oy add up the sizes of earlier pieces, so a source that wraps arrives as one
            // unbroken picture at the scratch surface's origin.
            for (int r = 0, oy = 0; r < nr; oy += rows[r][1], ++r)
                for (int c = 0, ox = 0; c < nc; ox += cols[c][1], ++c)
                    gl_blit_rect(g_gl_context.process.s_hr_fbo, g_gl_context.process.s_scratch_fbo,
                                 cols[c][0] * s, rows[r][0] * s, ox * s, oy * s, cols[c][1] * s,
                                 rows[r][1] * s);
            blit_begin(g_gl_context.process.s_scratch_tex, 1, g_gl_draw.s_mask_set);
            nc = wrap_pieces(dx + tx, cw, kVramW, cols);
            nr = wrap_pieces(dy + ty, ch, kVramH, rows);
            for (int r = 0, oy = 0; r < nr; oy += rows[r][1], ++r)
                for (int c = 0, ox = 0; c < nc; ox += cols[c][1], ++c) {
                    const int x0 = cols[c][0], y0 = rows[r][0];
                    const int x1 = x0 + cols[c][1] - 1, y1 = y0 + rows[r][1] - 1;
                    // The offset turns destination pixels into scratch pixels. For a destination
                    // of 100 columns at 1000, the first piece has offset -1000 * s, and the
                    // wrapped one, at column 0 after 24 columns, has 24 * s.
                    g_gl_api.p_glUniform2i(g_gl_context.process.s_blit.u_src_off, (ox - x0) * s,
                                           (oy - y0) * s);
                    scissor_native(x0, y0, x1, y1);
                    // The mask-set state forces the bit on copied pixels; otherwise they keep the
                    // source's bit, and with the mask check on, protected destination pixels stay.
                    blit_two_passes(x0, y0, x1, y1, g_gl_draw.s_mask_set);
                    mark_drawn(x0, y0, x1, y1);
                    gl_coh_note(kGlCohCopy, x0, y0, x1, y1);
                }
            gl_draw_end();
        }
    hiw_copy_rect(sx, sy, dx, dy, w, h);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    if (pass_refuse_write("upload", x, y, w, h)) return;
    depth24_upload_policy();
    // The CPU copy takes the words at once and GL gets them later from that copy, so pixels need
    // not stay valid after the call.
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (w <= 0 || h <= 0) return;
    const bool all = w >= kVramW && h >= kVramH;
    // During a 24-bit display, frames go to the CPU copy alone and their band is remembered;
    // uploading each one to GL would be wasted. Other transfers, such as textures, are still
    // queued.
    if (g_gl_vram.s_depth24_skip_up && !all &&
        looks_like_movie_frame(x & (kVramW - 1), y & (kVramH - 1), w, h)) {
        depth24_mark_scanout_band();
        return;
    }
    // A transfer over all of VRAM is queued below and covers any remembered band, so the band
    // needs no upload of its own later.
    if (g_gl_vram.s_depth24_skip_up && all) g_gl_vram.s_d24_skip_fb.valid = 0;
    up_add_transfer(x, y, w, h);
    gl_coh_note(kGlCohUpload, x, y, x + w - 1, y + h - 1);
}

void glb_vram_write(int x, int y, uint16_t value) {
    // A single word takes the transfer path, so the 24-bit policy, the refusal and the merging of
    // uploads apply to it as well.
    glb_vram_transfer_in(x, y, 1, 1, &value);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels) {
    // The software side reads the CPU copy, so GL's drawing has to be there first.
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, pixels);
}

uint16_t glb_vram_read(int x, int y) {
    ensure_cpu();
    return sw_vram_read(x, y);
}

// ---- Public coherence and probes --------------------------------------------------------

void gl_renderer_flush_cpu_uploads() {
    gl_rth_acquire("flush_cpu_uploads");
    if (!g_gl_context.s_raster_ok) return;
    flush_batches(kSiteFlushUploads);
    flush_cpu_upload();
}

void gl_renderer_sync_cpu() {
    gl_rth_acquire("sync_cpu");
    ensure_cpu();
}

void gl_renderer_restage_vram_after_savestate() {
    gl_rth_acquire("restage_vram_after_savestate");
    if (g_gl_context.s_raster_ok && g_gl_backend.s_vram != nullptr) {
        // Queued rectangles and the movie band describe the VRAM from before the load; a single
        // upload of everything replaces them.
        g_gl_vram.s_up_nrects = 0;
        g_gl_vram.s_d24_skip_fb.valid = 0;
        g_gl_vram.s_depth24_skip_up = 0;
        up_add(0, 0, kVramW - 1, kVramH - 1);
        flush_cpu_upload();
    }
    // The flag was taken down for the full upload. If the loaded state shows a 24-bit picture it
    // goes up again, with the band marked so that leaving the mode uploads it.
    if (gpu_display_is_depth24()) {
        g_gl_vram.s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (gl_cpu_is_authority()) {
        g_gl_vram.s_gpu_dirty = 0;
        g_gl_vram.s_cpu_dirty.valid = 0;
    }
    gl_pass_forget_backup();
    // The loaded VRAM holds other textures: the HD texture tracking is rebuilt from it.
    if (gl_renderer_hd_texture_mode()) gpu_hd_textures_restage();
}

int gl_renderer_set_cpu_auth_dual(int on) {
    gl_rth_acquire("set_cpu_auth_dual");
    g_gl_vram.s_cpu_auth_dual = on != 0 ? 1 : 0;
    // Switching on declares the CPU copy right as it stands and drops GL's pending readback. A
    // caller that needs that drawing calls gl_renderer_sync_cpu beforehand.
    if (g_gl_vram.s_cpu_auth_dual) {
        g_gl_vram.s_gpu_dirty = 0;
        g_gl_vram.s_cpu_dirty.valid = 0;
    }
    return g_gl_vram.s_cpu_auth_dual;
}

int gl_renderer_cpu_auth_dual() {
    return g_gl_vram.s_cpu_auth_dual;
}

namespace {

// The displayed rectangle at the internal scale as 0xAARRGGBB rows `stride` bytes apart.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t* dst, int stride, int64_t max_pixels,
                         int* out_w, int* out_h) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || dst == nullptr || !g_gl_context.s_raster_ok ||
        !g_gl_context.s_ctx || x + w > kVramW || y + h > kVramH)
        return 0;
    const int s = g_gl_context.s_out_scale;
    // 320 x 240 at scale 4 makes 1280 x 960 = 1228800 pixels and needs a stride of at least 5120
    // bytes. The stride must be a multiple of 4 because GL takes the row length in pixels.
    const int64_t pixels = static_cast<int64_t>(w) * s * h * s;
    if (pixels > max_pixels || stride % 4 != 0 || stride < 4 * w * s) return 0;
    flush_batches(kSiteReadDisplay);
    flush_cpu_upload();
    GLuint source = g_gl_context.process.s_hr_fbo;
    if (g_gl_context.s_hiw) {
        // The window reads from the tile that holds the columns.
        hiw_flush_queue();
        const HiwTile* t = hiw_tile_holding(x, w);
        // If no single tile holds the columns there is nothing to read from, and the 0 lets
        // gl_renderer_capture_display_hires turn to the software picture.
        if (t == nullptr) return 0;
        source = t->fbo;
        x -= t->x0;
        hiw_read_back_fence();
    }
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl_api.p_glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    g_gl_api.p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The surface's alpha carries the mask bit, so it is forced to opaque for the picture.
    for (int r = 0; r < h * s; ++r)
        for (int c = 0; c < w * s; ++c)
            dst[static_cast<size_t>(r) * (stride / 4) + c] |= 0xFF000000u;
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return static_cast<int>(pixels);
}

} // namespace

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int max_pixels,
                                   int* out_w, int* out_h) {
    gl_rth_acquire("read_display_hires");
    return gl_read_display_argb(x, y, w, h, dst, w * g_gl_context.s_out_scale * 4, max_pixels,
                                out_w, out_h);
}

int gl_renderer_capture_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h) {
    gl_rth_acquire("capture_display_hires");
    if (w <= 0 || h <= 0 || dst == nullptr ||
        static_cast<int64_t>(w) * g_gl_context.s_out_scale * 4 > stride)
        return 0;
    depth24_upload_policy();
    // A 24-bit picture lives in the CPU copy alone, so the GL surface is not asked for it; a GL
    // read that fails also continues with the software picture below.
    if (stride > 0 && stride % 4 == 0 && g_gl_context.s_raster_ok && !g_gl_vram.s_depth24_skip_up) {
        const int n = gl_read_display_argb(x, y, w, h, dst, stride, INT32_MAX, nullptr, nullptr);
        if (n > 0) return n;
    }
    ensure_cpu();
    return sw_render_display_hires(dst, stride, x, y, w, h);
}

bool fbo_peek_refused(int x, int y, int w, int h) {
    return !g_gl_context.s_raster_ok || !g_gl_context.s_ctx || w <= 0 || h <= 0 || x < 0 || y < 0 ||
           int64_t{x} + w > kVramW || int64_t{y} + h > kVramH;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    gl_rth_acquire("fbo_peek");
    if (fbo_peek_refused(x, y, w, h)) return 0;
    flush_batches(kSitePeek);
    flush_cpu_upload();
    // Marking the rectangle dirty forces it to be packed again, so the words come from what the
    // surface holds now. out must have room for w * h words, stored without gaps.
    glr::rect_add(g_gl_vram.s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    gl_coh_note(kGlCohPeek, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out, w);
    return 1;
}

int gl_renderer_vram_diff(GlVramDiff* out) {
    gl_rth_acquire("vram_diff");
    if (!g_gl_context.s_raster_ok || !g_gl_context.s_ctx || out == nullptr) return 0;
    std::unique_ptr<uint16_t[]> gl(new (std::nothrow) uint16_t[kVramW * kVramH]);
    if (!gl) return 0;
    flush_batches(kSiteVramDiff);
    flush_cpu_upload();
    // All of VRAM is packed anew, so the comparison sees the surface itself and not words left
    // from an earlier packing.
    glr::rect_add(g_gl_vram.s_pack_dirty, 0, 0, kVramW - 1, kVramH - 1);
    pack_flush();
    gl_coh_note(kGlCohDiff, 0, 0, kVramW - 1, kVramH - 1);
    read_raw(0, 0, kVramW, kVramH, gl.get(), kVramW);
    *out = GlVramDiff{0, {kVramW, kVramH, -1, -1}, {}, {}};
    // The box started inverted, at the size of VRAM and -1, so the first mismatch sets all four
    // edges; an untouched box means that the copies agree.
    int samples = 0;
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) {
            const uint16_t g = gl[y * kVramW + x], c = g_gl_backend.s_vram[y * kVramW + x];
            if (g == c) continue;
            ++out->mismatches;
            out->box[0] = std::min(out->box[0], x);
            out->box[1] = std::min(out->box[1], y);
            out->box[2] = std::max(out->box[2], x);
            out->box[3] = std::max(out->box[3], y);
            if (out->mismatches % kSampleEvery == 1 && samples < kSamples) {
                out->sample_pos[samples][0] = x;
                out->sample_pos[samples][1] = y;
                out->sample_words[samples][0] = g;
                out->sample_words[samples][1] = c;
                ++samples;
            }
        }
    // One more than the samples taken, so that 0 is left for failure: no mismatch gives 1, and
    // 2000 mismatches give samples 1, 978 and 1955 and the result 4.
    return samples + 1;
}

void gl_renderer_diag(int32_t* readback_pending, GlUploadDiag* uploads, GlPackDiag* pack) {
    gl_rth_acquire("diag");
    if (readback_pending) *readback_pending = g_gl_vram.s_gpu_dirty;
    if (uploads) {
        *uploads = {g_gl_vram.s_up_nrects, 0, 0, 0, 0};
        // The extremes let the first rectangle set all four edges. With an empty list the zeros
        // stay.
        if (g_gl_vram.s_up_nrects > 0) {
            uploads->x0 = uploads->y0 = INT32_MAX;
            uploads->x1 = uploads->y1 = INT32_MIN;
        }
        for (int i = 0; i < g_gl_vram.s_up_nrects; ++i) {
            uploads->x0 = std::min(uploads->x0, g_gl_vram.s_up_rects[i].x0);
            uploads->y0 = std::min(uploads->y0, g_gl_vram.s_up_rects[i].y0);
            uploads->x1 = std::max(uploads->x1, g_gl_vram.s_up_rects[i].x1);
            uploads->y1 = std::max(uploads->y1, g_gl_vram.s_up_rects[i].y1);
        }
    }
    if (pack)
        *pack = {g_gl_vram.s_pack_dirty.valid, g_gl_vram.s_pack_dirty.x0, g_gl_vram.s_pack_dirty.y0,
                 g_gl_vram.s_pack_dirty.x1, g_gl_vram.s_pack_dirty.y1};
}
