// Head-mounted-display pose and visibility math for the extra-view render passes: a fixed-point
// render pose (rotation in 4.12, translation in guest units, projection in 16.16), a relative
// transform between two poses, a guarded 3 x 3 inverse, a conservative box visibility test and
// a ray-box intersection. Every routine checks all its inputs and fails rather than produce a
// non-finite or out-of-range result. Quaternions are (X, Y, Z, W); headset axes become guest
// axes by negating Y and Z. Pure functions: any thread.
#pragma once

#include <cstdint>

struct RenderPose {
    uint32_t size;           // 176
    int32_t rotation_q12[9]; // row-major, x 4096
    int32_t translation[3];  // guest units
    uint32_t projective;     // 1: the projection is valid
    uint32_t zero;
    int32_t projection_q16[4]; // focal X, focal Y, centre offset X, centre offset Y, x 65536
    uint32_t has_double;       // 1: the double fields are valid
    double rotation[9];
    double translation_units[3];
};
static_assert(sizeof(RenderPose) == 176);

// The eye's pose in the origin's frame for a view of width x height pixels; `fov` is the left,
// right, up and down angles in radians. 1 on success.
int vr_pose_to_view(const double origin_q[4], const double origin_pos[3], const double eye_q[4],
                    const double eye_pos[3], const double fov[4], double units_per_metre, int width,
                    int height, RenderPose* out);
// The first pose in the frame of the second. 1 on success.
int vr_pose_to_transform(const double first_q[4], const double first_pos[3],
                         const double second_q[4], const double second_pos[3],
                         double units_per_metre, double rotation[9], double translation[3]);
// The inverse of a row-major 3 x 3 matrix whose determinant lies within the limits and whose
// inverse elements stay within `max_element`; nothing is written on failure.
int psx_vr_inverse3x3(const double m[9], double min_det, double max_det, double max_element,
                      double inverse[9]);
int finite9(const double m[9]);
// A guest box (min X, Y, Z, max X, Y, Z) through two rigid transforms onto the screen: 1 visible,
// 0 wholly outside, -1 undecided or invalid input.
int psx_vr_box_visible(const int16_t box[6], const double rot1[9], const double trans1[3],
                       const double rot2[9], const double trans2[3], double focal_x, double focal_y,
                       double centre_x, double centre_y, int width, int height);
// 1 and the entry distance when the ray meets the box between `near_t` and `far_t`.
int psx_vr_ray_box(const double origin[3], const double dir[3], const int16_t box[6], double near_t,
                   double far_t, double* hit_t);
