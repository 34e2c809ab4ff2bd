// Drawing with the mask test over pixels whose mask bit came from outside the drawing: a CPU
// upload, a VRAM copy, a fill and a loaded state, at scales 2 and 4. In VRAM the OpenGL picture
// equals the software rasteriser's (dual raster draws both); in the 4:3 middle of a native-wide
// surface, which a wide present filled from VRAM, the pixels with the mask bit stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gl_test_support.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/gr_backend.h"

namespace {

constexpr int kWideW = 426, kMargin = 53, kKey = 0;
// The patterned block, native pixels, inside the 4:3 middle of display 0.
constexpr int kX = 40, kY = 40, kW = 32, kH = 16;
// Where the copy's source is laid first.
constexpr int kCopyX = 600, kCopyY = 300;
constexpr uint16_t kMaskBit = 0x8000;
constexpr uint16_t kMaskedRed = kMaskBit | 0x001F, kBlue = 0x7C00, kGreen = 0x03E0;

// Columns of two pixels alternate between the protected red and plain blue, so every source
// leaves both kinds of pixel under the checked draw.
uint16_t pattern(int x) {
    return (x / 2) % 2 == 0 ? kMaskedRed : kBlue;
}

std::vector<uint16_t> block() {
    std::vector<uint16_t> px(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            px[static_cast<size_t>(y) * kW + x] = pattern(x);
    return px;
}

struct Source {
    const char* name;
    void (*lay)();
};

const Source kSources[] = {
    {"upload",
     [] {
         const std::vector<uint16_t> px = block();
         GL_BACKEND.vram_transfer_in(kX, kY, kW, kH, px.data());
     }},
    {"copy",
     [] {
         const std::vector<uint16_t> px = block();
         GL_BACKEND.vram_transfer_in(kCopyX, kCopyY, kW, kH, px.data());
         GL_BACKEND.copy_rect(kCopyX, kCopyY, kX, kY, kW, kH);
     }},
    {"fill",
     [] {
         GL_BACKEND.fill_rect(kX, kY, kW, kH, kBlue);
         for (int x = 0; x < kW; x += 4)
             GL_BACKEND.fill_rect(kX + x, kY, 2, kH, kMaskedRed);
     }},
    {"loaded_state",
     [] {
         const std::vector<uint16_t> px = block();
         uint16_t* vram = gl_test_vram();
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x)
                 vram[(kY + y) * 1024 + kX + x] = px[static_cast<size_t>(y) * kW + x];
         gl_renderer_restage_vram_after_savestate();
     }},
};

struct Case {
    int scale;
    Source source;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.source.name << " at " << c.scale << "x";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.source.name) + "_at_" + std::to_string(info.param.scale) + "x";
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (int scale : {2, 4})
        for (const Source& s : kSources)
            out.push_back({scale, s});
    return out;
}

// The checked draws: a flat rectangle over the block, then a triangle across it that sets the mask
// bit of what it draws.
void checked_draws() {
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(kX - 4, kY - 2, kW + 8, kH + 4, kGreen);
    GL_BACKEND.set_mask_bits(1, 1);
    GL_BACKEND.draw_flat_triangle(kX, kY, kX + kW, kY, kX, kY + kH, kBlue);
    GL_BACKEND.set_mask_bits(0, 0);
}

class GlMaskStencil : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        GL_BACKEND.set_mask_bits(0, 0);
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.wide_set_view(0, 0, 0, 0);
        GL_BACKEND.wide_configure(0, 0);
    }
};

TEST_P(GlMaskStencil, CheckedDrawsInVramMatchTheSoftwareRasteriser) {
    ASSERT_TRUE(gl_test_start(GetParam().scale, true));
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GetParam().source.lay();
    checked_draws();
    GlVramDiff d{};
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_EQ(d.mismatches, 0u) << "first at " << d.sample_pos[0][0] << "," << d.sample_pos[0][1];
    EXPECT_EQ(gl_test_vram()[kY * 1024 + kX], kMaskedRed) << "the protected pixel kept";
    EXPECT_EQ(gl_test_vram()[kY * 1024 + kX + 2], kMaskBit | kBlue) << "the plain one drawn";
}

// The block reaches the wide surface only through the wide present's copy of the 4:3 middle; a
// view transform then has the middle drawn wide, mask test included.
// "1": the check bit turning on rebuilds whole wide surfaces, and draws rebuild nothing.
bool stencil_full() {
    return fenwarp_switch::PSX_GL_WIDE_STENCIL_FULL();
}

TEST_P(GlMaskStencil, CheckedDrawsInTheWideMiddleKeepThePixelsWithTheMaskBit) {
    if (stencil_full()) GTEST_SKIP() << "draws rebuild no stencil with PSX_GL_WIDE_STENCIL_FULL";
    const int s = GetParam().scale;
    ASSERT_TRUE(gl_test_start(s, true));
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_target(kKey);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GetParam().source.lay();
    ::testing::internal::CaptureStdout();
    const int presented = gl_renderer_present_wide_fbo(kKey, 0, 240, 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(presented, 1);
    GL_BACKEND.wide_set_view(1, 0, 0, 0);
    checked_draws();

    std::vector<uint32_t> wide(static_cast<size_t>(kWideW) * s * 512 * s);
    int w = 0, h = 0;
    ASSERT_EQ(GL_BACKEND.wide_dump_full(wide.data(), static_cast<int>(wide.size()), &w, &h, kKey),
              kWideW * s * 512 * s);
    // Red (31 x 8 in the surfaces' colour basis) stays red under the mask test; every other pixel
    // of the block was drawn green or blue.
    constexpr uint32_t kRedOnly = 0xF80000u, kColour = 0xFFFFFFu;
    int kept = 0, drawn = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p =
                wide[static_cast<size_t>((kY + y) * s) * w + (kX + kMargin + x) * s] & kColour;
            const bool masked = pattern(x) == kMaskedRed;
            (masked ? kept : drawn) += 1;
            if (masked != (p == kRedOnly)) ++wrong;
        }
    EXPECT_GT(kept, 0);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(wrong, 0) << "pixels whose mask bit the wide surface held were drawn over, or not";
    GlVramDiff d{};
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_EQ(d.mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Gl, GlMaskStencil, ::testing::ValuesIn(cases()), case_name);

GlWideStencilStats stencil_stats() {
    GlWideStencilStats s{};
    gl_wide_stencil_stats(&s);
    return s;
}

// A scale step leaves the stencils to be rebuilt: turning the mask check on rebuilds them once,
// the native-wide surface only in its margins while the fast path leaves its middle to VRAM (the
// whole surface with PSX_GL_WIDE_STENCIL_FULL), and the pixels with the mask bit stay protected
// at the new scale.
TEST(GlMaskStencilStep, TurningTheCheckOnAfterAScaleStepRebuildsTheStencilsOnce) {
    // Dynamic resolution is not offered under dual raster.
    ASSERT_TRUE(gl_test_start(4, false));
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_target(kKey);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    kSources[0].lay();
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    const GlWideStencilStats before = stencil_stats();
    GL_BACKEND.set_mask_bits(0, 1);
    const GlWideStencilStats on = stencil_stats();
    GL_BACKEND.set_mask_bits(0, 0);
    GL_BACKEND.set_mask_bits(0, 1);
    const GlWideStencilStats again = stencil_stats();
    checked_draws();
    const uint16_t kept = GL_BACKEND.vram_read(kX, kY), drawn = GL_BACKEND.vram_read(kX + 2, kY);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_dynamic_resolution(0);
    gl_test_stop();
    if (stencil_full()) {
        EXPECT_EQ(on.rebuilds - before.rebuilds, 1u) << "the whole surface";
        EXPECT_EQ(on.margin_rebuilds, before.margin_rebuilds);
        EXPECT_EQ(on.pixels - before.pixels, uint64_t{kWideW} * 2 * 512 * 2);
    } else {
        EXPECT_EQ(on.rebuilds - before.rebuilds, 2u) << "the two margins";
        EXPECT_EQ(on.margin_rebuilds - before.margin_rebuilds, 1u) << "the middle kept stale";
        EXPECT_EQ(on.pixels - before.pixels, 2u * kMargin * 2 * 512 * 2);
    }
    EXPECT_EQ(again.rebuilds, on.rebuilds) << "the stencils were valid";
    EXPECT_EQ(kept, kMaskedRed);
    EXPECT_EQ(drawn, kMaskBit | kBlue);
}

} // namespace
