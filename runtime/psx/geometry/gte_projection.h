// RTPS/RTPT and their settings: field-of-view scale, widescreen x-squash with far exemption and
// sky-dome widening, the render pose of extra views, and the SZ3 statistics and dome probe.
#pragma once

#include "psx/geometry/gte_arith.h"

#include <cstdint>

// Camera pose for extra views, filled by the mod render-view interface (176 bytes).
struct GteRenderPose {
    uint32_t size; // 176 or more; 0 = no pose
    int32_t rotation[9];
    int32_t view[3];
    int32_t projective;
    int32_t ref_h;
    int32_t focal_x;
    int32_t focal_y;
    int32_t center_x;
    int32_t center_y;
    int32_t warp;
    double warp_matrix[9];
    double warp_translation[3];
};
static_assert(sizeof(GteRenderPose) == 176);

int gte_set_fov_scale(int num, int den);
void gte_set_display_aspect(int w, int h);
// The field-of-view scales the projection takes: finite, above 0 and at most 8.
bool psx_projection_scale_valid(double scale);
double psx_projection_scale_load_config(const char* path);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int value);
int gte_ws_get_far_threshold();
void gte_ws_get_sz_stats(int* min, int* max, int* count, int* far);
void gte_ws_set_dome_expand(int on, int w, int h);
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity);
void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* out);
void gte_render_view_set(const int32_t* view);
void gte_render_view_get(int32_t* out);
// 1 when the render pose asks for projective rendering and the renderer has it enabled.
int gte_render_projective_mode();

// The field-of-view H used by the projection (and NCLIP's usability test).
uint32_t gte_fov_h(uint16_t h);

namespace Fenwarp::GTE {
void gte_rtps(GTEState& state, uint32_t command);
void gte_rtpt(GTEState& state, uint32_t command);
// One vertex; `last` computes the depth cue (MAC0/IR0).
void gte_rtps_internal(GteOp& op, int vertex, bool last);
} // namespace Fenwarp::GTE
