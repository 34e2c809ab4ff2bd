// The high-resolution window at scale 2: VRAM stays at 1x while the displayed columns are drawn
// again at the output scale into tiles; tiles follow the display, merge, refuse what does not
// fit, and take fills, uploads and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_raster_fixtures.h"

namespace {

constexpr int kScale = 2;
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kMaskedRed = 0x801F;
constexpr int kDisplayW = 320, kDisplayH = 240;

// The 5-bit colour word (no mask bit) of a 0xAARRGGBB pixel.
uint16_t word_of(uint32_t p) {
    return static_cast<uint16_t>(((p >> 16) & 0xFF) >> 3 | (((p >> 8) & 0xFF) >> 3) << 5 |
                                 ((p & 0xFF) >> 3) << 10);
}

// A hires read of a native rectangle: w x scale by h x scale pixels, 0 when refused.
struct Hires {
    int scale = kScale;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    int read = 0;
    // The 5-bit colour word (no mask bit) of the pixel at hires (x, y).
    uint16_t word(int x, int y) const { return word_of(px[static_cast<size_t>(y) * w + x]); }
    // Blocks of one native pixel whose pixels differ: detail only the output scale has.
    int split_blocks() const {
        int n = 0;
        for (int y = 0; y + scale <= h; y += scale)
            for (int x = 0; x + scale <= w; x += scale) {
                bool split = false;
                for (int j = 0; j < scale && !split; ++j)
                    for (int i = 0; i < scale && !split; ++i)
                        split = word(x + i, y + j) != word(x, y);
                n += split;
            }
        return n;
    }
};

Hires read_hires(int x, int y, int w, int h, int scale = kScale) {
    Hires r;
    r.scale = scale;
    r.px.assign(static_cast<size_t>(w) * scale * h * scale, 0);
    r.read = gl_renderer_read_display_hires(x, y, w, h, r.px.data(), static_cast<int>(r.px.size()),
                                            &r.w, &r.h);
    return r;
}

uint16_t vram_word(int x, int y) {
    uint16_t w = 0;
    GL_BACKEND.vram_transfer_out(x, y, 1, 1, &w);
    return w;
}

GlScaleInfo scale_info() {
    GlScaleInfo i{};
    gl_renderer_scale_info(&i);
    return i;
}

void present_at(int x) {
    gl_renderer_present_vram(x, 0, kDisplayW, kDisplayH, 0, 0);
}

class GlHiw : public ::testing::Test {
  protected:
    // Restarts the renderer in window mode at scale 2 with a memory budget (MiB, 0 default).
    std::string start(int budget_mib = 0) {
        gl_test_stop();
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        if (budget_mib > 0) setenv("PSX_GL_VRAM_BUDGET_MB", std::to_string(budget_mib).c_str(), 1);
        return restart(kScale);
    }
    // Restarts the renderer at a scale under the environment as it is.
    std::string restart(int scale) {
        gl_test_stop();
        ::testing::internal::CaptureStdout();
        const bool ok = gl_test_start(scale, false);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << out;
        return out;
    }
    void TearDown() override {
        gl_test_stop();
        unsetenv("PSX_GL_HIRES_WINDOW");
        unsetenv("PSX_GL_VRAM_BUDGET_MB");
        unsetenv("PSX_GL_MAX_DIM");
    }
    // Presents each display x in turn and gives what was said.
    static std::string present_all(std::initializer_list<int> xs) {
        ::testing::internal::CaptureStdout();
        for (int x : xs)
            present_at(x);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(GlHiw, StartsWithVramAtOneAndTheDisplayAtTheOutputScale) {
    const std::string out = start();
    EXPECT_NE(out.find("keeping VRAM at 1x and the displayed area at 2x (high-resolution window)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("GL GPU pipeline ready (internal scale 2x windowed,"), std::string::npos)
        << out;
    const GlScaleInfo i = scale_info();
    EXPECT_EQ(i.windowed, 1);
    EXPECT_EQ(i.output, 2);
    EXPECT_EQ(i.hr_scale, 1);
    EXPECT_EQ(i.fbo_w, 1024);
    EXPECT_EQ(i.hires_window_tiles, 0);
    // Without a tile the display cannot be read at the output scale.
    EXPECT_EQ(read_hires(0, 0, 64, 64).read, 0);
}

TEST_F(GlHiw, ATriangleInTheDisplayIsDrawnAtTheOutputScaleWhileVramStaysExact) {
    start();
    const std::string said = present_all({0});
    EXPECT_NE(said.find("fenwarp: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 "
                        "tile)\n"),
              std::string::npos)
        << said;
    GL_BACKEND.draw_flat_triangle(0, 0, 64, 0, 0, 64, kRed);
    const Hires r = read_hires(0, 0, 64, 64);
    ASSERT_EQ(r.read, 128 * 128);
    EXPECT_EQ(r.word(10, 10), kRed);
    EXPECT_EQ(r.word(120, 120), 0);
    // The slanted edge has sub-pixel steps only the output scale can show.
    EXPECT_GT(r.split_blocks(), 16);
    // VRAM itself holds the console's words at 1x.
    EXPECT_EQ(vram_word(5, 5), kRed);
    EXPECT_EQ(vram_word(40, 40), 0);
}

TEST_F(GlHiw, ATextureLimitOf4096ChoosesTheWindowAtEightAndItDrawsAtEight) {
    setenv("PSX_GL_MAX_DIM", "4096", 1);
    const std::string out = restart(8);
    EXPECT_NE(out.find("fenwarp: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU "
                       "max texture 4096, budget 2048 MiB); keeping VRAM at 1x and the displayed "
                       "area at 8x (high-resolution window)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(internal scale 8x windowed,"), std::string::npos) << out;
    const std::string said = present_all({0});
    EXPECT_NE(said.find("x=[0,320) at 8x: 2560x4096 (80 MiB; 1 tile)"), std::string::npos) << said;
    GL_BACKEND.draw_flat_triangle(0, 0, 16, 0, 0, 16, kRed);
    const Hires r = read_hires(0, 0, 16, 16, 8);
    ASSERT_EQ(r.read, 128 * 128);
    EXPECT_EQ(r.word(20, 20), kRed);
    EXPECT_GT(r.split_blocks(), 8);
    EXPECT_EQ(vram_word(2, 2), kRed);
    // 512 columns at 8x reach the limit; a 640-wide display does not fit and stays at 1x.
    EXPECT_EQ(present_all({0, 192}).find("does not fit"), std::string::npos);
    EXPECT_EQ(scale_info().hires_window_w, 512);
    ::testing::internal::CaptureStdout();
    gl_renderer_present_vram(0, 0, 640, kDisplayH, 0, 0);
    const std::string refused = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("[0,640) at 8x does not fit beside 1 tile (GPU limit 4096, 2048 MiB "
                           "budget); that display presents at 1x"),
              std::string::npos)
        << refused;
    EXPECT_EQ(read_hires(0, 0, 640, 1, 8).read, 0);
}

TEST_F(GlHiw, FixtureWordsStayExactWithTilesOverAllOfVram) {
    start();
    for (const RasterFixture& f : gpu_raster_fixtures()) {
        ASSERT_TRUE(gl_test_start(kScale, false));
        gl_renderer_present_vram(0, 0, 1024, 512, 0, 0);
        ASSERT_EQ(scale_info().hires_window_tiles, 1);
        f.draw(GL_BACKEND);
        const std::string diff = gpu_raster_fixture_mismatches(GL_BACKEND, f);
        EXPECT_EQ(diff, "") << f.name;
    }
}

TEST_F(GlHiw, ADisplayMoveMergesTilesAndKeepsTheirDetail) {
    start();
    present_all({0});
    const int grown = scale_info().hires_window_grows;
    GL_BACKEND.draw_flat_triangle(0, 0, 64, 0, 0, 64, kRed);
    // The move replays the queued triangle before the tiles merge.
    const std::string said = present_all({330});
    EXPECT_NE(said.find("x=[0,704) at 2x: 1408x1024 (11 MiB; 1 tile)"), std::string::npos) << said;
    const GlScaleInfo i = scale_info();
    EXPECT_EQ(i.hires_window_tiles, 1);
    EXPECT_EQ(i.hires_window_x, 0);
    EXPECT_EQ(i.hires_window_w, 704);
    EXPECT_EQ(i.hires_fbo_w, 1408);
    EXPECT_EQ(i.hires_fbo_h, 1024);
    EXPECT_EQ(i.hires_window_grows, grown + 1);
    EXPECT_EQ(i.hires_window_mib, 11);
    const Hires r = read_hires(0, 0, 64, 64);
    ASSERT_GT(r.read, 0);
    EXPECT_EQ(r.word(10, 10), kRed);
    EXPECT_GT(r.split_blocks(), 16);
    // Showing a display the tile already holds makes no new tile.
    present_all({0});
    EXPECT_EQ(scale_info().hires_window_grows, grown + 1);
}

TEST_F(GlHiw, ATightBudgetTriesTheOverlappingTilesThenTheSpanAloneThenRefusesOnce) {
    start(12); // 5 MiB per 320 columns at 2x
    present_all({0});
    // [0,960) would need 15 MiB: the new span gets a tile of its own.
    present_all({640});
    EXPECT_EQ(scale_info().hires_window_tiles, 2);
    // [576,960) merges with the tile it overlaps and leaves [0,320) alone.
    std::string said = present_all({600});
    EXPECT_NE(said.find("x=[576,960) at 2x"), std::string::npos) << said;
    EXPECT_EQ(scale_info().hires_window_tiles, 2);
    EXPECT_EQ(read_hires(600, 0, 320, 16).read, 640 * 32);
    // A third 5 MiB tile does not fit beside two: said once, and that display has no tile.
    said = present_all({320, 320});
    const std::string refusal = "fenwarp: GL high-resolution window [320,640) at 2x does not fit "
                                "beside 2 tiles (GPU limit ";
    const size_t at = said.find(refusal);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(refusal, at + 1), std::string::npos) << said;
    EXPECT_NE(said.find("12 MiB budget); that display presents at 1x\n"), std::string::npos);
    EXPECT_EQ(read_hires(320, 0, 64, 16).read, 0);
    EXPECT_EQ(scale_info().hires_window_tiles, 2);
}

TEST_F(GlHiw, FillsUploadsCopiesAndDrawsAcrossTwoTilesReachBoth) {
    start(12);
    present_all({0, 640});
    ASSERT_EQ(scale_info().hires_window_tiles, 2);
    const auto whole = [](int x, int y, int w, int h, uint16_t want) {
        int off = 0;
        for (const int tx : {x, x + w - 1}) {
            const Hires r = read_hires(tx, y, 1, h);
            if (r.read == 0) continue;
            for (int j = 0; j < r.h; ++j)
                for (int i = 0; i < r.w; ++i)
                    off += r.word(i, j) != want;
        }
        return off;
    };
    // A fill from 300 to 699 crosses both tiles (and the gap between them).
    GL_BACKEND.fill_rect(300, 10, 400, 8, kBlue);
    EXPECT_EQ(whole(300, 10, 400, 8, kBlue), 0);
    EXPECT_EQ(read_hires(319, 10, 1, 8).word(1, 15), kBlue);
    EXPECT_EQ(read_hires(640, 10, 60, 8).word(119, 0), kBlue);
    // An upload and a copy into the second tile, and a draw over both.
    const std::vector<uint16_t> px(16 * 4, kGreen);
    GL_BACKEND.vram_transfer_in(650, 30, 16, 4, px.data());
    EXPECT_EQ(read_hires(650, 30, 16, 4).word(31, 7), kGreen);
    GL_BACKEND.copy_rect(650, 30, 700, 40, 16, 4);
    const Hires copied = read_hires(700, 40, 16, 4);
    EXPECT_EQ(copied.word(0, 0), kGreen);
    EXPECT_EQ(copied.word(31, 7), kGreen);
    GL_BACKEND.draw_flat_rect(310, 50, 340, 2, kRed);
    EXPECT_EQ(read_hires(310, 50, 10, 2).word(19, 3), kRed);
    EXPECT_EQ(read_hires(640, 50, 10, 2).word(19, 3), kRed);
}

TEST_F(GlHiw, AQueuedBatchMeetsATileOnlyThroughItsDrawingArea) {
    start(12);
    present_all({640});
    const struct {
        int area_right;
        int columns; // hires columns of the tile the rectangle reaches
    } cases[] = {{639, 0}, {640, 2}, {642, 6}};
    for (const auto& c : cases) {
        GL_BACKEND.fill_rect(600, 100, 100, 4, 0);
        GL_BACKEND.set_draw_area(0, 0, c.area_right, 511);
        GL_BACKEND.draw_flat_rect(600, 100, 100, 4, kRed);
        GL_BACKEND.set_draw_area(0, 0, 1023, 511);
        const Hires r = read_hires(640, 100, 8, 1);
        ASSERT_GT(r.read, 0);
        for (int i = 0; i < r.w; ++i)
            EXPECT_EQ(r.word(i, 0), i < c.columns ? kRed : 0) << c.area_right << " column " << i;
    }
}

TEST_F(GlHiw, ACopyInsideTheWindowKeepsItsDetailUnlessTheMaskTestMustDecide) {
    const struct {
        int check;
        bool detailed;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        start();
        present_all({0});
        GL_BACKEND.draw_flat_triangle(0, 0, 64, 0, 0, 64, kRed);
        GL_BACKEND.set_mask_bits(0, c.check);
        GL_BACKEND.copy_rect(0, 0, 100, 100, 64, 64);
        GL_BACKEND.set_mask_bits(0, 0);
        EXPECT_EQ(vram_word(105, 105), kRed);
        EXPECT_EQ(vram_word(150, 150), 0);
        const Hires r = read_hires(100, 100, 64, 64);
        ASSERT_GT(r.read, 0);
        EXPECT_EQ(r.word(10, 10), kRed);
        EXPECT_EQ(r.split_blocks() > 16, c.detailed) << c.check;
    }
}

// Copies whose source or destination crosses from one tile into the next, or wraps at the edges of
// VRAM, carry the tiles' detail piece by piece. A texture limit of 1024 keeps two 320-column
// displays in tiles of their own.
TEST_F(GlHiw, ACopyAcrossTilesOrThroughTheWrapKeepsItsDetail) {
    setenv("PSX_GL_MAX_DIM", "1024", 1);
    const struct {
        const char* name;
        int left_display, right_display; // the two tiles
        int tri_x[2];                    // slanted triangles drawn 32 columns wide at these x
        int sx, sy, dx, dy;
        int reads[2][2]; // two 32-column reads of the destination: x, y
    } cases[] = {
        {"across", 0, 320, {288, 320}, 288, 0, 288, 100, {{288, 100}, {320, 100}}},
        {"wrapping", 0, 704, {992, 0}, 992, 0, 100, 496, {{100, 496}, {132, 0}}},
    };
    for (const auto& c : cases) {
        start();
        present_all({c.left_display, c.right_display});
        ASSERT_EQ(scale_info().hires_window_tiles, 2) << c.name;
        for (const int x : c.tri_x)
            GL_BACKEND.draw_flat_triangle(x, 0, x + 32, 0, x, 32, kRed);
        GL_BACKEND.copy_rect(c.sx, c.sy, c.dx, c.dy, 64, 32);
        for (const auto& at : c.reads) {
            const Hires r = read_hires(at[0], at[1], 32, 16);
            ASSERT_GT(r.read, 0) << c.name;
            EXPECT_EQ(r.word(2, 2), kRed) << c.name << " at " << at[0] << "," << at[1];
            EXPECT_GT(r.split_blocks(), 8) << c.name << " at " << at[0] << "," << at[1];
        }
    }
}

TEST_F(GlHiw, InterpolationCapturesFromTheTileOnlyWhenTheDisplayHasOne) {
    start(12);
    present_all({640});
    gl_renderer_set_interpolation(1, 60.0, 60.0, 20.0, 0);
    gl_renderer_set_interpolation_source(1);
    const auto captures = [] {
        uint64_t n = 0;
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &n, nullptr);
        return n;
    };
    const uint64_t before = captures();
    present_all({640});
    EXPECT_EQ(captures(), before + 1);
    // A display the budget leaves without a tile presents at 1x and is not captured.
    gl_renderer_invalidate_present();
    present_all({0, 320});
    const uint64_t at_1x = captures();
    gl_renderer_invalidate_present();
    present_all({320});
    EXPECT_EQ(captures(), at_1x);
    gl_renderer_set_interpolation(0, 60.0, 0.0, 20.0, 0);
    gl_renderer_set_interpolation_source(0);
}

// The native-wide surface of display 0 in these cases: 426 columns, the 4:3 middle 53 in.
constexpr int kWideW = 426, kMargin = 53;

void configure_wide() {
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_view(0, 0, 0, 0);
}

// The whole native-wide surface of display 0 at the output scale.
struct WideImage {
    int w = 0, h = 0, read = 0;
    std::vector<uint32_t> px;
    // The pixels over a native rectangle of VRAM columns (placed the margin further right).
    Hires vram_part(int x, int y, int pw, int ph) const {
        Hires r;
        r.w = pw * kScale;
        r.h = ph * kScale;
        r.read = r.w * r.h;
        for (int j = 0; j < r.h; ++j)
            for (int i = 0; i < r.w; ++i)
                r.px.push_back(
                    px[static_cast<size_t>(y * kScale + j) * w + (x + kMargin) * kScale + i]);
        return r;
    }
};

WideImage dump_wide() {
    WideImage d;
    d.px.assign(static_cast<size_t>(kWideW) * kScale * 512 * kScale, 0);
    d.read = GL_BACKEND.wide_dump_full(d.px.data(), static_cast<int>(d.px.size()), &d.w, &d.h, 0);
    return d;
}

// The native-wide surface is at the output scale in window mode: a batch's mirror there lands on
// the same sub-pixels as its drawing in the tile, the wide margin further right.
TEST_F(GlHiw, AWideMirrorIsPlacedAsTheTilesDrawingIs) {
    start();
    present_all({0});
    gl_renderer_set_wide_fast(0);
    configure_wide();
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.draw_flat_triangle(100, 20, 164, 20, 100, 84, kRed);
    const Hires tile = read_hires(100, 20, 64, 64);
    const WideImage wide = dump_wide();
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_wide_fast(1);
    ASSERT_GT(tile.read, 0);
    ASSERT_EQ(wide.read, kWideW * kScale * 512 * kScale);
    ASSERT_EQ(wide.w, kWideW * kScale);
    const Hires mirror = wide.vram_part(100, 20, 64, 64);
    int differ = 0, red = 0;
    for (int y = 0; y < tile.h; ++y)
        for (int x = 0; x < tile.w; ++x) {
            const bool wide_red = mirror.word(x, y) == kRed;
            red += wide_red;
            differ += wide_red != (tile.word(x, y) == kRed);
        }
    // About half of the 128 x 128 pixels are the triangle's.
    EXPECT_GT(red, 64 * 64);
    EXPECT_EQ(differ, 0);
}

// In window mode the 4:3 middle of the wide present comes from the tile, so a slanted edge drawn
// only into VRAM (no wide target) keeps its sub-pixel steps there.
TEST_F(GlHiw, TheWidePresentsCentreShowsTheTilesDetail) {
    start();
    present_all({0});
    configure_wide();
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.draw_flat_triangle(100, 20, 164, 20, 100, 84, kRed);
    ::testing::internal::CaptureStdout();
    const int presented = gl_renderer_present_wide_fbo(0, 0, kDisplayH, 0);
    ::testing::internal::GetCapturedStdout();
    const WideImage wide = dump_wide();
    GL_BACKEND.wide_configure(0, 0);
    ASSERT_EQ(presented, 1);
    ASSERT_EQ(wide.read, kWideW * kScale * 512 * kScale);
    const Hires centre = wide.vram_part(100, 20, 64, 64);
    EXPECT_EQ(centre.word(10, 10), kRed);
    EXPECT_EQ(centre.word(120, 120), 0);
    EXPECT_GT(centre.split_blocks(), 16);
}

// With the mask classification on, the centre takes the tile's stencil too: a mirror drawn with
// the mask test afterwards leaves the masked fill's pixels alone.
TEST_F(GlHiw, TheWidePresentsCentreCarriesTheMaskStencilForTheClassification) {
    start();
    present_all({0});
    g_gl_pfx.s_bcls_on = 1;
    configure_wide();
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.fill_rect(96, 96, 16, 16, kMaskedRed);
    ::testing::internal::CaptureStdout();
    const int presented = gl_renderer_present_wide_fbo(0, 0, kDisplayH, 0);
    ::testing::internal::GetCapturedStdout();
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(96, 96, 32, 16, kGreen);
    GL_BACKEND.set_mask_bits(0, 0);
    const WideImage wide = dump_wide();
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
    g_gl_pfx.s_bcls_on = 0;
    ASSERT_EQ(presented, 1);
    ASSERT_EQ(wide.read, kWideW * kScale * 512 * kScale);
    const Hires drawn = wide.vram_part(96, 96, 32, 16);
    EXPECT_EQ(drawn.word(9, 9), kRed);
    EXPECT_EQ(drawn.word(49, 9), kGreen);
}

// A picture the 640 x 480 window shows smaller than its tile holds it is captured for blending at
// the size it is shown at; a smaller one at its own.
TEST_F(GlHiw, InterpolationCapturesAPictureLargerThanTheWindowAtTheWindowsSize) {
    start();
    gl_renderer_set_interpolation(1, 60.0, 60.0, 60.0, 0);
    const struct {
        int w, h;         // the display, native pixels
        int cap_w, cap_h; // the captures
    } cases[] = {{640, 480, 640, 480}, {256, 240, 512, 480}, {320, 240, 640, 480}};
    for (const auto& c : cases) {
        gl_renderer_invalidate_present();
        ::testing::internal::CaptureStdout();
        gl_renderer_present_vram(0, 0, c.w, c.h, 0, 0);
        ::testing::internal::GetCapturedStdout();
        int w = 0, h = 0;
        gl_interp_capture_size(&w, &h);
        EXPECT_EQ(w, c.cap_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.cap_h) << c.w << "x" << c.h;
    }
    gl_renderer_set_interpolation(0, 60.0, 0.0, 20.0, 0);
}

TEST_F(GlHiw, AMaskedFillProtectsItsPixelsInTheTile) {
    start();
    present_all({0});
    GL_BACKEND.fill_rect(0, 0, 16, 16, kMaskedRed);
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(0, 0, 32, 16, kGreen);
    GL_BACKEND.set_mask_bits(0, 0);
    EXPECT_EQ(vram_word(4, 4), kMaskedRed);
    EXPECT_EQ(vram_word(20, 4), kGreen);
    const Hires r = read_hires(0, 0, 32, 16);
    ASSERT_GT(r.read, 0);
    EXPECT_EQ(r.word(8, 8), kRed);
    EXPECT_EQ(r.word(48, 8), kGreen);
}

} // namespace
