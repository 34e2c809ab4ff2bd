// Depth reprojection's arithmetic without a renderer: the camera motion of a view as a matrix, the
// depth scale of keyless triangles, the test for independently moving triangles, the small moving
// screen elements ("needles"), the class every triangle takes in a depth map and the growable
// depth-map vertex array. The renderer rasterises what comes out.
#pragma once

#include <cstdint>

#include "gl/framegen/fg_framegen.h"

// ---- View motion ----

// Moves a point of the newer frame's camera space to fraction f of the way from the older frame
// (f = 0) to the newer (f = 1): p' = R p + t, R as rows. 0 (nothing written) when the fit is
// missing or the view is not one of the fit's.
int fg_view_affine(const FgCamFit* fit, int view, double f, float rotation[9],
                   float translation[3]);
// The same for a point of the older frame's camera space.
int fg_view_affine_older(const FgCamFit* fit, int view, double f, float rotation[9],
                         float translation[3]);

// The rotation matrix of a unit quaternion (w, x, y, z), and the rotation of the same axis by
// fraction f of its angle (the identity for a rotation too small to have an axis).
void fg_rotation_matrix(const double q[4], double m[3][3]);
void fg_partial_rotation(const double q[4], double f, double m[3][3]);

// ---- Depth scale, independent motion, needles ----

// The median camera-space z over depth-note ratio of the keyed vertices that have both (1.0 with
// 15 values or fewer, or when the scratch array cannot grow).
float rp_pz_scale(const FgPrimList* prims);
// 1 when every vertex of triangle i is `moving` and one of them moved on its own by more than 4 %
// of its depth beyond what the camera explains.
int rp_is_car(const FgPrim* prims, const FgVertexState* states, const FgCamFit* fit, uint32_t i);
// One flag per primitive of `newer`: 1 for a keyless element at most 48 pixels square whose
// counterpart in `older` moved by at most `tolerance` pixels. All 0 without `older`.
void fg_hud_match(const FgPrimList* newer, const FgPrimList* older, float tolerance,
                  uint8_t* flags);

// Ascending comparators for qsort and bsearch.
int rp_float_cmp(const void* a, const void* b);
int rp_vm_cmp(const void* a, const void* b);

// ---- Depth-map classes ----

// Width and height of a triangle's screen bounding box.
void rp_box(const FgPrim* p, float* w, float* h);

enum RpClass : int {
    RP_SCREEN = 0, // head-up display, small flat elements, rectangles: not moved
    RP_PLACED = 1, // camera-anchored geometry: moved with its own depth
    RP_OBJECT = 2, // unplaced object geometry: not moved
    RP_NEEDLE = 3, // small moving screen element: taken from the older image
    RP_FAR = 4,    // far background: moved as if at a great depth
};

// What a triangle writes into a depth map: inverse depth per vertex, class and view.
struct RpTri {
    float iz[3];
    int cls;
    int view;
};

// Intrinsics per view: principal point, projection distance and a flag (1 estimated).
using RpViews = float[FG_MAX_VIEWS][4];
// Estimates the intrinsics of each view from the camera vertices of `prims`.
void rp_intrinsics(const FgPrimList* prims, const FgVertexState* states, RpViews out);
// The largest view area of the fit (0 with no view).
float rp_largest_area(const FgCamFit* fit);

// What the newer map needs beside the triangle: the fit with its vertex states, the intrinsics,
// the small-view threshold, the depth scale and the needle flags (null: none).
struct RpNewerInputs {
    const FgPrimList* prims;
    const FgVertexState* states;
    const FgCamFit* fit;
    const float (*views)[4];
    float small_area;
    float pz;
    const uint8_t* needles;
};
RpTri rp_classify_newer(const RpNewerInputs* in, uint32_t i);

// The older map: its triangles' vertices are looked up by key among the newer frame's vertex
// states. Builds the sorted lookup from the newer frame; false when it cannot grow.
bool rp_vm_build(const FgPrimList* newer, const FgVertexState* states);
RpTri rp_classify_older(const FgPrim* p, const FgCamFit* fit, float pz, float least_area);

// The second pass of the newer map: small rectangles, small keyless triangles and triangles of
// small views are drawn over the first pass as screen-space.
bool rp_overlay_rect(int32_t width, int32_t height);
bool rp_overlay_triangle(const FgPrim* p, float small_area, bool needle);

// ---- Depth-map vertex array: x, y, inverse depth, class, view ----

inline constexpr int kRpVertexFloats = 5;
extern float* s_rp_v;
extern uint64_t s_rp_vcap;
// Appends one vertex; false when the array cannot grow.
bool rp_push_vertex(uint64_t* count, float x, float y, float iz, float cls, float view);
// Appends the two screen-space triangles of a rectangle; 0 when the array cannot grow.
int rp_push_quad(uint64_t* count, float x0, float y0, float x1, float y1);
// Frees the vertex array and the scratch arrays.
void rp_arrays_free();

// ---- Switches ----

// PSX_RP_DEBUG's value: its integer (0 when absent).
int rp_debug_from(const char* value);
// PSX_RP_NOPREV's value: on when set, not empty and not beginning with "0".
int rp_noprev_from(const char* value);

// ---- The tick's check ----

// The share of the largest view area that keyless triangles without usable depth notes cover
// after the first keyed triangle (small ones left out), walking the commands' records in order.
double fg_unplaced_share(const FgPrimList* prims, const int32_t* prim_of, uint32_t commands,
                         const FgCamFit* fit);
