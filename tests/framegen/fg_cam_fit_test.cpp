// The camera fit between two real frames, on scenes of grids seen by a posed camera.
#include "fg_fit_fixture.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

using fg_test::Corner;
using fg_test::OwnedList;
using fg_test::triangle;

// Scene poses take their turn in degrees, while the max_turn limit is in radians.
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Runs the fit in its constructor and keeps the result together with the vertex states, three per
// primitive of b, so a test can look at both.
struct Fit {
    FgCamFit result{};
    std::vector<FgVertexState> states;
    int ok = 0;

    Fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams& params) {
        // The extra element keeps data() a real pointer when b has no primitives.
        states.resize(3ull * b->count + 1);
        ok = fg_cam_fit(a, b, &params, &result, states.data());
    }
    // A fit that passes may leave the reason null; mapping that to an empty string lets the tables
    // compare reasons without a special case.
    std::string reason() const { return result.reason ? result.reason : ""; }
    std::string view_reason(int v) const {
        return result.view[v].reason ? result.view[v].reason : "";
    }
    double angle_deg(int v) const {
        // The rotation angle is twice the arc cosine of w. The absolute value is taken because q
        // and -q are the same rotation, and the cap at 1 stops a rounding excess from turning into
        // NaN. A turn of 2 degrees has w = cos 1° = 0.99985.
        return 2 * std::acos(std::fmin(std::fabs(result.view[v].motion.q[0]), 1.0)) * kRadToDeg;
    }
};

FgCamParams defaults() {
    FgCamParams p;
    fg_cam_defaults(&p);
    return p;
}

// Reprojection's settings: a lower inlier share, partial fits kept, small views silenced.
FgCamParams reprojecting() {
    FgCamParams p = defaults();
    // With 49 inliers of 100 pairs a view fails at the default 0.5 and passes at this share.
    p.min_inlier_ratio = 0.3f;
    p.keep_partial = 1;
    p.reproject = 1;
    return p;
}

// The two frames of a fit. Area, pose and move have to be set before the grid they should affect,
// and a second call to grids adds to the lists, which is how tests build several views.
struct Pair {
    FgScene a, b;
    void grids(int nx, int ny) {
        // A failed ASSERT leaves this function but not the calling test; the failure is still
        // recorded.
        ASSERT_TRUE(a.grid(nx, ny));
        ASSERT_TRUE(b.grid(nx, ny));
    }
};

// The values compare exactly, so a change of tuning has to be made here too. Other cases lean on
// them: max_turn of 0.35 rad is about 20 degrees, and min_pairs of 24 sets the grid sizes.
TEST(FgCamFit, DefaultsAreTheTunedValues) {
    const FgCamParams p = defaults();
    EXPECT_EQ(p.iterations, 64);
    EXPECT_EQ(p.inlier_px, 1.0f);
    EXPECT_EQ(p.min_inlier_ratio, 0.5f);
    EXPECT_EQ(p.min_pairs, 24u);
    EXPECT_EQ(p.max_turn, 0.35f);
    EXPECT_EQ(p.max_move, 0.5f);
    EXPECT_EQ(p.own_motion, 0.25f);
    EXPECT_EQ(p.keep_partial, 0);
    EXPECT_EQ(p.reproject, 0u);
}

TEST(FgCamFit, IdenticalFramesFitTheStillCamera) {
    Pair s;
    s.grids(9, 7);
    const Fit f(s.a.list(), s.b.list(), defaults());
    ASSERT_EQ(f.ok, 1);
    const FgCamView& v = f.result.view[0];
    EXPECT_NEAR(v.motion.q[0], 1.0, 1e-12);
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR(v.motion.q[k], 0.0, 1e-9);
    for (double t : v.motion.t)
        EXPECT_NEAR(t, 0.0, 1e-6);
    // Pairs count distinct keyed points, 9 x 7 = 63, although the 8 x 6 x 2 = 96 triangles have
    // 288 corners. The states and n_camera below count corners.
    EXPECT_EQ(v.pairs, 63u);
    EXPECT_EQ(v.inliers, 63u);
    EXPECT_EQ(f.result.n_camera, 3 * 96u);
    for (uint32_t i = 0; i < 3 * 96; ++i) {
        ASSERT_EQ(f.states[i].paired, 1);
    }
}

TEST(FgCamFit, EndsAtOnceWithoutProjectionsOrWithTooManyViews) {
    {
        FgScene a, b;
        ASSERT_TRUE(a.grid(9, 7));
        // Frame b has no primitives at all yet, which ends in the same reason as the keyless quad
        // added further down.
        const Fit empty(a.list(), b.list(), defaults());
        EXPECT_EQ(empty.ok, 0);
        EXPECT_EQ(empty.reason(), "no projections");
        ASSERT_TRUE(b.keyless(10, 10, 20, 20));
        const Fit keyless(a.list(), b.list(), defaults());
        EXPECT_EQ(keyless.reason(), "no projections");
        EXPECT_EQ(keyless.result.views, 0u);
        // The two triangles of the quad are counted as primitives even though they open no view.
        EXPECT_EQ(keyless.result.prims, 2u);
    }
    Pair s;
    // The area tells views apart, so five widths from 100 to 104 make five views, which is over
    // the limit.
    for (int v = 0; v < 5; ++v) {
        s.a.set_area({0, 0, 100 + v, 100});
        s.b.set_area({0, 0, 100 + v, 100});
        s.grids(3, 3);
    }
    const Fit f(s.a.list(), s.b.list(), defaults());
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(f.reason(), "too many views");
    EXPECT_EQ(f.result.views, 0u);
}

// A view with too few pairs sinks the whole fit only if it has many primitives. 4 x 5 points give
// 20 pairs in 24 primitives and fail; 4 x 4 points give 16 pairs in 18 primitives, so the fit
// passes and all 54 corners of the view stay unplaced.
TEST(FgCamFit, FewPairsFailTheFitOnlyForALargeView) {
    struct Case {
        int nx, ny;
        int ok;
        const char* reason;
        uint32_t none;
    } const cases[] = {
        {4, 5, 0, "few pairs", 0}, // 20 pairs, 24 keyed primitives
        {4, 4, 1, "", 54},         // 16 pairs, 18 keyed primitives: the view alone fails
        {5, 5, 1, "", 0},          // 25 pairs, 32 primitives: enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << "x" << c.ny);
        Pair s;
        s.b.set_pose({0, -20, 0, 0});
        s.grids(c.nx, c.ny);
        const Fit f(s.a.list(), s.b.list(), defaults());
        EXPECT_EQ(f.ok, c.ok);
        EXPECT_EQ(f.reason(), c.reason);
        EXPECT_EQ(f.result.n_none, c.none);
    }
    // With 23 or more: a pair short of the minimum fails the view by name.
    Pair s;
    s.grids(4, 4);
    FgCamParams p = defaults();
    // The same 16 pairs in 18 primitives passed as a fit above with a minimum of 24. With 17 the
    // primitives are no longer fewer than the minimum, and the fit fails.
    p.min_pairs = 17;
    const Fit f(s.a.list(), s.b.list(), p);
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(f.view_reason(0), "few pairs");
    EXPECT_EQ(f.result.view[0].pairs, 16u);
}

TEST(FgCamFit, AmbiguousKeysPairOnlyWhenTheNearestIsHalfAsFar) {
    struct Case {
        float second;
        uint32_t pairs;
    } const cases[] = {{2.0f, 1}, {1.9f, 0}, {0, 1}};
    // The corner in b sits at x 0 and the nearest one in a at x 1. A second candidate at 2.0 is
    // just twice as far and still lets them pair; at 1.9 the key is ambiguous. A value of 0 stands
    // for no second candidate.
    for (const Case& c : cases) {
        OwnedList a, b;
        b.add(triangle(7, {{0, 0, 0, 0, 100, 5}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
        a.add(triangle(7, {{0, 0, 1, 0, 100, 5}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
        if (c.second > 0)
            a.add(
                triangle(7, {{0, 0, c.second, 0, 100, 5}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
        const Fit f(a.get(), b.get(), defaults());
        EXPECT_EQ(f.result.view[0].pairs, c.pairs) << c.second;
        // One pair at most is below the minimum of 24, so the view fails in all three cases and
        // the pair count alone tells them apart.
        EXPECT_EQ(f.view_reason(0), "few pairs");
    }
}

// Each limit is tried from both sides: 0.34 and 0.36 rad around 0.35, and moves of 490 and 510
// around 500, which is max_move 0.5 times the grid depth of 1000.
TEST(FgCamFit, TurnsAndMovesBeyondTheLimitsFail) {
    struct Case {
        FgScenePose pose;
        const char* reason;
    } const cases[] = {
        {{0.34 * kRadToDeg, 0, 0, 0}, ""},
        {{0.36 * kRadToDeg, 0, 0, 0}, "camera turned too far"},
        {{0, -490, 0, 0}, ""},
        {{0, -510, 0, 0}, "camera moved too far"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Pair s;
        s.b.set_pose(c.pose);
        s.grids(9, 7);
        const Fit f(s.a.list(), s.b.list(), defaults());
        EXPECT_EQ(f.reason(), c.reason);
        EXPECT_EQ(f.ok, c.reason[0] == '\0' ? 1 : 0);
        // All points agree with the motion even where it is refused: the limits judge a camera
        // that was found, not a failed search.
        EXPECT_EQ(f.result.view[0].inliers, 63u);
    }
    Pair s;
    s.b.set_pose({2, 0, 0, 0});
    s.grids(9, 7);
    const Fit f(s.a.list(), s.b.list(), defaults());
    EXPECT_NEAR(f.angle_deg(0), 2.0, 0.05);
}

TEST(FgCamFit, InlierShareDecidesAndOutliersMoveOnTheirOwn) {
    Pair s;
    s.b.set_pose({0, -30, 0, 0});
    // The first 51 of the 100 points move on their own, which leaves 49 for the camera, one short
    // of what half would need.
    s.b.set_move(51, 10);
    s.grids(10, 10);
    const Fit strict(s.a.list(), s.b.list(), defaults());
    EXPECT_EQ(strict.ok, 0);
    EXPECT_EQ(strict.reason(), "few inliers");
    EXPECT_EQ(strict.result.view[0].pairs, 100u);
    EXPECT_EQ(strict.result.view[0].inliers, 49u);
    // A failed fit leaves no vertex placed, not even the 49 points that agreed.
    for (const FgVertexState& st : strict.states)
        ASSERT_EQ(st.status, FG_VERTEX_NONE);

    const Fit loose(s.a.list(), s.b.list(), reprojecting());
    ASSERT_EQ(loose.ok, 1);
    // The scene camera went to -30 in x, so points move by +30: the motion leads from A to B.
    EXPECT_NEAR(loose.result.view[0].motion.t[0], 30.0, 1e-6);
    // Vertex k moved by 10 (k + 1) on top of the camera's 30: own motion while that stays below
    // z / 4 + 1 = 251.
    const FgPrimList* b = s.b.list();
    for (uint32_t i = 0; i < 3 * b->count; ++i) {
        const uint32_t key = b->items[i / 3].key[i % 3];
        const uint32_t k = key - 1;
        // Point k = 21 has moved 220 + 30 = 250 and counts as moving; k = 22 has 260, too far to
        // be believed as own motion, and rides with the camera like the points that stood still.
        const uint8_t want = k >= 51                   ? FG_VERTEX_CAMERA
                             : 10 * (k + 1) + 30 < 251 ? FG_VERTEX_MOVING
                                                       : FG_VERTEX_CAMERA;
        ASSERT_EQ(loose.states[i].status, want) << "vertex " << k;
        if (want == FG_VERTEX_MOVING) {
            // The previous position is A's camera-space one. Both lists were built alike, so the
            // same index finds the same corner.
            EXPECT_EQ(loose.states[i].prev[0], s.a.list()->items[i / 3].pos[i % 3][0]);
        }
    }
}

TEST(FgCamFit, KeepPartialKeepsTheViewThatPassed) {
    Pair s;
    s.b.set_pose({0, -94, 0, 0});
    s.grids(9, 7);
    s.a.set_area({0, 0, 159, 239});
    s.b.set_area({0, 0, 159, 239});
    // This turn holds for the second grid, in the narrower view. At 25 degrees it is past the
    // limit of about 20, while the first view moves by 94 and passes.
    s.b.set_pose({25, 0, 0, 0});
    s.grids(9, 7);

    const Fit whole(s.a.list(), s.b.list(), defaults());
    EXPECT_EQ(whole.ok, 0);
    EXPECT_EQ(whole.reason(), "camera turned too far");
    // The first view is marked as passed although the fit as a whole is refused, and that mark is
    // what keep_partial relies on.
    EXPECT_EQ(whole.result.view[0].ok, 1);
    EXPECT_EQ(whole.view_reason(1), "camera turned too far");

    FgCamParams p = defaults();
    p.keep_partial = 1;
    const Fit partial(s.a.list(), s.b.list(), p);
    EXPECT_EQ(partial.ok, 1);
    EXPECT_EQ(partial.result.n_camera, 3 * 96u);
    EXPECT_EQ(partial.result.n_none, 3 * 96u);
    // Primitives 96 to 191 came from the second call to grids. Their corners are detached from the
    // view as well as unplaced.
    for (uint32_t i = 3 * 96; i < 3 * 192; ++i) {
        ASSERT_EQ(partial.states[i].status, FG_VERTEX_NONE);
        ASSERT_EQ(partial.states[i].view, -1);
    }
}

TEST(FgCamFit, KeylessCornersOfPlacedTrianglesFollow) {
    Pair s;
    s.b.set_pose({0, -40, 0, 0});
    s.grids(9, 7);
    // A copy of the list, so that a single key can be changed while the scene keeps its own.
    OwnedList b(s.b.list());
    b[0].key[2] = 0; // its position stays keyed through the neighbouring triangles
    const Fit f(s.a.list(), b.get(), defaults());
    ASSERT_EQ(f.ok, 1);
    // State 2 is the third corner of primitive 0. Without a key it cannot be paired itself, but it
    // takes the view of its triangle and is counted as a follower, which leaves 287 camera
    // corners.
    EXPECT_EQ(f.states[2].status, FG_VERTEX_FOLLOW);
    EXPECT_EQ(f.states[2].view, 0);
    EXPECT_EQ(f.result.n_follow, 1u);
    EXPECT_EQ(f.result.n_camera, 3 * 96u - 1);
}

TEST(FgCamFit, AViewWithoutMemoryFailsByName) {
    Pair s;
    s.grids(9, 7);
    // Made after the grids, so the scene is complete before allocations start to fail.
    fg_test::FailingAllocations failing;
    const Fit f(s.a.list(), s.b.list(), defaults());
    EXPECT_EQ(f.ok, 0);
    EXPECT_EQ(f.reason(), "out of memory");
}

TEST(FgCamFit, NoIterationsIsNoConsistentCamera) {
    Pair s;
    s.grids(9, 7);
    FgCamParams p = defaults();
    // There are 63 pairs, enough to start the search, but with no rounds no motion is ever
    // proposed.
    p.iterations = 0;
    const Fit f(s.a.list(), s.b.list(), p);
    EXPECT_EQ(f.reason(), "no consistent camera");
}

TEST(FgRigidFit, PointsOntoThemselvesAndAKnownMotion) {
    const float pts[3][3] = {{0, 0, 100}, {50, 0, 120}, {0, 40, 90}};
    const uint32_t idx[3] = {0, 1, 2};
    FgRigid m;
    ASSERT_EQ(fit_rigid(pts, pts, idx, 3, &m), 1);
    // Points mapped onto themselves give the exact identity, with no rounding left in the
    // quaternion.
    EXPECT_DOUBLE_EQ(m.q[0], 1.0);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(m.q[k], 0.0);
    for (double t : m.t)
        EXPECT_NEAR(t, 0.0, 1e-12);

    // A quarter turn about z plus a shift comes back as a unit quaternion with w >= 0.
    float moved[3][3];
    // Maps (x, y, z) to (5 - y, x - 7, z + 11); the point (50, 0, 120) goes to (5, 43, 131).
    for (int i = 0; i < 3; ++i) {
        moved[i][0] = -pts[i][1] + 5;
        moved[i][1] = pts[i][0] - 7;
        moved[i][2] = pts[i][2] + 11;
    }
    ASSERT_EQ(fit_rigid(pts, moved, idx, 3, &m), 1);
    // A quarter turn has the half angle of 45 degrees, so w and z are both the square root of one
    // half. The negated quaternion would be the same turn, which is why the sign is checked.
    EXPECT_NEAR(m.q[0], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(m.q[3], std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(m.t[0], 5, 1e-6);
    EXPECT_NEAR(m.t[1], -7, 1e-6);
    EXPECT_NEAR(m.t[2], 11, 1e-6);
    // With no points there is nothing to fit, and the call reports failure.
    EXPECT_EQ(fit_rigid(pts, moved, idx, 0, &m), 0);
}

TEST(FgSourceVertices, OrderByKeyThenPositionAndGatherDropsRepeats) {
    // The points are chosen so that each level of the order matters: a and b differ in y and z
    // with y deciding first, and c has the smaller x but the larger key.
    const FgSrcVertex a{1, {0, 0, 5}, 0}, b{1, {0, 1, 0}, 0}, c{2, {-9, 0, 0}, 0};
    const FgSrcVertex big{0x80000000u, {0, 0, 0}, 0}, nan{1, {NAN, 0, 0}, 0};
    EXPECT_EQ(src_cmp(&a, &b), -1);
    EXPECT_EQ(src_cmp(&b, &a), 1);
    EXPECT_EQ(src_cmp(&b, &c), -1);
    EXPECT_EQ(src_cmp(&c, &big), -1); // keys compare unsigned
    EXPECT_EQ(src_cmp(&a, &a), 0);
    // With a NaN coordinate the result is 1 whichever side it stands on.
    EXPECT_EQ(src_cmp(&nan, &a), 1);
    EXPECT_EQ(src_cmp(&a, &nan), 1);

    OwnedList list;
    list.add(triangle(3, {{0, 0, 1, 2, 3, 9}, {0, 0, 1, 2, 3, 9}, {0, 0, 4, 5, 6, 0}}));
    list.add(triangle(3, {{0, 0, 1, 2, 3, 9}, {0, 0, 1, 2, 4, 9}, {0, 0, 0, 0, 0, 2}}));
    list.add(triangle(4, {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}}));
    FgSrcVertex out[9];
    // Corners with key 0 and the triangle made with 4 are passed over. Key 9 at (1, 2, 3) occurs
    // three times and is kept once; with key 9 at (1, 2, 4) and key 2 that leaves three, sorted by
    // key and then position.
    ASSERT_EQ(gather(list.get(), 3, out), 3u);
    EXPECT_EQ(out[0].key, 2u);
    EXPECT_EQ(out[1].key, 9u);
    EXPECT_EQ(out[1].pos[2], 3.0f);
    EXPECT_EQ(out[2].pos[2], 4.0f);
    EXPECT_EQ(out[2].h, 256.0f);
}

} // namespace
