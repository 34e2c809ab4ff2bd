// The replay over a reprojected picture, without a renderer context: which triangles of the
// newer frame are added on top (cars after their view's first world triangle, within a 64 x 96
// box; small moving screen elements at their matched positions) and where they are drawn.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"

namespace {

constexpr float kH = 256;

FgPrim triangle(float x, float y, float w, float h, uint32_t key) {
    FgPrim p{};
    const float sx[3] = {x, x + w, x}, sy[3] = {y, y, y + h};
    for (int k = 0; k < 3; ++k) {
        p.sx[k] = sx[k];
        p.sy[k] = sy[k];
        p.key[k] = key != 0 ? key + static_cast<uint32_t>(k) : 0;
        p.h[k] = kH;
        // Camera-space positions that project to the screen positions at z = 100.
        p.pos[k][0] = sx[k] * 100 / kH;
        p.pos[k][1] = sy[k] * 100 / kH;
        p.pos[k][2] = 100;
    }
    return p;
}

class FgObjects : public ::testing::Test {
  protected:
    FgFrameList list{};
    std::vector<FgVertexState> states;
    std::vector<float> px, py;
    std::vector<uint8_t> needles;

    void SetUp() override {
        s_fg_fit = FgCamFit{};
        s_fg_fit.ok = 1;
        s_fg_fit.views = 1;
        s_fg_fit.view[0].ok = 1;
        s_fg_fit.view[0].motion = FgRigid{{1, 0, 0, 0}, {0, 0, 0}};
    }
    void TearDown() override {
        fg_prims_free(&list.prims);
        g_gl_fg_capture.s_fg_verts = nullptr;
        g_gl_fg_capture.s_fg_verts_cap = 0;
        g_gl_fg_capture.s_fg_px = g_gl_fg_capture.s_fg_py = nullptr;
        g_gl_fg_capture.s_fg_pos_cap = 0;
        g_gl_fg_reproject.s_rp_needle = nullptr;
        g_gl_fg_reproject.s_rp_needle_n = 0;
        s_fg_fit = FgCamFit{};
    }
    // A world triangle of view 0, then the given triangles, each with its status.
    void make(const std::vector<std::pair<FgPrim, uint8_t>>& prims) {
        std::vector<std::pair<FgPrim, uint8_t>> all = {{triangle(0, 0, 200, 200, 100), 1}};
        all.insert(all.end(), prims.begin(), prims.end());
        for (const auto& [p, status] : all) {
            ASSERT_EQ(fg_prims_add(&list.prims, &p), 1);
            for (int k = 0; k < 3; ++k) {
                FgVertexState s{status, 0, 1, {p.pos[k][0], p.pos[k][1], p.pos[k][2]}};
                if (status == FG_VERTEX_MOVING) s.prev[0] -= 10; // moved on its own
                states.push_back(s);
            }
        }
        g_gl_fg_capture.s_fg_verts = states.data();
        g_gl_fg_capture.s_fg_verts_cap = static_cast<uint32_t>(states.size());
        px.assign(states.size(), 0);
        py.assign(states.size(), 0);
        g_gl_fg_capture.s_fg_px = px.data();
        g_gl_fg_capture.s_fg_py = py.data();
        g_gl_fg_capture.s_fg_pos_cap = static_cast<uint32_t>(px.size());
    }
    bool positions(uint16_t op, uint32_t prim, float x[3], float y[3]) {
        return rp_object_positions(op, list, prim, x, y);
    }
};

TEST_F(FgObjects, CarsAfterTheFirstWorldTriangleWithinTheirBox) {
    make({{triangle(10, 10, 64, 96, 1), FG_VERTEX_MOVING},
          {triangle(10, 10, 65, 96, 10), FG_VERTEX_MOVING},
          {triangle(10, 10, 64, 97, 20), FG_VERTEX_MOVING},
          {triangle(10, 10, 20, 20, 30), FG_VERTEX_CAMERA}});
    rp_objects_begin(nullptr, list, 0.5);
    float x[3], y[3];
    // A car before its view's first world triangle is left out.
    EXPECT_FALSE(positions(kRtTexturedTriangle, 1, x, y));
    // The world triangle itself is not drawn; it opens the view.
    EXPECT_FALSE(positions(kRtTexturedTriangle, 0, x, y));
    ASSERT_TRUE(positions(kRtTexturedTriangle, 1, x, y));
    // Halfway back to where it was: prev x is 10 units (25.6 pixels at z = 100) to the left.
    EXPECT_NEAR(x[0], 10 - 12.8f, 1e-3f);
    EXPECT_NEAR(y[2], 106, 1e-3f);
    EXPECT_TRUE(positions(kRtProjectedTriangle, 1, x, y));
    EXPECT_FALSE(positions(kRtFlatTriangle, 1, x, y));
    EXPECT_FALSE(positions(kRtTexturedTriangle, 2, x, y));
    EXPECT_FALSE(positions(kRtTexturedTriangle, 3, x, y));
    // A camera triangle is never a car.
    EXPECT_FALSE(positions(kRtTexturedTriangle, 4, x, y));
}

TEST_F(FgObjects, NeedlesTakeTheirMatchedPositions) {
    make({{triangle(100, 50, 20, 20, 0), FG_VERTEX_NONE}});
    FgFrameList other{};
    FgPrim moved = list.prims.items[1];
    for (float& sx : moved.sx)
        sx -= 10;
    ASSERT_EQ(fg_prims_add(&other.prims, &moved), 1);
    needles = {0, 1};
    g_gl_fg_reproject.s_rp_needle = needles.data();
    g_gl_fg_reproject.s_rp_needle_n = 2;
    rp_objects_begin(&other, list, 0.75);
    float x[3], y[3];
    ASSERT_TRUE(positions(kRtFlatTriangle, 1, x, y));
    EXPECT_FLOAT_EQ(x[0], 100 - 2.5f);
    EXPECT_FLOAT_EQ(y[0], 50);
    // Without the other list no needle is used: the element is left out.
    rp_objects_begin(nullptr, list, 0.75);
    EXPECT_FALSE(positions(kRtFlatTriangle, 1, x, y));
    fg_prims_free(&other.prims);
}

} // namespace
