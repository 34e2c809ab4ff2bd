// Stand-in declarations of PGXP precision tracking until it lands. The per-instruction hooks
// that generated code calls are declared in psx_guest_calls.h.
#pragma once

#include <cstdint>

void pgxp_invalidate_word(uint32_t physical);

// Precise vertex values of GPU vertex words: none are tracked, so every look-up misses.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x,
                            int32_t* out_y, uint16_t* out_depth);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_depth);
void pgxp_note_triangle(int precise_vertices);

// Test script of the precision answers above: geometry correction on or off, and the precise
// vertex and unclamped depth look-ups (null: they miss).
using PgxpStubPreciseFn = int (*)(uint32_t address, uint32_t word, int32_t x, int32_t y,
                                  int32_t* out_x, int32_t* out_y, uint16_t* out_depth);
using PgxpStubUnclampedFn = float (*)(uint32_t address, uint32_t word);
void pgxp_stub_set_precision(int geometry, PgxpStubPreciseFn precise,
                             PgxpStubUnclampedFn unclamped);

// Projective scopes and projection tracking. The stand-in keeps only what it was last told, so
// callers can be checked against it: the scope record is {saved enabled, saved CPU mode, open}.
struct PgxpProjectiveScope {
    int32_t saved_enabled;
    int32_t saved_mode;
    int32_t open;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);
void pgxp_set_projection_tracking(int on);
// The last values given to pgxp_set_enabled and pgxp_set_projection_tracking (-1 before any).
int pgxp_stub_last_enabled();
int pgxp_stub_last_projection_tracking();
