// The software rasteriser's primitive loops one at a time, over a VRAM image holding noisy
// textures: the kinds a game draws most (modulated 15-bit and 4-bit CLUT textures, a textured
// span, a semi-transparent gouraud triangle, a full-screen fill) at about a sprite's or a wall's
// size.
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kPage15 = 7 | (2 << 7); // 15-bit texels at x 448
constexpr int kPage4 = 5;             // 4-bit texels at x 320
constexpr int kClutX = 320, kClutY = 480;

struct Raster {
    Raster() {
        uint32_t x = 0x1234567u;
        for (uint16_t& p : vram) {
            x = x * 1664525u + 1013904223u;
            p = static_cast<uint16_t>(x >> 16);
        }
        sw_renderer_set_scale(1);
        sw_renderer_init(vram);
        sw_set_draw_area(0, 0, 319, 239);
        sw_set_color_modulation(200, 96, 150, 0);
    }
    ~Raster() { std::memset(vram, 0, sizeof vram); }
};

void BM_TexturedTriangle(benchmark::State& state, int page) {
    Raster raster;
    for (auto _ : state)
        sw_draw_textured_triangle(10, 10, 0, 0, 200, 30, 190, 20, 60, 200, 30, 180, kClutX, kClutY,
                                  page);
}
BENCHMARK_CAPTURE(BM_TexturedTriangle, 15Bit, kPage15);
BENCHMARK_CAPTURE(BM_TexturedTriangle, 4Bit, kPage4);

// The span loop alone, as a lit cube face draws it: a quad of 256 x 128 pixels in two modulated
// 15-bit triangles whose texels step along both axes at once. The counter is the time per pixel.
void BM_TexturedSpan(benchmark::State& state) {
    constexpr int kWidth = 256, kHeight = 128;
    Raster raster;
    for (auto _ : state) {
        sw_draw_textured_triangle(0, 0, 40, 0, kWidth, 0, 250, 60, 0, kHeight, 0, 120, kClutX,
                                  kClutY, kPage15);
        sw_draw_textured_triangle(kWidth, 0, 250, 60, 0, kHeight, 0, 120, kWidth, kHeight, 210, 180,
                                  kClutX, kClutY, kPage15);
    }
    state.counters["per_pixel"] =
        benchmark::Counter(kWidth * kHeight, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_TexturedSpan);

void BM_TexturedRect4Bit(benchmark::State& state) {
    Raster raster;
    for (auto _ : state)
        sw_draw_textured_rect(40, 40, 64, 64, 0, 0, kClutX, kClutY, kPage4);
}
BENCHMARK(BM_TexturedRect4Bit);

// A picture as a sprite shows it: an unmodulated 15-bit rectangle of 64 x 48 texels. The counter
// is the time per pixel.
void BM_TexturedRect15BitRaw(benchmark::State& state) {
    constexpr int kWidth = 64, kHeight = 48, kNeutral = 128;
    Raster raster;
    sw_set_color_modulation(kNeutral, kNeutral, kNeutral, 0);
    for (auto _ : state)
        sw_draw_textured_rect(248, 8, kWidth, kHeight, 0, 0, kClutX, kClutY, kPage15);
    state.counters["per_pixel"] =
        benchmark::Counter(kWidth * kHeight, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_TexturedRect15BitRaw);

// A line of text as a game's font draws it: 8 x 8 glyphs from the cells of a sparse 4-bit font
// page (two texel words in three hold only zero indices, and CLUT entry 0 is transparent), each
// its own unmodulated rectangle. The counter is the time per glyph.
void BM_GlyphRects4Bit(benchmark::State& state) {
    constexpr int kGlyphs = 32, kCell = 8, kCellsPerRow = 16, kAdvance = 6;
    constexpr int kPageX = (kPage4 & 15) * 64, kPageWords = 64, kNeutral = 128;
    Raster raster;
    for (int row = 0; row < kCell * kGlyphs / kCellsPerRow; ++row)
        for (int word = 0; word < kPageWords; ++word)
            if ((row + word) % 3 != 0) vram[row * kVramWidth + kPageX + word] = 0;
    vram[kClutY * kVramWidth + kClutX] = 0;
    sw_set_color_modulation(kNeutral, kNeutral, kNeutral, 0);
    for (auto _ : state)
        for (int g = 0; g < kGlyphs; ++g)
            sw_draw_textured_rect(8 + kAdvance * g, 200, kCell, kCell, (g % kCellsPerRow) * kCell,
                                  (g / kCellsPerRow) * kCell, kClutX, kClutY, kPage4);
    state.counters["per_glyph"] = benchmark::Counter(
        kGlyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlyphRects4Bit);

void BM_GouraudTriangleAverage(benchmark::State& state) {
    Raster raster;
    sw_set_semi_transparency(1, 0);
    for (auto _ : state)
        sw_draw_gouraud_triangle(0, 0, 0x001F, 300, 20, 0x03E0, 40, 230, 0x7C00);
}
BENCHMARK(BM_GouraudTriangleAverage);

void BM_FillScreen(benchmark::State& state) {
    Raster raster;
    for (auto _ : state)
        sw_fill_rect(0, 0, 320, 240, 0x1234);
}
BENCHMARK(BM_FillScreen);

} // namespace
