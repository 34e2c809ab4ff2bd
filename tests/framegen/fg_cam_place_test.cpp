// Placement of B's vertices between two real frames, and the keyless screen-space matching.
#include "fg_fit_fixture.h"

#include <cmath>

namespace {

using fg_test::Corner;
using fg_test::fitted;
using fg_test::OwnedList;
using fg_test::states_of;
using fg_test::triangle;

// The projection scale behind the expected positions; it has to match the one the fixture gives
// its primitives.
constexpr float kH = 256;

// A motion without rotation: w comes first in the quaternion, so {1, 0, 0, 0} is the identity.
FgRigid shift(double tx, double ty = 0, double tz = 0) {
    return FgRigid{{1, 0, 0, 0}, {tx, ty, tz}};
}

// Places b at the fraction f and keeps the screen positions, three per primitive. The fit is
// passed as a mutable pointer because placement writes its clamped and spread counters.
struct Placed {
    std::vector<float> x, y;
    FgEdgeGaps gaps{};
    Placed(const FgPrimList* b, FgCamFit* fit, const std::vector<FgVertexState>& states, double f,
           bool with_gaps = false)
        : x(3ull * b->count), y(3ull * b->count) {
        fg_cam_place(b, fit, states.data(), f, x.data(), y.data(), with_gaps ? &gaps : nullptr);
    }
};

// Screen x of a camera-space point.
float screen_x(double x, double z) {
    // No screen centre is added. The tests use differences of two projections on top of a source
    // position, where a centre would cancel out.
    return static_cast<float>(kH * x / z);
}

TEST(FgCamPlace, CameraVerticesRideThePartialMotion) {
    FgScene a, b;
    ASSERT_TRUE(a.grid(9, 7));
    b.set_pose({3, -40, 10, 20});
    ASSERT_TRUE(b.grid(9, 7));
    FgCamParams params;
    fg_cam_defaults(&params);
    FgCamFit fit;
    std::vector<FgVertexState> states(3 * 96);
    ASSERT_EQ(fg_cam_fit(a.list(), b.list(), &params, &fit, states.data()), 1);

    // f = 0 lands on A's positions, f near 1 approaches B's; f of 1 or more leaves B's.
    const Placed at_a(b.list(), &fit, states, 0);
    // A fraction below 0 is treated as 0, so these positions must equal those of at_a exactly.
    const Placed early(b.list(), &fit, states, -0.5);
    const Placed near_b(b.list(), &fit, states, 0.999);
    const Placed at_b(b.list(), &fit, states, 1);
    for (uint32_t i = 0; i < 3 * 96; ++i) {
        const FgPrim& pa = a.list()->items[i / 3];
        const FgPrim& pb = b.list()->items[i / 3];
        // The fitted motion carries B's points back to A, so the result is compared with A's own
        // corners and allowed a quarter of a pixel. At f = 1 below, B's positions must come back
        // exactly.
        ASSERT_NEAR(at_a.x[i], pa.sx[i % 3], 0.25f) << i;
        ASSERT_NEAR(at_a.y[i], pa.sy[i % 3], 0.25f) << i;
        ASSERT_EQ(early.x[i], at_a.x[i]);
        ASSERT_NEAR(near_b.x[i], pb.sx[i % 3], 0.25f);
        ASSERT_EQ(at_b.x[i], pb.sx[i % 3]);
    }
    EXPECT_EQ(fit.clamped, 0u);

    // An unusable fit leaves every vertex at its source position and its counters alone.
    fit.ok = 0;
    // A marker value: a run that reset or raised the counter would change it.
    fit.clamped = 77;
    const Placed refused(b.list(), &fit, states, 0.5);
    EXPECT_EQ(refused.x[0], b.list()->items[0].sx[0]);
    EXPECT_EQ(fit.clamped, 77u);
}

TEST(FgCamPlace, WithoutRotationVerticesMoveByThePartialShift) {
    OwnedList b;
    b.add(triangle(0, {{10, 0, 10, 0, 100, 1}, {20, 0, 20, 0, 200, 2}, {30, 0, 30, 5, 50, 3}}));
    FgCamFit fit = fitted({shift(10, 4, 0)});
    const auto states = states_of(1, FG_VERTEX_CAMERA);
    for (double f : {0.0, 0.25, 0.5, 0.9}) {
        const Placed p(b.get(), &fit, states, f);
        // The motion leads from A to B, so a vertex at fraction f goes back by the remaining 1 -
        // f. At f = 0.5 the first vertex moves from x 10 to 5 at depth 100, which is 256 x 5 / 100
        // = 12.8 pixels to the left, from 10 to -2.8.
        const double back = (1 - f) * 10;
        for (int v = 0; v < 3; ++v) {
            const FgPrim& prim = b[0];
            const float want = prim.sx[v] + screen_x(prim.pos[v][0] - back, prim.pos[v][2]) -
                               screen_x(prim.pos[v][0], prim.pos[v][2]);
            EXPECT_NEAR(p.x[v], want, 1e-3) << "f " << f << " vertex " << v;
        }
    }
}

TEST(FgCamPlace, OwnMotionNearDepthAndBehindTheCamera) {
    OwnedList b;
    // Three fates in one triangle: a vertex that moves on its own, one that rides with the camera,
    // and one at depth 0.5 that the partial shift of 45 would put behind the camera.
    b.add(triangle(0, {{0, 0, 100, 0, 200, 1}, {40, 0, 10, 0, 100, 2}, {80, 0, 10, 0, 0.5f, 3}}));
    FgCamFit fit = fitted({shift(0, 0, 90)});
    auto states = states_of(1, FG_VERTEX_CAMERA);
    states[0].status = FG_VERTEX_MOVING;
    // The previous position replaces the camera motion for this vertex, so the depth shift of 90
    // does not touch it: it stays at depth 200 while x goes half way.
    states[0].prev[0] = 0;
    states[0].prev[2] = 200;
    const Placed p(b.get(), &fit, states, 0.5);
    // Moving: half way from x 0 to 100 at depth 200.
    EXPECT_NEAR(p.x[0], screen_x(50, 200) - screen_x(100, 200), 1e-3);
    // Camera at depth 100 minus half of 90: 55, no clamp. Behind the camera: stays.
    EXPECT_NEAR(p.x[1], 40 + screen_x(10, 55) - screen_x(10, 100), 1e-3);
    EXPECT_EQ(p.x[2], 80.0f);
    EXPECT_EQ(fit.clamped, 0u);
    // At f = 0 the camera vertex would sit at depth 10: held at 25 and counted.
    const Placed q(b.get(), &fit, states, 0);
    // Held at depth 25 the vertex lands at 40 + 102.4 - 25.6 = 116.8; at depth 10 it would be
    // thrown out to 270.4. The vertex behind the camera is not counted as clamped.
    EXPECT_NEAR(q.x[1], 40 + screen_x(10, 25) - screen_x(10, 100), 1e-3);
    EXPECT_EQ(fit.clamped, 1u);
}

// Two placed triangles at different depths under a pure shift, and a follower in a third.
struct FollowScene {
    OwnedList b;
    // The same shift for both triangles, so differences in screen motion come from depth alone.
    FgCamFit fit = fitted({shift(-20)});
    std::vector<FgVertexState> states;
    explicit FollowScene(float fx, float fy) {
        // The edge from (100, 100) to (200, 100) joins depths 100 and 200; a follower placed on or
        // near it can be given a motion between those of its two ends.
        b.add(triangle(
            0, {{100, 100, 0, 0, 100, 1}, {200, 100, 0, 0, 200, 2}, {150, 200, 0, 0, 100, 3}}));
        b.add(triangle(
            0, {{fx, fy, 0, 0, 100, 0}, {300, 300, 0, 0, 300, 4}, {300, 350, 0, 0, 300, 5}}));
        states = states_of(2, FG_VERTEX_CAMERA);
        // State 3 is the first corner of the second triangle, the one at (fx, fy) with no key. Its
        // two neighbours are at depth 300.
        states[3].status = FG_VERTEX_FOLLOW;
    }
};

TEST(FgCamPlace, FollowersTakeTheEdgeOrTheirTrianglesMotion) {
    const double f = 0.5, back = 10; // x - t.x × (1 - f) = x + 10
    // The screen motions at f = 0.5 are 25.6, 12.8 and about 8.5 pixels, far enough apart to show
    // which source a follower used.
    const float d100 = screen_x(back, 100), d200 = screen_x(back, 200), d300 = screen_x(back, 300);
    {
        FollowScene on_edge(150, 100);
        const Placed p(on_edge.b.get(), &on_edge.fit, on_edge.states, f);
        // Half way along the edge the follower gets the mean of both ends, 19.2 pixels.
        EXPECT_NEAR(p.x[3] - 150, (d100 + d200) / 2, 1e-4);
        EXPECT_EQ(on_edge.fit.spread, 0u);
    }
    {
        // At 0.75 pixels from the edge the follower no longer counts as on it and takes the motion
        // of its own triangle; at 0.7, in the next block, it still does.
        FollowScene off_edge(150, 100.75f);
        const Placed p(off_edge.b.get(), &off_edge.fit, off_edge.states, f);
        EXPECT_NEAR(p.x[3] - 150, d300, 1e-4);
    }
    {
        FollowScene near_edge(150, 100.7f);
        const Placed p(near_edge.b.get(), &near_edge.fit, near_edge.states, f);
        EXPECT_NEAR(p.x[3] - 150, (d100 + d200) / 2, 1e-4);
    }
    {
        // Placed corners that disagree by more than a pixel feed a follower: counted in spread.
        FollowScene wide(150, 100.75f);
        // At depth 30 this corner moves by 85.3 pixels and its neighbour at 300 by 8.5, so the
        // follower between them has no single motion to take.
        wide.b[1].pos[2][2] = 30;
        const Placed p(wide.b.get(), &wide.fit, wide.states, f);
        EXPECT_EQ(wide.fit.spread, 1u);
    }
}

TEST(FgCamPlace, OnePositionInOneViewIsWelded) {
    // Both triangles have a corner at (50, 50), at depths 100 and 300. By themselves the corners
    // would move 25.6 and 8.5 pixels and tear apart; in one view they must end together, in two
    // views they keep their own motion.
    for (int8_t second_view : {0, 1}) {
        OwnedList b;
        b.add(
            triangle(0, {{50, 50, 0, 0, 100, 1}, {90, 50, 0, 0, 100, 2}, {50, 90, 0, 0, 100, 3}}));
        b.add(
            triangle(0, {{50, 50, 0, 0, 300, 4}, {10, 50, 0, 0, 300, 5}, {50, 10, 0, 0, 300, 6}}));
        FgCamFit fit = fitted({shift(-20), shift(-20)});
        auto states = states_of(2, FG_VERTEX_CAMERA);
        for (int v = 3; v < 6; ++v)
            states[v].view = second_view;
        const Placed p(b.get(), &fit, states, 0.5);
        if (second_view == 0)
            EXPECT_FLOAT_EQ(p.x[0], p.x[3]);
        else
            EXPECT_GT(std::fabs(p.x[0] - p.x[3]), 1.0f);
    }
}

TEST(FgCamPlace, SmallViewsStayStillUnderReprojection) {
    OwnedList b;
    b.add(triangle(0, {{10, 10, 0, 0, 100, 1}, {20, 10, 0, 0, 100, 2}, {10, 20, 0, 0, 100, 3}}));
    b.add(triangle(1, {{10, 10, 0, 0, 100, 4}, {20, 10, 0, 0, 100, 5}, {10, 20, 0, 0, 100, 6}}));
    FgCamFit fit = fitted({shift(-20), shift(-20)});
    // The second view covers a tenth of the first one's area, and its triangle lies on the same
    // screen positions, so the view is all that separates the two.
    fit.view[1].area[2] = 31.9f; // a tenth of the width: a tenth of the area
    auto states = states_of(2, FG_VERTEX_CAMERA);
    for (int v = 3; v < 6; ++v)
        states[v].view = 1;
    // Without the reproject flag the small view moves too, which shows that the flag, not the size
    // alone, keeps it still below.
    const Placed moving(b.get(), &fit, states, 0.5);
    EXPECT_NE(moving.x[3], 10.0f);
    fit.reproject = 1;
    const Placed p(b.get(), &fit, states, 0.5);
    EXPECT_NE(p.x[0], 10.0f);
    EXPECT_EQ(p.x[3], 10.0f);
    EXPECT_EQ(p.y[5], 20.0f);
}

TEST(FgCamPlace, EdgeGapsOpenWhereVerticesLeaveTheArea) {
    OwnedList b;
    b.add(
        triangle(0, {{0, 100, 0, 0, 100, 1}, {319, 100, 0, 0, 100, 2}, {100, 239, 0, 0, 100, 3}}));
    FgCamFit fit = fitted({shift(-20, -10)});
    const auto states = states_of(1, FG_VERTEX_CAMERA);
    // Gaps are stored per view in the order left, top, right, bottom. The half shift moves the
    // vertices by 25.6 pixels in x and 12.8 in y: the left one goes from 0 to 25.6 and uncovers
    // that strip, while 319 goes to 344.6 and 239 to 251.8, beyond their edges.
    const Placed p(b.get(), &fit, states, 0.5, true);
    const float dx = screen_x(10, 100), dy = screen_x(5, 100);
    EXPECT_NEAR(p.gaps[0][0], dx, 1e-4); // left edge vertex moved right
    EXPECT_EQ(p.gaps[0][1], 0.0f);       // nothing at the top
    EXPECT_EQ(p.gaps[0][2], 0.0f);       // the right one moved inwards past the edge
    EXPECT_EQ(p.gaps[0][3], 0.0f);       // the bottom one too
    EXPECT_GT(p.y[2], 239.0f);
    EXPECT_NEAR(p.y[2] - 239, dy, 1e-4);
    // The other views have no vertices here, so their gaps stay at zero.
    for (int v = 1; v < 4; ++v)
        EXPECT_EQ(p.gaps[v][0], 0.0f);
}

TEST(FgCamPlace, WithoutMemoryEveryVertexKeepsItsSource) {
    OwnedList b;
    b.add(triangle(0, {{10, 10, 0, 0, 100, 1}, {20, 10, 0, 0, 100, 2}, {10, 20, 0, 0, 100, 3}}));
    FgCamFit fit = fitted({shift(-20)});
    const auto states = states_of(1, FG_VERTEX_CAMERA);
    // In force for the placement below: without its working memory the call still has to fill x
    // and y, with the source positions instead of moved ones.
    fg_test::FailingAllocations failing;
    const Placed p(b.get(), &fit, states, 0.5);
    EXPECT_EQ(p.x[0], 10.0f);
    EXPECT_EQ(p.x[1], 20.0f);
}

// Keyless quads: P's at x 100, Q's shifted; between them filler triangles of other looks.
struct Hud {
    FgScene p, q;
    std::vector<float> x, y;
    void lerp(double f, float tolerance) {
        // The value -1 marks a vertex that was not written, so a test can tell "no match" from a
        // vertex matched at its old place.
        x.assign(3ull * p.list()->count, -1);
        y.assign(3ull * p.list()->count, -1);
        fg_hud_lerp(p.list(), q.list(), f, x.data(), y.data(), tolerance);
    }
};

// P is the earlier frame, so a match gives x + f x shift: a shift of 20 at 0.5 takes 100 to 110.
// The tolerance is inclusive, as 24 at 0.25 gives 106. A shift of 30 is too far, and with no
// shift, or with f at 0 or 1, nothing is written.
TEST(FgHudLerp, MatchesWithinTheToleranceOnly) {
    struct Case {
        float shift, tolerance;
        double f;
        float x0;
    } const cases[] = {
        {20, 24, 0.5, 110}, {30, 24, 0.5, -1}, {24, 24, 0.25, 106},
        {0, 24, 0.5, -1},   {20, 24, 1.0, -1}, {20, 24, 0.0, -1},
    };
    for (const Case& c : cases) {
        Hud h;
        ASSERT_TRUE(h.p.keyless(100, 100, 20, 20));
        ASSERT_TRUE(h.q.keyless(100 + c.shift, 100, 20, 20));
        h.lerp(c.f, c.tolerance);
        EXPECT_EQ(h.x[0], c.x0) << c.shift << " " << c.f;
    }
}

TEST(FgHudLerp, LooksAtEightKeylessCandidatesPastKeyedOnes) {
    FgScene p, keyed, filler, quad;
    ASSERT_TRUE(p.keyless(100, 100, 20, 20));
    // A 3 x 3 grid has eight triangles, so if keyed ones were counted they would use up the whole
    // search by themselves.
    ASSERT_TRUE(keyed.grid(3, 3));
    filler.set_area({0, 0, 100, 100}); // keyless, but of another view
    ASSERT_TRUE(filler.keyless(0, 0, 5, 5));
    ASSERT_TRUE(quad.keyless(110, 100, 20, 20));
    struct Case {
        int fillers;
        float x0;
    } const cases[] = {{7, 105}, {8, -1}};
    for (const Case& c : cases) {
        // Q: keyed triangles (passed over uncounted), the fillers, then the counterpart quad.
        OwnedList q(keyed.list());
        // With seven fillers the quad's first triangle is the eighth keyless candidate and is
        // found; with eight it is the ninth and out of reach.
        for (int i = 0; i < c.fillers; ++i)
            q.add(filler.list()->items[0]);
        q.add(quad.list()->items[0]);
        // With seven fillers this is the ninth keyless triangle in Q, yet it is matched: the
        // second triangle of P does not count its candidates from the head of Q again.
        q.add(quad.list()->items[1]);
        std::vector<float> x(6, -1), y(6, -1);
        fg_hud_lerp(p.list(), q.get(), 0.5, x.data(), y.data(), 24);
        EXPECT_EQ(x[0], c.x0) << c.fillers << " fillers";
        // Entry 3 is the first corner of P's second triangle, at x 120; half of the shift of 10
        // takes it to 125.
        EXPECT_EQ(x[3], c.x0 < 0 ? -1.0f : 125.0f) << c.fillers << " fillers";
    }
}

} // namespace
