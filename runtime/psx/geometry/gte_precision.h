// The precision timeline around the GTE's projections: geometry-correction cache, speculative
// sections, frame-generation sources and the post-effect projection record. Until that work lands
// the inert stand-ins in runtime/stubs/stub_geometry.cpp report everything off.
#pragma once

#include "psx/geometry/gte_state.h"

#include <cstdint>

int gte_geometry_correction_enabled();
// Records the precise 16.16 position of a vertex the GTE projected to (sx, sy).
void gte_geometry_correction_record(int32_t sx, int32_t sy, int64_t x, int64_t y);
// Nonzero while a speculative section of guest code is open.
int gte_precision_speculative_open();
uint32_t gte_precision_generation();
void gte_precision_timeline_invalidate();

int gte_fg_source_enabled();
// Notes one projected vertex (its screen word, model vertex and guest call site).
void gte_fg_source_note(const Fenwarp::GTE::GTEState& state, uint32_t sxy,
                        const Fenwarp::GTE::Vec3S16& vertex, uint32_t call_site);

void gte_postfx_projection_publish(uint32_t h, int32_t ofx, int32_t ofy);
