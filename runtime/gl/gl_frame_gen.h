// Frame generation's outside face: switching it on and off, the method, the display and guest
// rates, holds after a dynamic-resolution event, the precise-geometry path's source notes, and
// the counts, costs and statistics. Every entry point runs on the main thread.
#pragma once

#include <cstdint>

void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation();
// 1 selects depth reprojection, every other value geometry replay.
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method();
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// Postpones planning by `seconds` (0.1 s when not above 0); kind 1 is "dynres over budget",
// every other kind "dynres stepped down". A hold never shortens a longer one.
void gl_renderer_frame_gen_hold(int kind, double seconds);
// Running totals; each pointer may be null.
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);
// The share of a real interval the real frame may take next to the generated ones, 0.35..1.
double gl_renderer_frame_gen_real_share();

// One projected triangle's source note: the three vertex keys, their camera-space positions (x,
// y, z per vertex, vertex 0 first), projection distances and final screen coordinates. Recorded
// for the render thread while frame generation is on; dropped when the ring has no room.
void gl_renderer_fg_source(const uint32_t keys[3], const int32_t positions[9],
                           const int32_t distances[3], const int32_t xs[3], const int32_t ys[3]);

// The statistics object body without its braces, cut at `size` like snprintf; returns the length
// of the complete text (a result of `size` or more means the body was cut).
int gl_renderer_frame_gen_json(char* buffer, int size);

// Reads the generated-image surface at VRAM pixel (x, y) into rgb (red, green, blue); 0 when
// there is no surface. Takes the context from the render thread, which ends a running interval.
int gl_renderer_fg_peek(int x, int y, uint8_t rgb[3]);
