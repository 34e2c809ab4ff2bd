// PGXP depth of the OpenGL back end: which triangles are depth-tested, the drawing order they
// keep, when the depth buffer is cleared, the vertices' depth codes and seam expansion.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gl/gl_depth.h"
#include "gl/gl_dynres.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

constexpr int kFixed16 = 65536;
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;
constexpr int kPage15 = 8 | 2 << 7; // 15-bit page at x 512

// ---- Seam expansion and depth codes (no GL) ----

// Distance of point (px, py) from the line through a and b.
float line_distance(float ax, float ay, float bx, float by, float px, float py) {
    return std::fabs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / std::hypot(bx - ax, by - ay);
}

// Without a sharp corner (every angle above about 41 degrees) each corner takes the miter.
TEST(GlSeam, EdgesMoveOutByTheWidthAndWeightsGiveTheNewCorners) {
    const float ox[3] = {10, 30, 21}, oy[3] = {10, 11, 28};
    float xs[3] = {ox[0], ox[1], ox[2]}, ys[3] = {oy[0], oy[1], oy[2]};
    float w[9];
    ASSERT_EQ(seam_expand(xs, ys, 0.5f, w), 1);
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        // Both widened corners of an edge lie 0.5 outside the old edge's line.
        EXPECT_NEAR(line_distance(ox[a], oy[a], ox[b], oy[b], xs[a], ys[a]), 0.5f, 1e-3f);
        EXPECT_NEAR(line_distance(ox[a], oy[a], ox[b], oy[b], xs[b], ys[b]), 0.5f, 1e-3f);
    }
    for (int i = 0; i < 3; ++i) {
        float x = 0, y = 0, sum = 0;
        for (int j = 0; j < 3; ++j) {
            x += w[3 * i + j] * ox[j];
            y += w[3 * i + j] * oy[j];
            sum += w[3 * i + j];
        }
        EXPECT_NEAR(x, xs[i], 1e-3f);
        EXPECT_NEAR(y, ys[i], 1e-3f);
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(GlSeam, DegenerateAndZeroWidthTrianglesStay) {
    struct Case {
        const char* name;
        float xs[3], ys[3], width;
    };
    const Case cases[] = {
        {"on a line", {0, 5, 10}, {0, 5, 10}, 1.0f},
        {"a point", {3, 3, 3}, {4, 4, 4}, 1.0f},
        {"zero width", {0, 10, 0}, {0, 0, 10}, 0.0f},
        {"negative width", {0, 10, 0}, {0, 0, 10}, -1.0f},
    };
    for (const Case& c : cases) {
        float xs[3] = {c.xs[0], c.xs[1], c.xs[2]}, ys[3] = {c.ys[0], c.ys[1], c.ys[2]};
        float w[9];
        EXPECT_EQ(seam_expand(xs, ys, c.width, w), 0) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(xs[i], c.xs[i]) << c.name;
            EXPECT_EQ(ys[i], c.ys[i]) << c.name;
        }
    }
}

TEST(GlSeam, ASharpCornerMovesAtMostTwiceTheWidth) {
    float xs[3] = {0, 100, 100}, ys[3] = {0, 0, 0.5f};
    float w[9];
    ASSERT_EQ(seam_expand(xs, ys, 1.0f, w), 1);
    EXPECT_LE(std::hypot(xs[0], ys[0]), 2.0f + 1e-4f);
}

TEST(GlSeam, AttributesFollowTheWeights) {
    // Corner 0 at the midpoint of the old corners 1 and 2, corners 1 and 2 unchanged.
    const float w[9] = {0, 0.5f, 0.5f, 0, 1, 0, 0, 0, 1};
    float uv[6] = {0, 0, 10, 0, 0, 20};
    seam_attr(w, uv, 2, 2, nullptr);
    EXPECT_FLOAT_EQ(uv[0], 5);
    EXPECT_FLOAT_EQ(uv[1], 10);
    // Perspective-correct: the nearer corner (larger reciprocal depth) weighs more.
    float a[3] = {0, 0, 30};
    const float q[3] = {1, 1, 0.5f};
    seam_attr(w, a, 1, 1, q);
    EXPECT_FLOAT_EQ(a[0], 10); // (0.5 * 1 * 0 + 0.5 * 0.5 * 30) / (0.5 + 0.25)
}

TEST(GlDepthCode, DepthsUpTo65535AreStoredDirectlyAndBeyondAsBits) {
    EXPECT_EQ(depth_code(0, false), kDepthCodeNone);
    EXPECT_EQ(depth_code(-5, true), kDepthCodeNone);
    EXPECT_EQ(depth_code(65535.0f, false), -65535.0f);
    EXPECT_EQ(depth_code(65535.0f, true), -(65535.0f + 65536.0f));
    const float far = depth_code(65535.5f, false);
    EXPECT_GT(far, 1.5f);
    const uint32_t bits = std::bit_cast<uint32_t>(far);
    EXPECT_EQ(bits & 7u, 0u);
    EXPECT_EQ(std::bit_cast<float>(bits) - 2.0f, std::bit_cast<float>(bits & ~7u) - 2.0f);
    EXPECT_NEAR(std::bit_cast<float>(bits) - 2.0f, 65535.5f, 0.01f);
    EXPECT_EQ(std::bit_cast<uint32_t>(depth_code(70000.0f, true)) & 7u, 2u);
}

// ---- Depth testing in GL ----

class GlDepth : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        gl_renderer_set_pgxp_depth(1);
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    }
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_seam(0);
        GL_BACKEND.set_semi_transparency(0, 0);
    }
};

uint16_t peek(int x, int y) {
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
}

// A right triangle (x, y) (x + 40, y) (x, y + 40) with precise positions and depth z at every
// corner (no depths when z is 0).
void flat_tri(int x, int y, float z, uint16_t colour) {
    GL_BACKEND.set_precise_triangle(1, x * kFixed16, y * kFixed16, (x + 40) * kFixed16,
                                    y * kFixed16, x * kFixed16, (y + 40) * kFixed16);
    if (z > 0) GL_BACKEND.set_depth_triangle(1, z, z, z);
    GL_BACKEND.draw_flat_triangle(x, y, x + 40, y, x, y + 40, colour);
}

// The same triangle textured from one opaque 15-bit texel.
void tex_tri(int x, int y, float z, uint16_t texel) {
    GL_BACKEND.vram_transfer_in(512, 0, 1, 1, &texel);
    GL_BACKEND.set_precise_triangle(1, x * kFixed16, y * kFixed16, (x + 40) * kFixed16,
                                    y * kFixed16, x * kFixed16, (y + 40) * kFixed16);
    if (z > 0) GL_BACKEND.set_depth_triangle(1, z, z, z);
    GL_BACKEND.draw_textured_triangle(x, y, 0, 0, x + 40, y, 0, 0, x, y + 40, 0, 0, 0, 0, kPage15);
}

struct OrderCase {
    const char* name;
    int depth_on;
    float z_first, z_second;
    bool textured;
    uint16_t want; // at a pixel both triangles cover
};

TEST_F(GlDepth, DepthTestedTrianglesHideWhatLiesBehindThem) {
    const OrderCase cases[] = {
        {"a nearer first hides a farther second", 1, 2000, 5000, false, kRed},
        {"a farther first is covered", 1, 8000, 2000, false, kBlue},
        {"equal depths keep the drawing order", 1, 3000, 3000, false, kBlue},
        {"without depth the drawing order holds", 0, 2000, 8000, false, kBlue},
        {"below the near threshold nothing is tested", 1, 2000, 1000, false, kBlue},
        {"2D drawing after depth drawing covers it", 1, 2000, 0, false, kBlue},
        {"textured triangles are tested too", 1, 2000, 5000, true, kRed},
    };
    for (const OrderCase& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        gl_renderer_set_pgxp_depth(c.depth_on);
        const auto draw = c.textured ? tex_tri : flat_tri;
        draw(10, 10, c.z_first, kRed);
        // The depth buffer takes a batch's depths after its colour pass, so triangles of one
        // batch do not hide each other: the peek draws the first batch.
        peek(0, 0);
        draw(12, 12, c.z_second, kBlue);
        EXPECT_EQ(peek(20, 20), c.want) << c.name;
        // Where only one triangle lies, it is drawn.
        EXPECT_EQ(peek(11, 11), kRed) << c.name;
    }
}

TEST_F(GlDepth, SemiTransparentTrianglesAreNotDepthTested) {
    flat_tri(10, 10, 2000, kRed);
    GL_BACKEND.set_semi_transparency(1, 1);
    flat_tri(12, 12, 8000, kBlue);
    EXPECT_EQ(peek(20, 20), kRed | kBlue);
}

struct ClearStats {
    uint64_t clears, reasons[kGlDepthClearReasons];
};

ClearStats clear_stats() {
    ClearStats s{};
    gl_renderer_pgxp_render_stats(nullptr, &s.clears, nullptr);
    gl_renderer_pgxp_depth_clear_reasons(s.reasons);
    return s;
}

// The clears a step caused, by reason.
std::vector<uint64_t> clears_by(const ClearStats& before) {
    const ClearStats after = clear_stats();
    std::vector<uint64_t> out;
    for (int i = 0; i < kGlDepthClearReasons; ++i)
        out.push_back(after.reasons[i] - before.reasons[i]);
    EXPECT_EQ(after.clears - before.clears, out[0] + out[1] + out[2] + out[3] + out[4]);
    return out;
}

using Reasons = std::vector<uint64_t>;

TEST_F(GlDepth, TheDepthBufferIsClearedWhenItNoLongerHoldsTheScene) {
    ClearStats s = clear_stats();
    flat_tri(10, 10, 2000, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{1, 0, 0, 0, 0})) << "the first depth triangle";

    s = clear_stats();
    flat_tri(100, 10, 2500, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{0, 0, 0, 0, 0})) << "a small step shares the clear";

    s = clear_stats();
    flat_tri(200, 10, 2500 + 4096, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{0, 0, 0, 1, 0})) << "a jump by the threshold";

    s = clear_stats();
    GL_BACKEND.fill_rect(0, 300, 16, 16, 0);
    flat_tri(300, 10, 6596, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{0, 0, 1, 0, 0})) << "a fill";

    s = clear_stats();
    GL_BACKEND.set_draw_area(0, 0, 639, 479);
    flat_tri(400, 10, 6596, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{0, 1, 0, 0, 0})) << "a new drawing area";

    s = clear_stats();
    gl_perf_present_enter();
    gl_perf_present_exit(0);
    flat_tri(500, 10, 6596, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{0, 0, 0, 0, 1})) << "a present";
}

// A depth-tested triangle and a 2D rectangle never share a textured batch.
TEST_F(GlDepth, ADifferentDepthModeEndsTheTexturedBatch) {
    tex_tri(10, 10, 2000, kRed);
    uint64_t before[1 + kGlBreakReasons], after[1 + kGlBreakReasons];
    gl_renderer_batch_diag(before);
    GL_BACKEND.draw_textured_rect(100, 100, 4, 4, 0, 0, 0, 0, kPage15);
    gl_renderer_batch_diag(after);
    EXPECT_EQ(after[1 + kGlBreakDepth] - before[1 + kGlBreakDepth], 1u);
    EXPECT_EQ(after[0] - before[0], 1u);
}

// A live change of the internal scale carries colour and stencil over, not the depths.
TEST_F(GlDepth, AScaleStepClearsBeforeTheNextDepthTriangle) {
    ASSERT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    flat_tri(10, 10, 2000, kRed);
    const ClearStats s = clear_stats();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    flat_tri(100, 10, 2000, kRed);
    EXPECT_EQ(clears_by(s), (Reasons{1, 0, 0, 0, 0}));
    gl_renderer_set_internal_scale_live(1);
}

TEST_F(GlDepth, AFillLetsAFartherTriangleDrawAgain) {
    flat_tri(10, 10, 2000, kRed);
    GL_BACKEND.fill_rect(0, 300, 16, 16, 0);
    flat_tri(12, 12, 2500, kBlue);
    EXPECT_EQ(peek(20, 20), kBlue);
}

// At scale 2 the seam setting widens depth-tested triangles by half a native pixel: pixels just
// outside the hypotenuse are drawn, and the expansion is counted.
TEST(GlDepthSeam, SeamsWidenDepthTestedTrianglesAtScaleTwo) {
    int drawn[2] = {};
    uint64_t seams[2] = {};
    for (int level : {0, 2}) {
        ASSERT_TRUE(gl_test_start(2, false));
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_seam(level);
        uint64_t before = 0;
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &before);
        flat_tri(10, 10, 2000, kRed);
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams[level / 2]);
        seams[level / 2] -= before;
        std::vector<uint16_t> px(64 * 64);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 64, 64, px.data()), 1);
        for (uint16_t p : px)
            drawn[level / 2] += p == kRed;
    }
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_seam(0);
    EXPECT_EQ(seams[0], 0u);
    EXPECT_EQ(seams[1], 1u);
    EXPECT_GT(drawn[1], drawn[0]);
}

} // namespace
