// VR pose and visibility math: the render pose, the relative transform, the guarded inverse, box
// visibility and the ray-box test.
#include "vr/host_vr_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Feeds the VR math small inputs whose answers can be worked out by hand, then inputs it must
// refuse. The pose tests go through view(), which fixes the first pose at the origin and varies
// the eye. The other tests call the math directly, mostly with identity matrices so that one
// effect shows at a time. Refusals are reported by return value: 0 for most functions, -1 for box
// visibility, where 0 already means not visible.
constexpr double kIdentityQ[4] = {0, 0, 0, 1};
constexpr double kOrigin[3] = {0, 0, 0};
constexpr double kQuarter = 0.7853981633974483; // 45 degrees
// Left, right, up and down angles in radians. At 45 degrees their tangents are -1, 1, 1 and -1,
// which keeps the projection easy to check.
constexpr double kFov45[4] = {-kQuarter, kQuarter, kQuarter, -kQuarter};
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kZero3[3] = {0, 0, 0};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int view(const double* eye_q, const double* eye_pos, const double* fov, double scale, int w, int h,
         RenderPose* out) {
    return vr_pose_to_view(kIdentityQ, kOrigin, eye_q, eye_pos, fov, scale, w, h, out);
}

} // namespace

TEST(VrMath, RenderPoseOfAnOffsetEye) {
    RenderPose p{};
    // 0.032 × 1000 units gives the translation of 32.
    const double right[3] = {0.032, 0, 0};
    ASSERT_EQ(view(kIdentityQ, right, kFov45, 1000, 640, 480, &p), 1);
    EXPECT_EQ(p.size, 176u);
    EXPECT_EQ(p.translation[0], 32);
    EXPECT_EQ(p.translation[1], 0);
    EXPECT_EQ(p.translation[2], 0);
    // The tangents span 2, so the focal length is 640 / 2 = 320 pixels, and 320 × 65536 =
    // 20971520. The height gives 480 / 2 = 240, or 15728640. A symmetric view leaves both offsets
    // at 0.
    EXPECT_EQ(p.projection_q16[0], 20971520);
    EXPECT_EQ(p.projection_q16[1], 15728640);
    EXPECT_EQ(p.projection_q16[2], 0);
    EXPECT_EQ(p.projection_q16[3], 0);
    // In this fixed-point form 4096 stands for 1.0.
    EXPECT_EQ(p.rotation_q12[0], 4096);
    EXPECT_EQ(p.rotation_q12[4], 4096);
    EXPECT_EQ(p.rotation_q12[8], 4096);
    EXPECT_EQ(p.rotation_q12[1], 0);
    EXPECT_EQ(p.projective, 1u);
    EXPECT_EQ(p.has_double, 1u);
    EXPECT_DOUBLE_EQ(p.translation_units[0], 32.0);
    // Up is positive in the given pose but negative in the result: 0.1 × 1000 becomes -100.
    const double above[3] = {0, 0.1, 0};
    ASSERT_EQ(view(kIdentityQ, above, kFov45, 1000, 640, 480, &p), 1);
    EXPECT_EQ(p.translation[1], -100);
    // A yaw of 90 degrees about Y turns the axes in the guest's frame too.
    const double yaw[4] = {0, std::sin(kQuarter), 0, std::cos(kQuarter)};
    ASSERT_EQ(view(yaw, kOrigin, kFov45, 1000, 640, 480, &p), 1);
    EXPECT_EQ(p.rotation_q12[2], -4096);
    EXPECT_EQ(p.rotation_q12[6], 4096);
}

TEST(VrMath, RenderPoseRefusesBadInput) {
    RenderPose p{};
    // -1.56 is just short of a right angle, where the tangent runs off to infinity; here it is
    // already about -93.
    const double wide[4] = {-1.56, kQuarter, kQuarter, -kQuarter};
    // These two tangents are about 0.02 apart, and the focal length divides by that span.
    const double narrow[4] = {-0.01, 0.01, kQuarter, -kQuarter};
    const double q07[4] = {0, 0, 0, 0.7};
    const double far_eye[3] = {70, 0, 0};
    // A comparison with NaN is false, so a check for too large a value would let it through.
    const double nan_eye[3] = {kNaN, 0, 0};
    // Each row changes one input of a pose that is otherwise accepted, so a refusal points at that
    // input.
    struct Case {
        const char* what;
        const double* eye_q;
        const double* eye_pos;
        const double* fov;
        double scale;
        int w, h;
    } const cases[] = {
        {"width 1025", kIdentityQ, kOrigin, kFov45, 1000, 1025, 480},
        {"height 513", kIdentityQ, kOrigin, kFov45, 1000, 640, 513},
        {"width 0", kIdentityQ, kOrigin, kFov45, 1000, 0, 480},
        {"scale 0.5", kIdentityQ, kOrigin, kFov45, 0.5, 640, 480},
        {"scale 65537", kIdentityQ, kOrigin, kFov45, 65537, 640, 480},
        {"angle 1.56", kIdentityQ, kOrigin, wide, 1000, 640, 480},
        {"tangent span", kIdentityQ, kOrigin, narrow, 1000, 640, 480},
        {"short quaternion", q07, kOrigin, kFov45, 1000, 640, 480},
        {"translation too far", kIdentityQ, far_eye, kFov45, 1000, 640, 480},
        {"NaN position", kIdentityQ, nan_eye, kFov45, 1000, 640, 480},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view(c.eye_q, c.eye_pos, c.fov, c.scale, c.w, c.h, &p), 0) << c.what;
    EXPECT_EQ(view(kIdentityQ, kOrigin, kFov45, 1000, 640, 480, nullptr), 0);
}

TEST(VrMath, QuaternionsAreCheckedAndNormalised) {
    // A length of 0.75 is accepted and scaled to 1, which gives the exact identity, while 0.7 is
    // refused. The limit on the length lies between the two.
    const double q075[4] = {0, 0, 0, 0.75};
    double rot[9], trans[3];
    ASSERT_EQ(vr_pose_to_transform(q075, kZero3, kIdentityQ, kZero3, 1, rot, trans), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(rot[i], kIdentity[i]) << i;
    const double q07[4] = {0, 0, 0, 0.7};
    EXPECT_EQ(vr_pose_to_transform(q07, kZero3, kIdentityQ, kZero3, 1, rot, trans), 0);
    const double first[3] = {0.5, 0.25, -0.125};
    // With the second pose at the origin the result is the first position times 100, with Y and Z
    // reversed: 0.25 becomes -25 and -0.125 becomes 12.5.
    ASSERT_EQ(vr_pose_to_transform(kIdentityQ, first, kIdentityQ, kZero3, 100, rot, trans), 1);
    EXPECT_DOUBLE_EQ(trans[0], 50);
    EXPECT_DOUBLE_EQ(trans[1], -25);
    EXPECT_DOUBLE_EQ(trans[2], 12.5);
}

TEST(VrMath, GuardedInverse) {
    double inv[9];
    // The last number limits the size of the inverse's elements. The identity's largest element is
    // 1 and passes with a limit of 1, so the limit itself is allowed.
    ASSERT_EQ(psx_vr_inverse3x3(kIdentity, 0, kInf, 1, inv), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(inv[i], kIdentity[i]);
    // The determinant is 2 × 4 × 1 = 8. The lower left element of the inverse is -1 / (2 × 1) =
    // -0.5.
    const double m[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    ASSERT_EQ(psx_vr_inverse3x3(m, 0.1, 100, 10, inv), 1);
    const double expected[9] = {0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(inv[i], expected[i]) << i;
    // The second row is twice the first, so the determinant is 0 and no inverse exists. It must be
    // refused even when the lower bound is 0.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    // The sevens show that a refused call leaves the caller's array alone.
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(psx_vr_inverse3x3(singular, 1e-9, kInf, 1e6, untouched), 0);
    EXPECT_EQ(psx_vr_inverse3x3(singular, 0, kInf, 1e6, untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(psx_vr_inverse3x3(m, 0.1, 100, 0.3, inv), 0); // an element above the limit
    // The bounds are checked as well: a negative lower bound, a NaN upper bound and a limit of 0
    // are refused for a matrix that can be inverted.
    EXPECT_EQ(psx_vr_inverse3x3(m, -1, 100, 10, inv), 0);
    EXPECT_EQ(psx_vr_inverse3x3(m, 0, kNaN, 10, inv), 0);
    EXPECT_EQ(psx_vr_inverse3x3(m, 0, 100, 0, inv), 0);
    EXPECT_EQ(finite9(kIdentity), 1);
    const double bad[9] = {1, 0, 0, 0, kInf, 0, 0, 0, 1};
    EXPECT_EQ(finite9(bad), 0);
    EXPECT_EQ(psx_vr_inverse3x3(bad, 0, kInf, 1, inv), 0);
}

TEST(VrMath, BoxVisibility) {
    // Camera at the origin looking down +Z, 640 x 480, focal 320, centre 320 x 240.
    auto visible = [](const int16_t* box) {
        // A box is its three minimum coordinates, then its three maximum ones. With both
        // transforms the identity, a point lands at pixel 320 × x / z + 320 across.
        return psx_vr_box_visible(box, kIdentity, kZero3, kIdentity, kZero3, 320, 320, 320, 240,
                                  640, 480);
    };
    const int16_t behind[6] = {-10, -10, -50, 10, 10, -20};
    EXPECT_EQ(visible(behind), 0);
    const int16_t ahead[6] = {-10, -10, 100, 10, 10, 120};
    EXPECT_EQ(visible(ahead), 1);
    // The left edge at depth 100 lies at x = -100: a box across it is visible, one beyond not.
    const int16_t straddles_left[6] = {-150, -10, 100, -50, 10, 100};
    EXPECT_EQ(visible(straddles_left), 1);
    // Its right side, x = -200 at depth 100, lands at pixel 320 × -2 + 320 = -320, left of the
    // image.
    const int16_t beyond_left[6] = {-400, -10, 100, -200, 10, 100};
    EXPECT_EQ(visible(beyond_left), 0);
    // The minimum x of 10 exceeds the maximum of 0. The answer is -1, not 0, so a caller can tell
    // an unanswerable question from a hidden box.
    const int16_t inverted[6] = {10, 0, 0, 0, 1, 1};
    EXPECT_EQ(visible(inverted), -1);
    const int16_t huge[6] = {-32768, -10, 100, 32767, 10, 100};
    const double far[3] = {0, 0, 0};
    // Doubling x takes the box's -32768 to -65536, outside the 16-bit range of the box
    // coordinates.
    const double stretch[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(
        psx_vr_box_visible(huge, stretch, far, kIdentity, kZero3, 320, 320, 320, 240, 640, 480),
        -1);
    // A focal length of 0, and an image width of 0 after it, are refused with -1 as well, though
    // the box itself was visible above.
    EXPECT_EQ(
        psx_vr_box_visible(ahead, kIdentity, kZero3, kIdentity, kZero3, 0, 320, 320, 240, 640, 480),
        -1);
    EXPECT_EQ(
        psx_vr_box_visible(ahead, kIdentity, kZero3, kIdentity, kZero3, 320, 320, 320, 240, 0, 480),
        -1);
}

TEST(VrMath, RayAndBox) {
    const int16_t box[6] = {0, 0, 0, 10, 10, 10};
    double t = -1;
    // The ray reaches the face x = 0 after 5 steps of length 1, so t is 5.
    const double from_left[3] = {-5, 5, 5}, along_x[3] = {1, 0, 0};
    ASSERT_EQ(psx_vr_ray_box(from_left, along_x, box, 0, 100, &t), 1);
    EXPECT_DOUBLE_EQ(t, 5);
    // The ray never moves in Y, so no crossing can be computed there; its fixed y of 20 against 0
    // to 10 decides.
    const double outside_y[3] = {-5, 20, 5};
    EXPECT_EQ(psx_vr_ray_box(outside_y, along_x, box, 0, 100, &t), 0); // parallel, outside
    const double inside[3] = {5, 5, 5};
    // The origin is already inside the box, so the hit is placed at the start of the allowed
    // range, 0.5.
    ASSERT_EQ(psx_vr_ray_box(inside, along_x, box, 0.5, 100, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    // The entry at 5 lies beyond the end of the range at 4. The next call has its range reversed,
    // from 5 to 1, and finds nothing either.
    EXPECT_EQ(psx_vr_ray_box(from_left, along_x, box, 0, 4, &t), 0); // too short
    EXPECT_EQ(psx_vr_ray_box(from_left, along_x, box, 5, 1, &t), 0);
    const double nan_dir[3] = {kNaN, 0, 0};
    EXPECT_EQ(psx_vr_ray_box(from_left, nan_dir, box, 0, 100, &t), 0);
    EXPECT_EQ(psx_vr_ray_box(from_left, along_x, box, 0, 100, nullptr), 0);
}
