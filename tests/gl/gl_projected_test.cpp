// The homogeneous clipper of projected triangles on its own: the polygons it hands to the draw.
#include "gl/gl_projected.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A vertex at screen position (x, y) with weight w: x and y are given multiplied by w.
ProjectedVertex at(double x, double y, double w, double u = 0, double v = 0) {
    return {x * w, y * w, w, u, v, 1.0, 1.0, 1.0};
}

struct Point {
    double x, y;
};

TEST(GlProjectedClip, PolygonsPerPlane) {
    struct Case {
        const char* name;
        ProjectedVertex tri[3];
        std::vector<Point> expected; // screen positions X/W, Y/W in order
    };
    // Bounds left 0, right 99, top 0, bottom 99: kept for -1 <= x <= 100 and -1 <= y <= 100.
    const Case cases[] = {
        {"inside", {at(10, 10, 1), at(50, 10, 1), at(10, 50, 1)}, {{10, 10}, {50, 10}, {10, 50}}},
        {"left",
         {at(-20, 10, 1), at(50, 10, 1), at(50, 50, 1)},
         {{-1, 50 - 40.0 * 51 / 70}, {-1, 10}, {50, 10}, {50, 50}}},
        {"right",
         {at(50, 10, 1), at(150, 10, 1), at(50, 50, 1)},
         {{50, 10}, {100, 10}, {100, 30}, {50, 50}}},
        {"top",
         {at(10, -30, 1), at(50, 10, 1), at(10, 50, 1)},
         {{10, -1}, {39, -1}, {50, 10}, {10, 50}}},
        {"bottom",
         {at(10, 10, 1), at(50, 10, 1), at(10, 150, 1)},
         {{10, 100}, {10, 10}, {50, 10}, {50 - 40.0 * 90 / 140, 100}}},
        {"all behind the near plane", {at(10, 10, 0.5), at(50, 10, 0.9), at(10, 50, 0.2)}, {}},
        {"all left of the area", {at(-50, 10, 1), at(-30, 10, 1), at(-40, 50, 1)}, {}},
    };
    for (const Case& c : cases) {
        ProjectedVertex out[kProjectedMaxVertices];
        const int n = projected_clip(c.tri, 0, 99, 0, 99, out);
        ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i].x / out[i].w, c.expected[i].x, 1e-6) << c.name << " " << i;
            EXPECT_NEAR(out[i].y / out[i].w, c.expected[i].y, 1e-6) << c.name << " " << i;
        }
    }
}

// One vertex at W = 0.5 is cut at W = 1 into a quadrilateral; the cut points carry the
// interpolated texels and weights.
TEST(GlProjectedClip, NearPlaneMakesAQuadrilateral) {
    const ProjectedVertex tri[3] = {at(10, 10, 2, 0, 0), at(110, 10, 2, 63, 0),
                                    at(10, 110, 0.5, 0, 63)};
    ProjectedVertex out[kProjectedMaxVertices];
    const int n = projected_clip(tri, 0, 1023, 0, 511, out);
    ASSERT_EQ(n, 4);
    const Point expected[4] = {{10, 43.333333}, {10, 10}, {110, 10}, {76.666667, 43.333333}};
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i].x / out[i].w, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(out[i].y / out[i].w, expected[i].y, 1e-5) << i;
        EXPECT_GE(out[i].w, 1.0 - 1e-12) << i;
    }
    EXPECT_NEAR(out[0].w, 1.0, 1e-12);
    EXPECT_NEAR(out[3].w, 1.0, 1e-12);
    EXPECT_NEAR(out[0].v, 63.0 * 2 / 3, 1e-9); // a third of the way from W 0.5 to W 2
    EXPECT_NEAR(out[3].u, 63.0 / 3, 1e-9);     // two thirds of the way from W 2 to W 0.5
}

} // namespace
