// Depth reprojection's arithmetic: view motion as matrices, the depth scale, the independent
// motion test, needles, the depth-map classes, the vertex array and the switches.
#include "fg_fit_fixture.h"
#include "gl/framegen/fg_reproject.h"

#include <cmath>

namespace {

using fg_test::Corner;
using fg_test::FailingAllocations;
using fg_test::fitted;
using fg_test::OwnedList;
using fg_test::states_of;
using fg_test::triangle;

// A turn about y by `angle` radians with a move, as the fit stores it.
FgRigid turned(double angle, double tx, double ty, double tz) {
    return FgRigid{{std::cos(angle / 2), 0, std::sin(angle / 2), 0}, {tx, ty, tz}};
}

void apply(const float r[9], const float t[3], const double p[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2] + t[i];
}

TEST(FgReproject, ViewAffineAtTheEndsOfTheInterval) {
    FgCamFit fit = fitted({turned(0.2, 3, -2, 5)});
    float r[9], t[3];
    ASSERT_EQ(fg_view_affine(&fit, 0, 1.0, r, t), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(r[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    for (float c : t)
        EXPECT_NEAR(c, 0.0f, 1e-5f);

    // At f = 0 a newer point B = R(q) A + T goes back to A, the older frame's camera space.
    const double a[3] = {10, -4, 120};
    double b[3];
    fg_quat_rotate(fit.view[0].motion.q, a, b);
    for (int i = 0; i < 3; ++i)
        b[i] += fit.view[0].motion.t[i];
    ASSERT_EQ(fg_view_affine(&fit, 0, 0.0, r, t), 1);
    double back[3];
    apply(r, t, b, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], a[i], 1e-3) << i;

    // The older frame's points: none of the motion at f = 0, all of it at f = 1.
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 1.0, r, t), 1);
    double moved[3];
    apply(r, t, a, moved);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(moved[i], b[i], 1e-3) << i;
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 0.0, r, t), 1);
    apply(r, t, a, moved);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(moved[i], a[i], 1e-4) << i;

    // No fit or no such view: nothing written.
    float untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7}, tu[3] = {7, 7, 7};
    EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5, untouched, tu), 0);
    EXPECT_EQ(fg_view_affine(&fit, -1, 0.5, untouched, tu), 0);
    EXPECT_EQ(fg_view_affine_older(&fit, 1, 0.5, untouched, tu), 0);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(tu[2], 7.0f);
}

// A triangle whose first vertex is keyed with camera-space z over depth note `ratio`.
FgPrim scaled_vertex(float ratio) {
    FgPrim p = triangle(1, {{0, 0, 0, 0, 100 * ratio, 1}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}});
    p.depth[0] = 100;
    return p;
}

TEST(FgReproject, DepthScaleIsTheMedianOfMoreThanFifteenValues) {
    struct Case {
        int values;
        float want;
    };
    // Values 1..n in a scrambled order: the ninth smallest is 9 for 16 and 17 values.
    for (const Case c : {Case{15, 1.0f}, Case{16, 9.0f}, Case{17, 9.0f}}) {
        OwnedList list;
        for (int i = 0; i < c.values; ++i)
            list.add(scaled_vertex(static_cast<float>((i * 7) % c.values + 1)));
        // Vertices without a key, below z 1 or without a depth note are not counted.
        FgPrim ignored = scaled_vertex(50);
        ignored.key[0] = 0;
        list.add(ignored);
        EXPECT_FLOAT_EQ(rp_pz_scale(list.get()), c.want) << c.values;
    }
    OwnedList many;
    for (int i = 0; i < 20; ++i)
        many.add(scaled_vertex(3));
    {
        FailingAllocations failing;
        EXPECT_FLOAT_EQ(rp_pz_scale(many.get()), 1.0f);
    }
    rp_arrays_free();
}

TEST(FgReproject, IndependentMotionBeyondFourPercentOfDepth) {
    FgCamFit fit = fitted({FgRigid{{1, 0, 0, 0}, {0, 0, 0}}});
    OwnedList list;
    list.add(triangle(1, {{0, 0, 0, 0, 100, 1}, {10, 0, 10, 0, 100, 2}, {0, 10, 0, 10, 100, 3}}));
    struct Case {
        float residual;
        uint8_t last_status;
        int want;
    };
    // Limit 0.04 x (100 + 1) = 4.04.
    for (const Case c : {Case{4.0f, FG_VERTEX_MOVING, 0}, Case{4.1f, FG_VERTEX_MOVING, 1},
                         Case{4.1f, FG_VERTEX_CAMERA, 0}}) {
        std::vector<FgVertexState> states = states_of(1, FG_VERTEX_MOVING);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                states[k].prev[i] = list[0].pos[k][i];
        states[0].prev[0] -= c.residual;
        states[2].status = c.last_status;
        EXPECT_EQ(rp_is_car(list->items, states.data(), &fit, 0), c.want) << c.residual;
    }
}

// A keyless square element of `w` x `h` pixels at (x, y) made of one triangle.
FgPrim element(float x, float y, float w, float h) {
    return triangle(5, {{x, y, 0, 0, 0, 0}, {x + w, y, 0, 0, 0, 0}, {x, y + h, 0, 0, 0, 0}});
}

TEST(FgReproject, NeedlesAreSmallKeylessElementsThatMovedALittle) {
    struct Case {
        float width;
        float moved;
        uint8_t want;
    };
    for (const Case c : {Case{48, 10, 1}, Case{49, 10, 0}, Case{48, 25, 0}, Case{48, 0, 0}}) {
        OwnedList newer, older;
        newer.add(element(100 + c.moved, 50, c.width, 48));
        older.add(element(100, 50, c.width, 48));
        uint8_t flag = 9;
        fg_hud_match(newer.get(), older.get(), 24.0f, &flag);
        EXPECT_EQ(flag, c.want) << c.width << " moved " << c.moved;
        fg_hud_match(newer.get(), nullptr, 24.0f, &flag);
        EXPECT_EQ(flag, 0);
    }
}

struct Classified {
    OwnedList list;
    std::vector<FgVertexState> states;
    FgCamFit fit = fitted({FgRigid{{1, 0, 0, 0}, {0, 0, 0}}});
    RpViews views = {{160, 120, 256, 1}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    uint8_t needle = 0;

    RpTri classify(float small_area = 1000) {
        const RpNewerInputs in{list.get(), states.data(), &fit, views, small_area, 1.0f, &needle};
        return rp_classify_newer(&in, 0);
    }
};

TEST(FgReproject, NewerMapClasses) {
    // A keyed triangle with one unplaced vertex: far background when wide, object when small.
    struct Case {
        float w, h;
        int cls;
    };
    for (const Case c : {Case{100, 60, RP_FAR}, Case{90, 60, RP_OBJECT}, Case{90, 70, RP_FAR}}) {
        Classified t;
        t.list.add(
            triangle(1, {{0, 0, 0, 0, 50, 1}, {c.w, 0, 0, 0, 50, 2}, {0, c.h, 0, 0, 50, 3}}));
        t.states = states_of(1, FG_VERTEX_CAMERA);
        t.states[2].status = FG_VERTEX_NONE;
        const RpTri r = t.classify();
        EXPECT_EQ(r.cls, c.cls) << c.w << "x" << c.h;
        if (c.cls == RP_FAR) {
            EXPECT_FLOAT_EQ(r.iz[0], 0.000001f);
        }
    }
    // Anchored in one view: placed with 1 / z; in a view below the small-view threshold the
    // keyed triangle is screen-space.
    Classified placed;
    placed.list.add(triangle(1, {{0, 0, 0, 0, 50, 1}, {10, 0, 0, 0, 40, 2}, {0, 10, 0, 0, 20, 3}}));
    placed.states = states_of(1, FG_VERTEX_CAMERA);
    RpTri r = placed.classify();
    EXPECT_EQ(r.cls, RP_PLACED);
    EXPECT_FLOAT_EQ(r.iz[2], 1.0f / 20);
    EXPECT_EQ(placed.classify(319.0f * 239.0f + 1).cls, RP_SCREEN);
    // Without the view's intrinsics it cannot be placed.
    placed.views[0][3] = 0;
    EXPECT_EQ(placed.classify().cls, RP_OBJECT);

    // Keyless with depth notes in the fitted view: placed at depth x scale.
    Classified noted;
    noted.list.add(element(10, 10, 100, 100));
    noted.list[0].view = noted.fit.view[0].key;
    for (float& d : noted.list[0].depth)
        d = 80;
    noted.states = states_of(1, FG_VERTEX_NONE);
    r = noted.classify();
    EXPECT_EQ(r.cls, RP_PLACED);
    EXPECT_FLOAT_EQ(r.iz[0], 1.0f / 80);
    // Keyless without notes: screen-space, or a needle when flagged.
    noted.list[0].depth[1] = 0;
    EXPECT_EQ(noted.classify().cls, RP_SCREEN);
    noted.needle = 1;
    EXPECT_EQ(noted.classify().cls, RP_NEEDLE);
}

TEST(FgReproject, OlderMapLooksVerticesUpInTheNewerFrame) {
    FgCamFit fit = fitted({FgRigid{{1, 0, 0, 0}, {0, 0, 0}}});
    OwnedList newer;
    newer.add(triangle(1, {{0, 0, 0, 0, 50, 1}, {10, 0, 0, 0, 50, 2}, {0, 10, 0, 0, 50, 3}}));
    std::vector<FgVertexState> states = states_of(1, FG_VERTEX_CAMERA);
    states[1].status = FG_VERTEX_MOVING;
    ASSERT_TRUE(rp_vm_build(newer.get(), states.data()));
    const float least = 100;
    // Keys 1 and 3 are camera vertices, 7 is absent (its view comes from the primitive's view).
    FgPrim camera = triangle(0, {{0, 0, 0, 0, 50, 1}, {10, 0, 0, 0, 40, 7}, {0, 10, 0, 0, 25, 3}});
    RpTri r = rp_classify_older(&camera, &fit, 1.0f, least);
    EXPECT_EQ(r.cls, RP_PLACED);
    EXPECT_FLOAT_EQ(r.iz[2], 1.0f / 25);
    // A vertex that moves on its own: an object, or far background when the box is large.
    FgPrim moving = triangle(0, {{0, 0, 0, 0, 50, 2}, {10, 0, 0, 0, 50, 1}, {0, 10, 0, 0, 50, 3}});
    EXPECT_EQ(rp_classify_older(&moving, &fit, 1.0f, least).cls, RP_OBJECT);
    moving.sx[1] = 97;
    EXPECT_EQ(rp_classify_older(&moving, &fit, 1.0f, least).cls, RP_FAR);
    // A view smaller than the threshold is screen-space.
    EXPECT_EQ(rp_classify_older(&camera, &fit, 1.0f, 319.0f * 239.0f + 1).cls, RP_SCREEN);
    rp_arrays_free();
}

TEST(FgReproject, SecondPassTakesOnlySmallThings) {
    EXPECT_FALSE(rp_overlay_rect(161, 100));
    EXPECT_TRUE(rp_overlay_rect(160, 120));
    EXPECT_FALSE(rp_overlay_rect(160, 121));
    const FgPrim small = element(0, 0, 160, 120);
    EXPECT_TRUE(rp_overlay_triangle(&small, 0, false));
    EXPECT_FALSE(rp_overlay_triangle(&small, 0, true));
    FgPrim large = element(0, 0, 161, 120);
    EXPECT_FALSE(rp_overlay_triangle(&large, 0, false));
    // Any triangle of a view whose drawing area is below the threshold.
    large.key[0] = 4;
    EXPECT_TRUE(rp_overlay_triangle(&large, 319.0f * 239.0f + 1, false));
}

TEST(FgReproject, QuadsAppendSixScreenVertices) {
    uint64_t n = 0;
    ASSERT_EQ(rp_push_quad(&n, 2, 4, 6, 8), 1);
    ASSERT_EQ(n, 6u);
    const float want[6][2] = {{2, 4}, {6, 4}, {2, 8}, {6, 4}, {6, 8}, {2, 8}};
    for (int v = 0; v < 6; ++v) {
        const float* got = s_rp_v + v * kRpVertexFloats;
        EXPECT_EQ(got[0], want[v][0]);
        EXPECT_EQ(got[1], want[v][1]);
        EXPECT_EQ(got[2], 0.0f);
        EXPECT_EQ(got[3], static_cast<float>(RP_SCREEN));
    }
    EXPECT_EQ(s_rp_vcap, 0x50000u);
    rp_arrays_free();
    FailingAllocations failing;
    n = 0;
    EXPECT_EQ(rp_push_quad(&n, 0, 0, 1, 1), 0);
    EXPECT_EQ(n, 0u);
}

TEST(FgReproject, Switches) {
    struct Case {
        const char* value;
        int noprev;
        int debug;
    };
    for (const Case c : {Case{nullptr, 0, 0}, Case{"", 0, 0}, Case{"0", 0, 0}, Case{"1", 1, 1},
                         Case{"2", 1, 2}, Case{"yes", 1, 0}}) {
        EXPECT_EQ(rp_noprev_from(c.value), c.noprev) << (c.value ? c.value : "unset");
        EXPECT_EQ(rp_debug_from(c.value), c.debug) << (c.value ? c.value : "unset");
    }
}

TEST(FgReproject, UnplacedShareCountsLargeUnnotedTrianglesAfterTheFirstKeyedOne) {
    FgCamFit fit = fitted({FgRigid{{1, 0, 0, 0}, {0, 0, 0}}});
    OwnedList list;
    list.add(element(0, 0, 200, 100)); // before any keyed triangle: not counted
    list.add(triangle(1, {{0, 0, 0, 0, 50, 1}, {10, 0, 0, 0, 50, 2}, {0, 10, 0, 0, 50, 3}}));
    list.add(element(0, 0, 200, 100)); // counted: 10,000
    list.add(element(0, 0, 100, 20));  // small and thin: not counted
    const int32_t prim_of[] = {0, -1, 1, 2, 3};
    const double area = 319.0 * 239.0;
    EXPECT_NEAR(fg_unplaced_share(list.get(), prim_of, 5, &fit), 10000.0 / area, 1e-9);
    FgCamFit none{};
    EXPECT_EQ(fg_unplaced_share(list.get(), prim_of, 5, &none), 0.0);
}

} // namespace
