#include "vr/host_vr_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kQuatMinSq = 0.5;
constexpr double kQuatMaxSq = 1.5;
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 65536.0;
constexpr int kMaxWidth = 1024;
constexpr int kMaxHeight = 512;
constexpr double kMaxAngle = 1.56;
constexpr double kMinTangentSpan = 0.05;
constexpr double kQ12 = 4096.0;
constexpr double kQ16 = 65536.0;
constexpr double kMaxTranslation = 65536.0;
constexpr double kMaxProjection = 32767.0;
constexpr uint32_t kRenderPoseSize = 176;
constexpr double kMaxScreenUV = 32760.0;
constexpr double kMaxDepth = 65530.0;
constexpr double kNearLimit = -1.0;
constexpr double kEdgeWiden = 2.0;
constexpr double kParallel = 1e-9;
constexpr int kCorners = 8;
constexpr int kConditions = 5;

using Mat3 = double[9];

bool finite_n(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The rotation matrix of an accepted quaternion; false when it is refused.
bool quat_matrix(const double* q, Mat3 m) {
    if (q == nullptr || !finite_n(q, 4)) return false;
    const double sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (sq < kQuatMinSq || sq > kQuatMaxSq) return false;
    const double len = std::sqrt(sq);
    const double x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - z * w);
    m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - y * w);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
    return true;
}

bool scale_ok(double s) {
    return std::isfinite(s) && s >= kMinScale && s <= kMaxScale;
}

// out = Aᵀ·B.
void mul_at_b(const Mat3 a, const Mat3 b, Mat3 out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
}

// out = Aᵀ·v.
void mul_at_v(const Mat3 a, const double* v, double* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = a[r] * v[0] + a[3 + r] * v[1] + a[6 + r] * v[2];
}

// The headset-to-guest axis change of a rotation: S·M·S with S = diag(1, -1, -1).
void axis_change(const Mat3 m, Mat3 out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = ((r == 0) == (c == 0) ? 1 : -1) * m[r * 3 + c];
}

// S·d × scale; false when a component is not finite or too large.
bool guest_translation(const double* d, double scale, double* out) {
    const double sign[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        out[i] = sign[i] * d[i] * scale;
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > kMaxTranslation) return false;
    }
    return true;
}

int32_t round_i32(double v) {
    return static_cast<int32_t>(std::lround(v));
}

} // namespace

int finite9(const double m[9]) {
    return m != nullptr && finite_n(m, 9) ? 1 : 0;
}

int vr_pose_to_view(const double origin_q[4], const double origin_pos[3], const double eye_q[4],
                    const double eye_pos[3], const double fov[4], double units_per_metre, int width,
                    int height, RenderPose* out) {
    Mat3 a, b;
    if (out == nullptr || !quat_matrix(origin_q, a) || !quat_matrix(eye_q, b)) return 0;
    if (height < 1 || height > kMaxHeight || width < 1 || width > kMaxWidth) return 0;
    if (!scale_ok(units_per_metre) || origin_pos == nullptr || eye_pos == nullptr ||
        fov == nullptr || !finite_n(origin_pos, 3) || !finite_n(eye_pos, 3))
        return 0;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= kMaxAngle) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]);
    const double tu = std::tan(fov[2]), td = std::tan(fov[3]);
    if (!(tr - tl > kMinTangentSpan) || !(tu - td > kMinTangentSpan)) return 0;
    Mat3 m, r;
    mul_at_b(a, b, m);
    const double delta[3] = {eye_pos[0] - origin_pos[0], eye_pos[1] - origin_pos[1],
                             eye_pos[2] - origin_pos[2]};
    double d[3], t[3];
    mul_at_v(a, delta, d);
    axis_change(m, r);
    if (!guest_translation(d, units_per_metre, t)) return 0;
    const double fx = width / (tr - tl);
    const double fy = height / (tu - td);
    const double proj[4] = {fx, fy, -tl * fx - width / 2.0, tu * fy - height / 2.0};
    for (double p : proj)
        if (!std::isfinite(p) || std::fabs(p) > kMaxProjection) return 0;
    RenderPose pose{};
    pose.size = kRenderPoseSize;
    for (int i = 0; i < 9; ++i) {
        pose.rotation_q12[i] = round_i32(r[i] * kQ12);
        pose.rotation[i] = r[i];
    }
    for (int i = 0; i < 3; ++i) {
        pose.translation[i] = round_i32(t[i]);
        pose.translation_units[i] = t[i];
    }
    for (int i = 0; i < 4; ++i)
        pose.projection_q16[i] = round_i32(proj[i] * kQ16);
    pose.projective = 1;
    pose.has_double = 1;
    *out = pose;
    return 1;
}

int vr_pose_to_transform(const double first_q[4], const double first_pos[3],
                         const double second_q[4], const double second_pos[3],
                         double units_per_metre, double rotation[9], double translation[3]) {
    Mat3 p, q;
    if (rotation == nullptr || translation == nullptr || !quat_matrix(first_q, p) ||
        !quat_matrix(second_q, q) || !scale_ok(units_per_metre) || first_pos == nullptr ||
        second_pos == nullptr || !finite_n(first_pos, 3) || !finite_n(second_pos, 3))
        return 0;
    Mat3 m, r;
    mul_at_b(q, p, m);
    const double delta[3] = {first_pos[0] - second_pos[0], first_pos[1] - second_pos[1],
                             first_pos[2] - second_pos[2]};
    double d[3], t[3];
    mul_at_v(q, delta, d);
    if (!guest_translation(d, units_per_metre, t)) return 0;
    axis_change(m, r);
    for (int i = 0; i < 9; ++i)
        rotation[i] = r[i];
    for (int i = 0; i < 3; ++i)
        translation[i] = t[i];
    return 1;
}

int psx_vr_inverse3x3(const double m[9], double min_det, double max_det, double max_element,
                      double inverse[9]) {
    if (m == nullptr || inverse == nullptr || !finite_n(m, 9)) return 0;
    if (!std::isfinite(min_det) || min_det < 0) return 0;
    if (std::isnan(max_det) || !(max_det > 0) || std::isnan(max_element) || !(max_element > 0))
        return 0;
    const double k00 = m[4] * m[8] - m[5] * m[7];
    const double k01 = m[5] * m[6] - m[3] * m[8];
    const double k02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * k00 + m[1] * k01 + m[2] * k02;
    if (!std::isfinite(det) || std::fabs(det) < min_det || std::fabs(det) > max_det) return 0;
    // The transposed cofactor matrix over the determinant.
    const double inv[9] = {
        k00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
        k01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        k02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det,
    };
    for (double v : inv)
        if (!std::isfinite(v) || std::fabs(v) > max_element) return 0;
    for (int i = 0; i < 9; ++i)
        inverse[i] = inv[i];
    return 1;
}

int psx_vr_box_visible(const int16_t box[6], const double rot1[9], const double trans1[3],
                       const double rot2[9], const double trans2[3], double focal_x, double focal_y,
                       double centre_x, double centre_y, int width, int height) {
    if (box == nullptr || rot1 == nullptr || trans1 == nullptr || rot2 == nullptr ||
        trans2 == nullptr || width <= 0 || height <= 0)
        return -1;
    if (!finite_n(rot1, 9) || !finite_n(rot2, 9) || !finite_n(trans1, 3) || !finite_n(trans2, 3) ||
        !std::isfinite(centre_x) || !std::isfinite(focal_x) || !(focal_x > 0) ||
        !std::isfinite(focal_y) || !(focal_y > 0) || !std::isfinite(centre_y))
        return -1;
    for (int a = 0; a < 3; ++a)
        if (box[3 + a] < box[a]) return -1;
    bool met[kConditions] = {};
    for (int c = 0; c < kCorners; ++c) {
        const double corner[3] = {static_cast<double>((c & 1) != 0 ? box[3] : box[0]),
                                  static_cast<double>((c & 2) != 0 ? box[4] : box[1]),
                                  static_cast<double>((c & 4) != 0 ? box[5] : box[2])};
        double p[3], q[3];
        for (int r = 0; r < 3; ++r)
            p[r] = rot1[r * 3] * corner[0] + rot1[r * 3 + 1] * corner[1] +
                   rot1[r * 3 + 2] * corner[2] + trans1[r];
        for (int r = 0; r < 3; ++r)
            q[r] = rot2[r * 3] * p[0] + rot2[r * 3 + 1] * p[1] + rot2[r * 3 + 2] * p[2] + trans2[r];
        const double u = q[0], v = q[1], w = q[2];
        if (!finite_n(q, 3) || std::fabs(u) >= kMaxScreenUV || std::fabs(v) >= kMaxScreenUV)
            return -1;
        const double sx = u * focal_x, sy = v * focal_y;
        met[0] = met[0] || w >= kNearLimit;
        met[1] = met[1] || sx + (centre_x + kEdgeWiden) * w >= -kEdgeWiden;
        met[2] = met[2] || w * (width - centre_x + kEdgeWiden) - sx >= -kEdgeWiden;
        met[3] = met[3] || sy + (centre_y + kEdgeWiden) * w >= -kEdgeWiden;
        met[4] = met[4] || w * (height - centre_y + kEdgeWiden) - sy >= -kEdgeWiden;
        if (std::fabs(w) >= kMaxDepth) return -1;
    }
    for (bool m : met)
        if (!m) return 0;
    return 1;
}

int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double near_t,
                   double far_t, double* hit_t) {
    if (origin == nullptr || dir == nullptr || box == nullptr || hit_t == nullptr ||
        !finite_n(origin, 3) || !finite_n(dir, 3) || !std::isfinite(near_t) ||
        !std::isfinite(far_t) || near_t > far_t)
        return 0;
    for (int a = 0; a < 3; ++a) {
        const double lo = box[a], hi = box[3 + a];
        if (lo > hi) return 0;
        if (std::fabs(dir[a]) < kParallel) {
            if (origin[a] < lo || origin[a] > hi) return 0;
            continue;
        }
        double t0 = (lo - origin[a]) / dir[a], t1 = (hi - origin[a]) / dir[a];
        if (t0 > t1) std::swap(t0, t1);
        near_t = std::max(near_t, t0);
        far_t = std::min(far_t, t1);
        if (near_t > far_t) return 0;
    }
    *hit_t = near_t;
    return 1;
}
