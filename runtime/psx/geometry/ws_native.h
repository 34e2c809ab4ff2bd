// Per-primitive decisions of the native-wide mode, taken while the GPU core decodes and draws a
// packet: how far a HUD element moves toward its side, whether the drawing area may spill into
// the margins, stretching of full-screen backdrops and rectangles, radial screen masks, the sides
// of reveal-edge quads and the margin spans of feedback rectangles.
#pragma once

#include <cstdint>

// A strip of a feedback rectangle redirected into a margin.
struct WsFeedbackSpan {
    int32_t dst_x;
    int32_t src_x;
    int32_t width;
};

// The least and greatest vertex x of the current packet.
void prim_sx_extent(uint32_t opcode, int32_t* min_x, int32_t* max_x);
int ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
int draw_area_wide_x_margin();
void ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys);
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
int ws_nw_reveal_edges(int words);
int ws_feedback_rect_spans(int32_t dst_x, int32_t w, int32_t src_x, int32_t area_left,
                           int32_t disp_w, int32_t margin, WsFeedbackSpan* spans);
// Draws the current textured polygon from PGXP's homogeneous vertices when the wide view needs
// it (or a projective render pass asks for it); 1 when it drew, and the normal draw is skipped.
int native_wide_projective_draw();
