// Narrowing of screen-space primitives in the x-scale mode: a HUD anchor tag, a screen tag, an
// auto-UI item of the pre-pass or the third of the screen a fixed-size sprite lies in decides the
// point a primitive is narrowed about. Works on the packet the GPU core is executing.
#pragma once

#include "psx/geometry/ws_prepass.h"
#include "psx/geometry/ws_tags.h"

#include <cstdint>

// n / d rounded to the nearest integer, halves away from zero.
int64_t ws_round_div(int64_t n, int64_t d);
// x narrowed about anchor a by the x-scale, and a width narrowed by it (at least 1).
int32_t ws_scale_about(int32_t x, int32_t a);
int32_t ws_scale_width(int32_t w);
// The x-scale is active: it differs from 1 and the frame is not shown at 4:3.
bool ws_xscale_frame();

int ws_explicit_hud_anchor_ex(int* out_side, int* out_projected);
int ws_projection_hud_anchor_ex(int* out_x, int* out_projected);
int ws_projected_hud_shift(int a);
const WsScreenTag* ws_screen_tag();
int ws_tagged_anchor(int32_t* out_x);
int psx_ws_prim_is_tagged();
const WsUiItem* ws_auto_ui_item();
double ws_auto_ui_size();
int ws_ui_x(int x, int a, double k);
int ws_shared_ui_delta();

int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int size, int32_t* h);
void ws_screen_transform_quad(int32_t* xs);
