// The mod hooks of head-mounted (OpenXR) output. This program has no OpenXR session: each hook
// keeps its guards (no hook acts while a render pass is open or an OpenXR frame is open) and
// forwards to the OpenXR-facing store, which answers "not_compiled". The eye copy is what a
// session would call to fill one eye's image from the published stereo pair.
#pragma once

#include <cstdint>

#include "host/host_openxr.h"

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter();
int psx_mod_openxr_quad();
int psx_mod_openxr_surface(const PsxOpenXrSurface* surface);
// Shows the picture as a flat surface at `distance` (0 switches it off): 1 accepted, 0 refused.
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double predicted_time);
int psx_mod_openxr_view();
int psx_mod_openxr_input(PsxOpenXrInput* input);
int psx_mod_openxr_hands(PsxOpenXrHands* hands);
int psx_mod_openxr_end(int submit);
// Writes the published pair's eye (0 left, 1 right) into `texture`, scaled to width x height: 1
// when written, 0 without a published pair, for another eye or an incomplete target.
int openxr_copy_eye(int eye, uint32_t texture, int width, int height);

// ---- The renderer's side ----

// 1 while the picture is to be shown as a flat surface (the present is not skipped then).
int gl_openxr_native_surface();
// The native-surface switch cleared (the context is going).
void gl_openxr_forget();
