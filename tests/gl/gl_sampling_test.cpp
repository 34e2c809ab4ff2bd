// Sampling and blending settings of the OpenGL back end: the colour basis and blend constants of
// accurate blending, which primitives the stable filter, the edge-directed filter and
// level-of-detail sampling change, and that a batch of nearest-sampled primitives draws them as
// a batch holding a filtered one does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

constexpr int kPage15 = 8 | 2 << 7;            // 15-bit page at x 512, y 0
constexpr int kPage4 = 8, kPage8 = 8 | 1 << 7; // 4- and 8-bit pages there
constexpr int kPageX = 512;
constexpr int kFixed16 = 65536;
constexpr uint16_t kRed = 0x001F, kMaskedRed = 0x801F;
constexpr uint16_t kDark = 0x0421, kWhite = 0x7FFF; // opaque texels: channels 1 and 31
constexpr int kNearest = 0, kStable = 2, kEdge = 3;

class GlSampling : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    }
    void TearDown() override {
        GL_BACKEND.set_texture_filter(kNearest);
        GL_BACKEND.set_semi_transparency(0, 0);
        gl_renderer_set_texture_lod(0, 1);
        gl_renderer_set_accurate_blending(1);
    }
};

uint16_t peek(int x, int y) {
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
}

// A 15-bit texture of `size` x `size` texels at the page origin, white where `white(u, v)`.
template <typename Pattern> void upload_texture(int size, Pattern&& white) {
    std::vector<uint16_t> px(static_cast<size_t>(size) * size);
    for (int v = 0; v < size; ++v)
        for (int u = 0; u < size; ++u)
            px[static_cast<size_t>(v) * size + u] = white(u, v) ? kWhite : kDark;
    GL_BACKEND.vram_transfer_in(kPageX, 0, size, size, px.data());
}

// A raw textured triangle (0,0) (w,0) (0,w) sampling (0,0) (t,0) (0,t), with its vertices given
// as precise positions too when asked.
void draw_triangle(int w, int t, bool precise) {
    if (precise) GL_BACKEND.set_precise_triangle(1, 0, 0, w * kFixed16, 0, 0, w * kFixed16);
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, w, 0, t, 0, 0, w, 0, t, 0, 0, kPage15);
}

struct BlendCase {
    const char* name;
    int accurate, mode;
    bool textured;
    uint16_t want;
};

// Half or a quarter of full red over black: the accurate basis keeps the console's 15 and 7;
// the plain basis (k / 31 with 0.5 and 0.25) rounds up to 16 and 8.
TEST_F(GlSampling, AccurateBlendingChoosesTheColourBasisAndConstants) {
    const BlendCase cases[] = {
        {"accurate half, untextured", 1, 0, false, 0x000F},
        {"plain half, untextured", 0, 0, false, 0x0010},
        {"accurate quarter, untextured", 1, 3, false, 0x0007},
        {"plain quarter, untextured", 0, 3, false, 0x0008},
        {"accurate half, textured", 1, 0, true, 0x800F},
        {"plain half, textured", 0, 0, true, 0x8010},
    };
    for (const BlendCase& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        EXPECT_EQ(gl_renderer_set_accurate_blending(c.accurate), c.accurate) << c.name;
        GL_BACKEND.vram_transfer_in(kPageX, 0, 1, 1, &kMaskedRed);
        GL_BACKEND.set_semi_transparency(1, c.mode);
        if (c.textured)
            GL_BACKEND.draw_textured_rect(0, 0, 1, 1, 0, 0, 0, 0, kPage15);
        else
            GL_BACKEND.draw_flat_rect(0, 0, 1, 1, kRed);
        EXPECT_EQ(peek(0, 0), c.want) << c.name;
        GL_BACKEND.set_semi_transparency(0, 0);
    }
}

TEST_F(GlSampling, OpaqueColoursStayExactInThePlainBasis) {
    gl_renderer_set_accurate_blending(0);
    const uint16_t words[] = {0x0001, 0x0421, 0x3DEF, 0x7FFF, 0x5294};
    int x = 0;
    for (uint16_t w : words) {
        GL_BACKEND.draw_flat_rect(x, 0, 1, 1, w);
        EXPECT_EQ(peek(x, 0), w) << std::hex << w;
        ++x;
    }
}

struct MinifyCase {
    const char* name;
    int filter, lod;
    bool precise, mixed;
};

// A checker of dark and white texels drawn at half size: unchanged texels where the footprint is
// not looked at, averages where it is.
TEST_F(GlSampling, FootprintFiltersChangeOnlyNonPlainTriangles) {
    const MinifyCase cases[] = {
        {"nearest", kNearest, 0, true, false},
        {"stable on a plain triangle is nearest", kStable, 0, false, false},
        {"stable with precise positions averages", kStable, 0, true, true},
        {"level of detail leaves a plain triangle", kNearest, 1, false, false},
        {"level of detail averages a precise one", kNearest, 1, true, true},
    };
    for (const MinifyCase& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        upload_texture(32, [](int u, int v) { return ((u + v) & 1) != 0; });
        GL_BACKEND.set_texture_filter(c.filter);
        gl_renderer_set_texture_lod(c.lod, 4);
        draw_triangle(16, 32, c.precise);
        for (int p = 1; p < 6; ++p) {
            const int red = peek(p, 2) & 31;
            if (c.mixed)
                EXPECT_TRUE(red > 1 && red < 31) << c.name << " at " << p << ": " << red;
            else
                EXPECT_TRUE(red == 1 || red == 31) << c.name << " at " << p << ": " << red;
        }
    }
}

// At the texture's own size every filter here takes the texel under the pixel.
TEST_F(GlSampling, UnscaledTexelsAreKeptByEveryFilter) {
    upload_texture(16, [](int u, int v) { return (u * 7 + v * 3) % 5 < 2; });
    std::vector<uint16_t> want(16 * 16);
    GL_BACKEND.vram_transfer_out(kPageX, 0, 16, 16, want.data());
    for (int filter : {kNearest, kStable, kEdge}) {
        GL_BACKEND.set_texture_filter(filter);
        GL_BACKEND.draw_textured_rect(0, 100, 16, 16, 0, 0, 0, 0, kPage15);
        std::vector<uint16_t> got(16 * 16);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 100, 16, 16, got.data()), 1);
        EXPECT_EQ(got, want) << "filter " << filter;
    }
}

// A diagonal edge magnified eight times: the edge-directed filter blends pixels along the
// staircase and leaves every pixel away from it as nearest sampling draws it.
TEST_F(GlSampling, EdgeDirectedFilterSmoothsOnlyAlongEdges) {
    constexpr int kSize = 64, kTexels = 8, kScale = kSize / kTexels;
    upload_texture(kTexels, [](int u, int v) { return u > v; });
    const auto draw = [&](int filter) {
        GL_BACKEND.set_texture_filter(filter);
        draw_triangle(kSize, kTexels, false);
        std::vector<uint16_t> out(kSize * kSize);
        EXPECT_EQ(gl_renderer_fbo_peek(0, 0, kSize, kSize, out.data()), 1);
        return out;
    };
    const std::vector<uint16_t> nearest = draw(kNearest);
    const std::vector<uint16_t> edge = draw(kEdge);
    int blended = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x + y < kSize - 1; ++x) {
            const size_t i = static_cast<size_t>(y) * kSize + x;
            if (edge[i] == nearest[i]) continue;
            ++blended;
            EXPECT_LE(std::abs(x - y), 2 * kScale) << x << "," << y;
            const int red = edge[i] & 31;
            EXPECT_TRUE(red >= 1 && red <= 31) << x << "," << y;
        }
    EXPECT_GT(blended, 0);
}

// A shaded, dithered, semi-transparent textured triangle over words with flagged texels (through
// a palette of such words for 4- and 8-bit pages), alone (a batch of nearest-sampled primitives
// only, of one texel depth) and in one batch with a precise triangle the stable filter averages:
// its pixels are the same either way, for each texel depth, at 1x and 2x.
TEST_F(GlSampling, NearestPrimitivesDrawAlikeBesideAFilteredOne) {
    constexpr int kSize = 40, kFar = 100, kTexels = 16, kClutY = 400, kClutW = 256;
    constexpr uint32_t kShades[3] = {0x00FF8040, 0x004080FF, 0x0080FF80};
    const auto triangle_at = [&](int x, int y, int page) {
        GL_BACKEND.draw_shaded_textured_triangle(x, y, 0, 0, kShades[0], x + kSize, y, kTexels, 0,
                                                 kShades[1], x, y + kSize, 0, kTexels, kShades[2],
                                                 0, kClutY, page, 0);
    };
    const auto words = [](int n, int step) {
        std::vector<uint16_t> px(static_cast<size_t>(n));
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<uint16_t>(i % 3 == 0 ? 0x8000 | (i * 97 & 0x7FFF) : i * step);
        return px;
    };
    const auto draw = [&](int scale, int page, bool beside) {
        std::vector<uint16_t> got(kSize * kSize);
        EXPECT_TRUE(gl_test_start(scale, false));
        GL_BACKEND.vram_transfer_in(kPageX, 0, kTexels, kTexels,
                                    words(kTexels * kTexels, 389).data());
        GL_BACKEND.vram_transfer_in(0, kClutY, kClutW, 1, words(kClutW, 1031).data());
        GL_BACKEND.set_texture_filter(kStable);
        GL_BACKEND.set_semi_transparency(1, 0);
        GL_BACKEND.set_dither(1);
        uint64_t before[1 + kGlBreakReasons] = {}, after[1 + kGlBreakReasons] = {};
        gl_renderer_batch_diag(before);
        triangle_at(0, 0, page);
        if (beside) {
            GL_BACKEND.set_precise_triangle(1, kFar * kFixed16, kFar * kFixed16,
                                            (kFar + kSize) * kFixed16, kFar * kFixed16,
                                            kFar * kFixed16, (kFar + kSize) * kFixed16);
            triangle_at(kFar, kFar, page);
        }
        EXPECT_EQ(gl_renderer_fbo_peek(0, 0, kSize, kSize, got.data()), 1);
        gl_renderer_batch_diag(after);
        EXPECT_EQ(after[0] - before[0], 1u) << "one batch, scale " << scale << ", page " << page;
        GL_BACKEND.set_dither(0);
        return got;
    };
    for (const int page : {kPage4, kPage8, kPage15})
        for (const int scale : {1, 2})
            EXPECT_EQ(draw(scale, page, false), draw(scale, page, true))
                << "scale " << scale << ", page " << page;
}

} // namespace
