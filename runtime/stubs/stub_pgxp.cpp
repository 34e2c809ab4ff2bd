// Inert PGXP precision tracking: nothing is tracked.
#include "stubs/stub_pgxp.h"

namespace {
// The script set by pgxp_stub_set_precision; these starting values make both look-ups miss.
int g_stub_geometry = 0;
PgxpStubPreciseFn g_stub_precise = nullptr;
PgxpStubUnclampedFn g_stub_unclamped = nullptr;
} // namespace

#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx_guest_calls.h"

#include <psx_gte.h>

// The instruction hooks read no argument, so CPU state is left untouched.
void pgxp_invalidate_word(uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}

// ---- What the GTE asks of the precision layer: nothing is tracked, nothing is precise ----

int pgxp_active() {
    return 0;
}
int pgxp_preserve_projection() {
    return 0;
}
int pgxp_projection_tracking() {
    return 0;
}
// Answers 1, unlike the queries around it.
int pgxp_position_fallback() {
    return 1;
}
int pgxp_culling() {
    return 0;
}
namespace {
// -1 lets a check tell a call never made from one that passed 0.
int s_last_enabled = -1;
int s_last_projection_tracking = -1;
} // namespace
// Only remembers the value: pgxp_active still answers 0 after this is given 1.
void pgxp_set_enabled(int on) {
    s_last_enabled = on;
}
int pgxp_stub_last_enabled() {
    return s_last_enabled;
}
// Likewise kept for checking only; pgxp_projection_tracking goes on answering 0.
void pgxp_set_projection_tracking(int on) {
    s_last_projection_tracking = on;
}
int pgxp_stub_last_projection_tracking() {
    return s_last_projection_tracking;
}
// `open` must be 0 before the first begin. A second begin on the same record is refused with 0
// until the end call reopens the way; the saved fields are left alone.
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (scope == nullptr || scope->open != 0) return 0;
    scope->open = 1;
    return 1;
}
// Accepts null and a scope that was never opened, so a caller may end it even after a refused
// begin.
void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (scope != nullptr) scope->open = 0;
}
void pgxp_suppress_begin() {}
void pgxp_suppress_end() {}
void pgxp_invalidate_all() {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
void pgxp_gte_mark_unclamped(int64_t) {}
void pgxp_gte_set_projection(const float*) {}
void pgxp_gte_mvmva(const PgxpMvmvaRecord&) {}
// A 0 here comes with the output pointers unwritten, so the caller must keep its own values; the
// other look-ups that fail below behave the same.
int pgxp_project_precise(int64_t, int64_t, int64_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                         int32_t, int32_t, int64_t, int64_t, int32_t*, int32_t*) {
    return 0;
}
int pgxp_ppp_accept(int32_t, int32_t, uint32_t) {
    return 0;
}
int pgxp_gte_nclip_precise(const uint32_t*, int64_t*) {
    return 0;
}
void pgxp_note_nclip(int, int) {}
int pgxp_get_gte_sxy_checked(int, uint32_t, int, int32_t*, int32_t*) {
    return 0;
}
int pgxp_get_gte_projection(int, uint32_t, float*) {
    return 0;
}

void gte_precision_store_word(uint32_t, uint32_t) {}
// Follows the script, so geometry correction can be on while the tracking queries above still
// answer 0.
int gte_geometry_correction_enabled() {
    return g_stub_geometry;
}
void gte_geometry_correction_record(int32_t, int32_t, int64_t, int64_t) {}
int gte_precision_speculative_open() {
    return 0;
}
// The generation stays 1 even after gte_precision_timeline_invalidate.
uint32_t gte_precision_generation() {
    return 1;
}
void gte_precision_timeline_invalidate() {}
int gte_fg_source_enabled() {
    return 0;
}
void gte_fg_source_note(const Fenwarp::GTE::GTEState&, uint32_t, const Fenwarp::GTE::Vec3S16&,
                        uint32_t) {}
void gte_postfx_projection_publish(uint32_t, int32_t, int32_t) {}

// Replaces all three answers together. The functions are kept by pointer and stay in use until the
// next call; passing 0 and two nulls restores the starting state.
void pgxp_stub_set_precision(int geometry, PgxpStubPreciseFn precise,
                             PgxpStubUnclampedFn unclamped) {
    g_stub_geometry = geometry;
    g_stub_precise = precise;
    g_stub_unclamped = unclamped;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x,
                            int32_t* out_y, uint16_t* out_depth) {
    // Without a scripted function the outputs are not written, so only a nonzero result makes them
    // usable.
    return g_stub_precise ? g_stub_precise(address, word, x, y, out_x, out_y, out_depth) : 0;
}
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    // A miss reads as depth 0, the same as a scripted depth of 0.
    return g_stub_unclamped ? g_stub_unclamped(address, word) : 0;
}
int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) {
    return 0;
}
void pgxp_note_triangle(int) {}
