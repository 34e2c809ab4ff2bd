// 60 FPS smoothing and the frame blend: post-processes of the CPU-built display image that soften
// games drawing a new image only every second VBlank, without touching guest timing. Smoothing
// finds a repeated image and shows the first new image after it as a 50/50 mix with the held one
// (unless the change is a scene cut); the frame blend mixes every frame with the previous one.
// Both work in place on the presentation buffer. Main thread only.
#pragma once

#include <cstdint>

// Smoothing of the image about to be presented; an ineligible image (or smoothing off) resets
// the comparison.
void smooth_60_present(uint32_t* pixels, int width, int height, bool eligible);
// Whether smoothing is switched on.
int smooth_60_active();
// Forgets the held image (a blank frame, a pause resume, a state load).
void smooth_60_reset_if_valid();
void smooth_60_session_reset();
// The frame blend (PSX_FRAME_BLEND starting with "1"): mixes each image of up to 640 x 512
// pixels with the previous one of the same size.
void frame_blend_apply(uint32_t* pixels, int width, int height);
