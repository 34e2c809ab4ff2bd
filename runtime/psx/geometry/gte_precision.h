// The precision timeline around the GTE's projections: geometry-correction cache, speculative
// sections, precision checkpoints, frame-generation sources and the post-effect projection record.
#pragma once

#include "psx/geometry/gte_state.h"

#include <cstdint>

void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled();
uint64_t gte_geometry_correction_hits();
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* unrecorded,
                                   uint64_t* ambiguous);
// sxy: SX in the low half, SY in the high half. 1 with the precise 16.16 pair, else 0; the probe
// does not count.
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);
// Records the precise 16.16 position of a vertex the GTE projected to (sx, sy).
void gte_geometry_correction_record(int32_t sx, int32_t sy, int64_t x, int64_t y);
// Nonzero while a speculative section of guest code is open.
int gte_precision_speculative_open();
uint32_t gte_precision_generation();
void gte_precision_timeline_invalidate();
void gte_precision_speculative_begin();
void gte_precision_speculative_end();
void gte_precision_checkpoint_begin();
void gte_precision_checkpoint_rollback();
// gte_precision_store_word (SWC2 of SXY registers) is declared in psx_gte.h.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
void gte_precision_invalidate_word();
int gte_precision_tracking_set(int on);

// A source record as the GPU receives it: {hash, call site, camera x, y, z, H'}. Vertices of one
// mesh share the call site (second word); the camera depth (fifth word) is compared for nearness.
// The ring's record id stays internal.
struct GteFgSource {
    uint32_t hash;
    uint32_t call_site;
    int32_t camera[3];
    uint32_t h;
};
static_assert(sizeof(GteFgSource) == 24);
void gte_fg_source_set(int on);
int gte_fg_source_enabled();
// Writes up to two records; returns how many.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource* records);
// Notes one projected vertex (its screen word, model vertex and guest call site).
void gte_fg_source_note(const Fenwarp::GTE::GTEState& state, uint32_t sxy,
                        const Fenwarp::GTE::Vec3S16& vertex, uint32_t call_site);

void gte_postfx_projection_publish(uint32_t h, int32_t ofx, int32_t ofy);
// Returns the previous control word (bit 0 = capture on; each toggle adds 2).
uint32_t gte_postfx_projection_enable(int on);
// 1 with {H, OFX, OFY} when a consistent capture exists.
int gte_postfx_projection_read(int32_t* out3);

// The GTE's debug rings are not kept: totals 0, dumps empty.
uint64_t gte_rtp_ring_total();
uint64_t gte_latch_total();
uint64_t gte_intpl_ring_total();
int gte_rtp_ring_dump_json(char* buffer, int size);
int gte_intpl_ring_dump_json(char* buffer, int size);
int gte_latch_dump_json(char* buffer, int size);
int gte_fstat_dump_json(char* buffer, int size);
