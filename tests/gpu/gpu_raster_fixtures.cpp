/*
 * Builds a table of small drawing scenes for a renderer back end, each with the VRAM words it must
 * leave behind, and compares a back end's VRAM with them. A scene draws through the back end's
 * function pointers; the comparison then reads the scene's region back and expects the background
 * word wherever no pixel is listed. Scenes reuse the same coordinates and leave draw area, mask,
 * blending and texture state changed, so each one needs cleared VRAM and default state before its
 * draw callback runs. Regions are often larger than the shape, so that stray pixels around it show
 * up too.
 */
#include "gpu_raster_fixtures.h"

#include <cstdio>
#include <map>
#include <utility>

namespace {

// VRAM words hold five bits per channel with red lowest; bit 15 is the mask bit and stays clear in
// these colours.
constexpr uint16_t kRed = 0x001F;
constexpr uint16_t kGreen = 0x03E0;
constexpr uint16_t kBlue = 0x7C00;

// Packs channels of 0 to 31 without masking them, so a larger value would spill into the next
// channel. For example, rgb(1, 2, 3) is 1 + 64 + 3072 = 0x0C41.
constexpr uint16_t rgb(int r, int g, int b) {
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// Texture pages in the console layout: x base in units of 64, depth in bits 7-8.
constexpr int kPage4 = 1;             // 4-bit CLUT at x 64
constexpr int kPage8 = 2 | (1 << 7);  // 8-bit CLUT at x 128
constexpr int kPage15 = 3 | (2 << 7); // 15-bit direct at x 192
// The palette rows 500 and 501 lie well away from the pixels the textured scenes draw and compare.
constexpr int kClutX = 0, kClutY = 500;

// Both ends are included, unlike the rasterised spans, whose right edge is excluded: a row
// covering [0, 4) is written span(0, 3, ...).
std::vector<RasterPixel> span(int x0, int x1, int y, uint16_t word) {
    std::vector<RasterPixel> out;
    for (int x = x0; x <= x1; ++x)
        out.push_back({x, y, word});
    return out;
}

// Takes two inclusive corners, as set_draw_area does, not a width and height like the rectangle
// calls.
std::vector<RasterPixel> box(int x0, int y0, int x1, int y1, uint16_t word) {
    std::vector<RasterPixel> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            out.push_back({x, y, word});
    return out;
}

// Keeps the order of the parts. If two parts list the same pixel, the later one counts, because
// the comparison overwrites earlier entries.
std::vector<RasterPixel> join(std::vector<std::vector<RasterPixel>> parts) {
    std::vector<RasterPixel> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes a single row whose width is the number of words given.
void upload(const GpuRenderBackend& b, int x, int y, std::vector<uint16_t> words) {
    b.vram_transfer_in(x, y, static_cast<int>(words.size()), 1, words.data());
}

// Texels for the 15-bit page: row 20 holds u + 1 at column u, so a pixel shows which u it read.
void upload_ramp(const GpuRenderBackend& b) {
    // The + 1 also keeps column 0 from holding 0x0000, which would be a transparent texel and
    // leave the pixel undrawn.
    std::vector<uint16_t> row(64);
    for (int u = 0; u < 64; ++u)
        row[u] = static_cast<uint16_t>(u + 1);
    b.vram_transfer_in(192, 20, 64, 1, row.data());
}

// The draw callbacks capture nothing, so everything a scene needs is set up through the back end
// it is handed. Expected pixels are either written out or computed by a loop independent of the
// rasteriser.
std::vector<RasterFixture> build() {
    std::vector<RasterFixture> f;

    // Row y covers x from 0 up to but not including 4 - y. Pixels on the slanted right edge, such
    // as (4, 0) and (2, 2), stay empty, and so does row 4.
    f.push_back({"triangle_top_left_rule", 0, 0, 6, 6, 0,
                 [](const GpuRenderBackend& b) { b.draw_flat_triangle(0, 0, 4, 0, 0, 4, kRed); },
                 join({span(0, 3, 0, kRed), span(0, 2, 1, kRed), span(0, 1, 2, kRed),
                       span(0, 0, 3, kRed)})});

    // Edges between pixel centres: each row starts and ends at the ceiling of the edge position.
    f.push_back({"triangle_fractional_edges", 18, 0, 24, 7, 0,
                 [](const GpuRenderBackend& b) {
                     // The right edge is at 27 - 7y/3. On row 1 that is 24.67, rounded up to an
                     // excluded end of 25, so the last pixel is 24; on row 2 it is 22.33, so the
                     // last is 22.
                     b.draw_flat_triangle(20, 0, 27, 0, 20, 3, kRed);
                     // Here both edges slant: left 30 + 0.6y, right 38 - y. Row 3 runs from 31.8,
                     // rounded up to 32, to an excluded 35, giving 32 to 34.
                     b.draw_flat_triangle(30, 0, 38, 0, 33, 5, kGreen);
                 },
                 join({span(20, 26, 0, kRed), span(20, 24, 1, kRed), span(20, 22, 2, kRed),
                       span(30, 37, 0, kGreen), span(31, 36, 1, kGreen), span(32, 35, 2, kGreen),
                       span(32, 34, 3, kGreen), span(33, 33, 4, kGreen)})});

    {
        // Additive blending would reveal any pixel of the shared diagonal drawn twice.
        std::vector<RasterPixel> px;
        // Pixels on the diagonal x + y = 8 belong to the green triangle, because it is that
        // triangle's left edge and the red one's right edge. Row 3 is red for 0 to 4 and green for
        // 5 to 7.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                px.push_back({x, y, x < 8 - y ? kRed : kGreen});
        f.push_back({"triangles_share_edge_once", 0, 0, 10, 10, 0,
                     [](const GpuRenderBackend& b) {
                         // Mode 1 adds to what is there. Over black a single draw leaves the plain
                         // colour, while a pixel drawn by both triangles would read 0x03FF, red
                         // plus green.
                         b.set_semi_transparency(1, 1);
                         b.draw_flat_triangle(0, 0, 8, 0, 0, 8, kRed);
                         b.draw_flat_triangle(8, 0, 8, 8, 0, 8, kGreen);
                     },
                     px});
    }

    // All three vertices lie on row 5, so the triangle has no height. The region takes in two rows
    // on either side to catch a stray line.
    f.push_back({"triangle_equal_y_draws_nothing",
                 0,
                 3,
                 24,
                 5,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_flat_triangle(0, 5, 10, 5, 20, 5, kRed); },
                 {}});

    f.push_back({"triangle_clipped_to_draw_area", 0, 0, 12, 12, 0,
                 [](const GpuRenderBackend& b) {
                     // The right and bottom limits are part of the area, so 2 to 5 by 1 to 3
                     // leaves 4 x 3 pixels. The triangle covers all of them: the far corner (5, 3)
                     // has x + y = 8, below 10.
                     b.set_draw_area(2, 1, 5, 3);
                     b.draw_flat_triangle(0, 0, 10, 0, 0, 10, kBlue);
                 },
                 box(2, 1, 5, 3, kBlue)});

    {
        // Rows y: red 2y from both edges, constant along the span [0, 8 - y).
        std::vector<RasterPixel> px;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8 - y; ++x)
                px.push_back({x, y, rgb(2 * y, 0, 0)});
        f.push_back({"gouraud_vertical_ramp", 0, 0, 10, 10, 0,
                     [](const GpuRenderBackend& b) {
                         // Red rises by 16 over 8 rows, which is 2 per row. The full 16 is not
                         // reached, since row 8 is excluded; row 7 ends at 14.
                         b.draw_gouraud_triangle(0, 0, rgb(0, 0, 0), 8, 0, rgb(0, 0, 0), 0, 8,
                                                 rgb(16, 0, 0));
                     },
                     px});
    }

    {
        // Row 0 spans [0, 8) from green 0 to 16: each pixel gets 2x.
        std::vector<RasterPixel> px;
        for (int x = 0; x < 8; ++x)
            px.push_back({x, 0, rgb(0, 2 * x, 0)});
        f.push_back({"gouraud_horizontal_row", 0, 0, 10, 1, 0,
                     [](const GpuRenderBackend& b) {
                         // Limits drawing to the single row under test; the third vertex is only
                         // there to give the triangle an area.
                         b.set_draw_area(0, 0, 1023, 0);
                         b.draw_gouraud_triangle(0, 0, rgb(0, 0, 0), 8, 0, rgb(0, 16, 0), 0, 8,
                                                 rgb(0, 0, 0));
                     },
                     px});
    }

    // A Gouraud colour is the floor of its channel's plane at the pixel: red 10 - 2.5x gives
    // 10, 7, 5, 2 (not the edge-and-span truncations 10, 8, 5, 3).
    f.push_back({"gouraud_colour_is_the_floor_of_its_plane",
                 0,
                 70,
                 5,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     b.set_draw_area(0, 70, 1023, 70);
                     // Both left vertices carry red 10, so the colour plane has no slope in y and
                     // row 70 shows the x slope alone.
                     b.draw_gouraud_triangle(0, 70, rgb(10, 0, 0), 4, 70, rgb(0, 0, 0), 0, 74,
                                             rgb(10, 0, 0));
                 },
                 {{0, 70, rgb(10, 0, 0)},
                  {1, 70, rgb(7, 0, 0)},
                  {2, 70, rgb(5, 0, 0)},
                  {3, 70, rgb(2, 0, 0)}}});

    f.push_back({"rect_clipped_to_draw_area", 0, 0, 42, 42, 0,
                 [](const GpuRenderBackend& b) {
                     // The inclusive limits keep 11 x 11 pixels of the 40 x 40 rectangle.
                     b.set_draw_area(10, 10, 20, 20);
                     b.draw_flat_rect(0, 0, 40, 40, kGreen);
                 },
                 box(10, 10, 20, 20, kGreen)});

    // A width of 0 means an empty rectangle here, not a full-width one; the height of 4 would
    // otherwise show as a column.
    f.push_back({"rect_width_zero_draws_nothing",
                 0,
                 0,
                 4,
                 4,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_flat_rect(0, 0, 0, 4, kRed); },
                 {}});

    // Both end points are drawn and y goes to the nearest row: x = 1 is at 0.33 and stays on row
    // 0, x = 2 is at 0.67 and moves to row 1.
    f.push_back({"line_shallow",
                 0,
                 0,
                 5,
                 3,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_line(0, 0, 3, 1, kRed); },
                 {{0, 0, kRed}, {1, 0, kRed}, {2, 1, kRed}, {3, 1, kRed}}});

    // A steep line steps along y, one pixel per row, here upwards from its first point. Row 2 is
    // at x 0.67, rounded to 1, and row 1 at 0.33, rounded to 0.
    f.push_back({"line_reversed_steep",
                 0,
                 0,
                 3,
                 5,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_line(1, 3, 0, 0, kBlue); },
                 {{1, 3, kBlue}, {1, 2, kBlue}, {0, 1, kBlue}, {0, 0, kBlue}}});

    // Red grows by 31 / 4 = 7.75 per pixel and is cut, not rounded: 7.75, 15.5 and 23.25 give 7,
    // 15 and 23.
    f.push_back({"shaded_line_black_to_red",
                 0,
                 0,
                 6,
                 1,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_shaded_line(0, 0, 0, 4, 0, kRed); },
                 {{0, 0, rgb(0, 0, 0)},
                  {1, 0, rgb(7, 0, 0)},
                  {2, 0, rgb(15, 0, 0)},
                  {3, 0, rgb(23, 0, 0)},
                  {4, 0, rgb(31, 0, 0)}}});

    // With both ends equal there are no steps to divide the colour change by; one pixel is drawn
    // in the first end's colour.
    f.push_back({"line_single_point",
                 0,
                 0,
                 3,
                 3,
                 0,
                 [](const GpuRenderBackend& b) { b.draw_shaded_line(1, 1, kGreen, 1, 1, kRed); },
                 {{1, 1, kGreen}}});

    // A width of 1024 has to stay a full row; masked to ten bits it would become 0. Rows 4 and 6
    // are in the region to show that only row 5 changes.
    f.push_back({"fill_full_row_width", 0, 4, 1024, 3, 0,
                 [](const GpuRenderBackend& b) { b.fill_rect(0, 5, 1024, 1, kBlue); },
                 span(0, 1023, 5, kBlue)});

    f.push_back({"fill_wraps_ignores_mask_and_area", 1000, 0, 40, 3, 0,
                 [](const GpuRenderBackend& b) {
                     // The pixel at (1010, 0) has its mask bit set, and the two calls after this
                     // one enable the mask check and shrink the draw area to one pixel. The fill
                     // is expected to go through all of that, and to carry on from x 1023 to x 0
                     // through 15.
                     b.vram_write(1010, 0, 0x8000);
                     b.set_draw_area(0, 0, 0, 0);
                     b.set_mask_bits(0, 1);
                     b.fill_rect(1008, 0, 32, 2, kGreen);
                 },
                 join({box(1008, 0, 1023, 1, kGreen), box(0, 0, 15, 1, kGreen)})});

    f.push_back({"blend_modes",
                 0,
                 0,
                 4,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     b.fill_rect(0, 0, 16, 1, rgb(10, 20, 30));
                     // With B = (10, 20, 30) and F = (15, 15, 15), mode 0 halves the sum: 12, 17,
                     // 22. Mode 1 adds, with 35 and 45 held at 31. Mode 2 subtracts F from B, with
                     // -5 held at 0. Mode 3 adds a quarter of F, which is 3 per channel: 13, 23
                     // and 33, held at 31.
                     for (int mode = 0; mode < 4; ++mode) {
                         b.set_semi_transparency(1, mode);
                         b.draw_flat_rect(mode, 0, 1, 1, rgb(15, 15, 15));
                     }
                 },
                 {{0, 0, rgb(12, 17, 22)},
                  {1, 0, rgb(25, 31, 31)},
                  {2, 0, rgb(0, 5, 15)},
                  {3, 0, rgb(13, 23, 31)}}});

    f.push_back({"mask_set_and_check",
                 0,
                 0,
                 4,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     // This pixel already carries the mask bit, so the check leaves it at 0x8001,
                     // while its neighbours are drawn and get bit 15 set.
                     b.vram_write(1, 0, 0x8001);
                     b.set_mask_bits(1, 1);
                     b.draw_flat_rect(0, 0, 3, 1, kRed);
                 },
                 {{0, 0, 0x8000 | kRed}, {1, 0, 0x8001}, {2, 0, 0x8000 | kRed}}});

    f.push_back({"texture_4bit_clut_transparent_zero",
                 100,
                 100,
                 4,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     // The lowest four bits are the leftmost texel, so the pixels read palette
                     // entries 0, 1, 2 and 3 in that order.
                     upload(b, 64, 0, {0x3210});
                     // Only the word 0x0000 is transparent. 0x8000 is also black but has its mask
                     // bit set, so it is drawn.
                     upload(b, kClutX, kClutY, {0x0000, kRed, 0x8000, kBlue});
                     // On the console a fill covers whole 16-pixel steps, so the backdrop starts
                     // at 96 to take in x 100 to 103. Its non-zero colour shows where the
                     // transparent texel left the pixel alone.
                     b.fill_rect(96, 100, 16, 1, 0x1234);
                     // 128 is the neutral factor, since a texel channel is multiplied by it and
                     // divided by 128.
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_textured_rect(100, 100, 4, 1, 0, 0, kClutX, kClutY, kPage4);
                 },
                 {{100, 100, 0x1234}, {101, 100, kRed}, {102, 100, 0x8000}, {103, 100, kBlue}}});

    f.push_back({"texture_8bit_clut_high_byte",
                 100,
                 102,
                 2,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     // Two texels share a word, so u = 5 is the high byte of the word at 128 + 5 /
                     // 2 = 130. That byte is 7 and picks the eighth palette entry, 0x0123.
                     upload(b, 130, 0, {0x0700});
                     upload(b, kClutX, kClutY + 1, {0, 0, 0, 0, 0, 0, 0, 0x0123});
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_textured_rect(100, 102, 1, 1, 5, 0, kClutX, kClutY + 1, kPage8);
                 },
                 {{100, 102, 0x0123}}});

    f.push_back(
        {"texture_modulation",
         0,
         0,
         4,
         1,
         0,
         [](const GpuRenderBackend& b) {
             // Channels become texel * factor / 128, cut and held at 31. 16 * 255 / 128 gives 31;
             // the second texel with (128, 64, 255) gives 16, 4 and 7.
             upload(b, 192, 0, {rgb(16, 16, 16), rgb(16, 8, 4)});
             b.fill_rect(0, 0, 16, 1, 0x1111);
             b.set_color_modulation(255, 255, 255, 0);
             b.draw_textured_rect(0, 0, 1, 1, 0, 0, 0, 0, kPage15);
             // Transparency depends on the texel, not on the result: a non-zero texel modulated to
             // 0x0000 is still written over the 0x1111 backdrop.
             b.set_color_modulation(0, 0, 0, 0);
             b.draw_textured_rect(1, 0, 1, 1, 0, 0, 0, 0, kPage15);
             b.set_color_modulation(128, 64, 255, 0);
             b.draw_textured_rect(2, 0, 1, 1, 1, 0, 0, 0, kPage15);
             // The last argument selects raw texels, so the zero factors have no effect.
             b.set_color_modulation(0, 0, 0, 1);
             b.draw_textured_rect(3, 0, 1, 1, 1, 0, 0, 0, kPage15);
         },
         {{0, 0, rgb(31, 31, 31)}, {1, 0, 0x0000}, {2, 0, rgb(16, 4, 7)}, {3, 0, rgb(16, 8, 4)}}});

    f.push_back({"texture_semi_transparency_per_texel",
                 0,
                 0,
                 3,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     // With blending on, bit 15 of each texel decides whether it blends. 0x8000
                     // adds black and leaves 10, the second texel replaces the backdrop, and the
                     // third gives 10 + 4 = 14. Blended pixels keep the texel's bit 15.
                     upload(b, 192, 0,
                            {0x8000, rgb(1, 2, 3), static_cast<uint16_t>(0x8000 | rgb(4, 4, 4))});
                     b.fill_rect(0, 0, 16, 1, rgb(10, 10, 10));
                     b.set_semi_transparency(1, 1);
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_textured_rect(0, 0, 3, 1, 0, 0, 0, 0, kPage15);
                 },
                 {{0, 0, static_cast<uint16_t>(0x8000 | rgb(10, 10, 10))},
                  {1, 0, rgb(1, 2, 3)},
                  {2, 0, static_cast<uint16_t>(0x8000 | rgb(14, 14, 14))}}});

    {
        // Mask 31 with offset 2 folds every u into 16..23.
        std::vector<RasterPixel> px;
        for (int j = 0; j < 32; ++j)
            px.push_back({j, 30, static_cast<uint16_t>(((j & 7) | 16) + 1)});
        f.push_back({"texture_window", 0, 30, 32, 1, 0,
                     [](const GpuRenderBackend& b) {
                         upload_ramp(b);
                         // Mask and offset count in steps of 8 texels: the mask covers the bits of
                         // 248 and the offset supplies 16, so u becomes (u & 7) | 16. Pixel 9
                         // reads u = 17, which holds 18. The vertical fields are 0, so v stays at
                         // 20.
                         b.set_texture_window(31u | (2u << 10));
                         b.set_color_modulation(128, 128, 128, 0);
                         b.draw_textured_rect(0, 30, 32, 1, 0, 20, 0, 0, kPage15);
                     },
                     px});
    }

    f.push_back({"texture_rect_scaled_mirrored",
                 0,
                 31,
                 6,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload_ramp(b);
                     b.set_color_modulation(128, 128, 128, 0);
                     // u runs from 4 down towards an excluded 0 in steps of -1, so the pixels read
                     // u = 4, 3, 2, 1 and show 5, 4, 3, 2.
                     b.draw_textured_rect_scaled(0, 31, 4, 1, 4, 20, 0, 21, 0, 0, kPage15);
                 },
                 {{0, 31, 5}, {1, 31, 4}, {2, 31, 3}, {3, 31, 2}}});

    f.push_back({"texture_rect_scaled_stretched",
                 0,
                 32,
                 8,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload_ramp(b);
                     b.set_color_modulation(128, 128, 128, 0);
                     // Four texels over eight pixels make a step of 0.5, cut to the texel below:
                     // 2, 2.5, 3, 3.5 read u = 2, 2, 3, 3.
                     b.draw_textured_rect_scaled(0, 32, 8, 1, 2, 20, 6, 21, 0, 0, kPage15);
                 },
                 {{0, 32, 3},
                  {1, 32, 3},
                  {2, 32, 4},
                  {3, 32, 4},
                  {4, 32, 5},
                  {5, 32, 5},
                  {6, 32, 6},
                  {7, 32, 6}}});

    {
        // u runs 0..8 along row 0 and shrinks by one texel per row with the right edge.
        std::vector<RasterPixel> px;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8 - y; ++x)
                px.push_back({40 + x, 40 + y, static_cast<uint16_t>(x + 1)});
        f.push_back({"textured_triangle_affine_u", 40, 40, 10, 10, 0,
                     [](const GpuRenderBackend& b) {
                         upload_ramp(b);
                         // v rises by one per screen row, so the triangle's eight rows read
                         // texture rows 20 to 27, and the ramp from row 20 has to be repeated
                         // below it.
                         for (int v = 21; v < 30; ++v) {
                             std::vector<uint16_t> row(64);
                             for (int u = 0; u < 64; ++u)
                                 row[u] = static_cast<uint16_t>(u + 1);
                             b.vram_transfer_in(192, v, 64, 1, row.data());
                         }
                         b.set_color_modulation(128, 128, 128, 0);
                         b.draw_textured_triangle(40, 40, 0, 20, 48, 40, 8, 20, 40, 48, 0, 28, 0, 0,
                                                  kPage15);
                     },
                     px});
    }

    // The vertices lie on one diagonal, so the area is zero and texture gradients, which divide by
    // it, do not exist. Nothing may be drawn, although the rows do have height.
    f.push_back({"textured_triangle_no_area",
                 40,
                 40,
                 10,
                 10,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload_ramp(b);
                     b.draw_textured_triangle(40, 40, 0, 20, 44, 44, 4, 20, 48, 48, 8, 20, 0, 0,
                                              kPage15);
                 },
                 {}});

    f.push_back({"shaded_textured_triangle_raw", 40, 40, 4, 4, 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 192, 20, {rgb(3, 5, 7)});
                     // All three vertex colours are 0, so modulation would give black; the final 1
                     // asks for raw texels and keeps (3, 5, 7).
                     b.draw_shaded_textured_triangle(40, 40, 0, 20, 0x000000, 44, 40, 0, 20,
                                                     0x000000, 40, 44, 0, 20, 0x000000, 0, 0,
                                                     kPage15, 1);
                 },
                 join({span(40, 43, 40, rgb(3, 5, 7)), span(40, 42, 41, rgb(3, 5, 7)),
                       span(40, 41, 42, rgb(3, 5, 7)), span(40, 40, 43, rgb(3, 5, 7))})});

    f.push_back({"shaded_textured_triangle_modulated", 40, 40, 2, 1, 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 192, 20, {rgb(16, 16, 16)});
                     b.set_draw_area(0, 40, 1023, 40);
                     // Vertex colours are 24-bit with red in the low byte: 0x804020 is red 0x20,
                     // green 0x40, blue 0x80. A texel of 16 becomes 16 * 32 / 128 = 4, then 8 and
                     // 16.
                     b.draw_shaded_textured_triangle(40, 40, 0, 20, 0x804020, 44, 40, 0, 20,
                                                     0x804020, 40, 44, 0, 20, 0x804020, 0, 0,
                                                     kPage15, 0);
                 },
                 span(40, 41, 40, rgb(4, 8, 16))});

    {
        // Row 0 spans [40, 48) with red modulation 0 to 16: red 2x over a texel of 16.
        std::vector<RasterPixel> px;
        for (int x = 0; x < 8; ++x)
            px.push_back({40 + x, 50, rgb(2 * x, 0, 0)});
        f.push_back({"shaded_textured_triangle_row_ramp", 38, 50, 12, 1, 0x7FFF,
                     [](const GpuRenderBackend& b) {
                         upload(b, 192, 20, {rgb(16, 16, 16)});
                         // The white backdrop makes the ramp's first pixel visible, since its
                         // colour is black, and shows that the two pixels on either side of the
                         // span are untouched.
                         b.fill_rect(32, 50, 32, 1, 0x7FFF);
                         b.set_draw_area(0, 50, 1023, 50);
                         b.draw_shaded_textured_triangle(40, 50, 0, 20, 0x000000, 48, 50, 0, 20,
                                                         0x000080, 40, 58, 0, 20, 0x000000, 0, 0,
                                                         kPage15, 0);
                     },
                     px});
    }

    // The shaded textured triangle truncates the interpolated value itself: trunc(7.5) = 7.
    f.push_back({"shaded_textured_span_truncates_value",
                 0,
                 72,
                 5,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 192, 20, {rgb(16, 16, 16)});
                     b.set_draw_area(0, 72, 1023, 72);
                     // Red falls from 0x50 = 80 by 20 per pixel: 80, 60, 40, 20. Times 16 / 128
                     // this is 10, 7.5, 5 and 2.5.
                     b.draw_shaded_textured_triangle(0, 72, 0, 20, 0x000050, 4, 72, 0, 20, 0x000000,
                                                     0, 76, 0, 20, 0x000050, 0, 0, kPage15, 0);
                 },
                 {{0, 72, rgb(10, 0, 0)},
                  {1, 72, rgb(7, 0, 0)},
                  {2, 72, rgb(5, 0, 0)},
                  {3, 72, rgb(2, 0, 0)}}});

    f.push_back({"texture_page_y_and_mask_bits",
                 200,
                 200,
                 3,
                 1,
                 0,
                 [](const GpuRenderBackend& b) {
                     // Bit 4 of the page word moves the texture base down to y 256, so u 5, v 3
                     // reads VRAM at (5, 259).
                     upload(b, 5, 259, {rgb(1, 1, 1), rgb(2, 2, 2)});
                     b.vram_write(201, 200, 0x8000);
                     b.set_mask_bits(1, 1);
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_textured_rect(200, 200, 2, 1, 5, 3, 0, 0, 0x10 | (2 << 7));
                 },
                 {{200, 200, static_cast<uint16_t>(0x8000 | rgb(1, 1, 1))}, {201, 200, 0x8000}}});

    f.push_back({"copy_mask_rules",
                 0,
                 60,
                 4,
                 2,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 0, 60, {kRed, static_cast<uint16_t>(0x8000 | kGreen), kBlue});
                     b.vram_write(1, 61, 0x8000);
                     // Enabled only once the source row and the protected pixel are in place. The
                     // copy then sets bit 15 on what it writes and skips (1, 61), whose mask bit
                     // is already set; the source row stays as it was.
                     b.set_mask_bits(1, 1);
                     b.copy_rect(0, 60, 0, 61, 3, 1);
                 },
                 {{0, 60, kRed},
                  {1, 60, static_cast<uint16_t>(0x8000 | kGreen)},
                  {2, 60, kBlue},
                  {0, 61, static_cast<uint16_t>(0x8000 | kRed)},
                  {1, 61, 0x8000},
                  {2, 61, static_cast<uint16_t>(0x8000 | kBlue)}}});

    f.push_back({"copy_keeps_source_mask_bit",
                 0,
                 62,
                 3,
                 2,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 0, 62, {kRed, static_cast<uint16_t>(0x8000 | kGreen)});
                     // With mask setting off, bit 15 is copied like any other bit: red arrives
                     // without it and green with it.
                     b.copy_rect(0, 62, 0, 63, 2, 1);
                 },
                 {{0, 62, kRed},
                  {1, 62, static_cast<uint16_t>(0x8000 | kGreen)},
                  {0, 63, kRed},
                  {1, 63, static_cast<uint16_t>(0x8000 | kGreen)}}});

    // A copy wraps at x 1024 on its source and at y 512 on its destination, as the fill does.
    f.push_back({"copy_wraps_at_both_edges",
                 10,
                 511,
                 4,
                 2,
                 0,
                 [](const GpuRenderBackend& b) {
                     upload(b, 1022, 300, {kRed, kGreen});
                     upload(b, 0, 300, {kBlue, rgb(1, 2, 3)});
                     upload(b, 1022, 301, {rgb(4, 5, 6), rgb(7, 8, 9)});
                     upload(b, 0, 301, {rgb(10, 11, 12), static_cast<uint16_t>(0x8000 | kRed)});
                     // The source columns are 1022, 1023, 0 and 1, and the destination rows 511
                     // and 0. The region also starts at row 511, so its second row is read back
                     // from row 0.
                     b.copy_rect(1022, 300, 10, 511, 4, 2);
                 },
                 {{10, 511, kRed},
                  {11, 511, kGreen},
                  {12, 511, kBlue},
                  {13, 511, rgb(1, 2, 3)},
                  {10, 0, rgb(4, 5, 6)},
                  {11, 0, rgb(7, 8, 9)},
                  {12, 0, rgb(10, 11, 12)},
                  {13, 0, static_cast<uint16_t>(0x8000 | kRed)}}});

    return f;
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its entries.
const std::vector<RasterFixture>& gpu_raster_fixtures() {
    static const std::vector<RasterFixture> fixtures = build();
    return fixtures;
}

// Call it after the fixture's draw callback has run on the same back end, as it only reads VRAM.
// An empty string means the whole region matches; otherwise there is one line per differing pixel,
// in row order.
std::string gpu_raster_fixture_mismatches(const GpuRenderBackend& b, const RasterFixture& f) {
    std::vector<uint16_t> got(static_cast<size_t>(f.region_w) * f.region_h);
    b.vram_transfer_out(f.region_x, f.region_y, f.region_w, f.region_h, got.data());
    // Listed pixels outside the region are not compared, and a pixel listed twice keeps its last
    // word.
    std::map<std::pair<int, int>, uint16_t> want;
    for (const RasterPixel& p : f.pixels)
        want[{p.x & 1023, p.y & 511}] = p.word;
    std::string out;
    for (int j = 0; j < f.region_h; ++j) {
        for (int i = 0; i < f.region_w; ++i) {
            // Wraps just as the keys of the map do, so a region that crosses x 1023 or y 511 still
            // finds its pixels: column 30 of a region at x 1000 is x 6.
            const int x = (f.region_x + i) & 1023, y = (f.region_y + j) & 511;
            const auto it = want.find({x, y});
            const uint16_t expected = it != want.end() ? it->second : f.background;
            const uint16_t actual = got[static_cast<size_t>(j) * f.region_w + i];
            if (expected == actual) continue;
            // The longest line, with a four-digit x and a three-digit y, takes 34 characters, well
            // within the buffer.
            char line[96];
            std::snprintf(line, sizeof line, "(%d,%d) want 0x%04X got 0x%04X\n", x, y, expected,
                          actual);
            out += line;
        }
    }
    return out;
}
