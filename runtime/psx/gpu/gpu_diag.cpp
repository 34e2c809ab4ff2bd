/*
 * Answers queries by copying counters and transfer records out of the shared g_gpu and
 * g_gpu_commands state, and keeps a small record of its own for projective rendering and the
 * census. The projective switch and the wide projection correction feed one PGXP tracking flag,
 * worked out again whenever either is set. Projective drawing needs its switch on, then a begin
 * that opens a PGXP scope, and later an end that closes it. The census flows from its switch
 * through the record call into a ring that the dump walks, ordered by a running sequence number.
 */
#include "psx/gpu/gpu_diag.h"

#include "host_base/diag_file.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/geometry/pgxp.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/sw_renderer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

namespace {

// Has to match the length of c0_history_fwd and stay a power of two, because c0_slot wraps with a
// bit mask.
constexpr uint32_t C0_RING = 256;
// A shaded, textured quad: four vertices with a colour, a position and a texture word each, 4 x 3
// = 12.
constexpr uint32_t GP0_LONGEST_COMMAND = 12;

// What the debug server turned on: projective rendering and its scope, and the widescreen census
// with its ring.
struct GpuDiagRecord {
    int32_t s_render_projective = 0;
    // 1 from a begin that opened a PGXP scope until the matching end, so scopes never nest.
    int32_t s_render_scope = 0;
    PgxpProjectiveScope s_render_pgxp_scope = {};
    int32_t ws_census_on = 0;
    // Null until the first record arrives with the census on. Turning the census off keeps it, so
    // a dump still works afterwards.
    std::unique_ptr<GpuWsCensusRecord[]> ws_census;
    // Records stored since the start, not the ring's fill level; its remainder by the ring size is
    // the next slot to write.
    uint64_t ws_census_seq = 0;
};
GpuDiagRecord g_gpu_diag;

// Tracking has two users, so switching one off must not stop it for the other.
void set_projection_tracking() {
    pgxp_set_projection_tracking(
        g_gpu_diag.s_render_projective || g_gpu.process.s_native_wide_projection_correction ? 1
                                                                                            : 0);
}

// Index into the C0 ring of the i-th oldest held record, or -1.
int c0_slot(int i) {
    if (i < 0 || i >= gpu_get_c0_count()) return -1;
    if (g_gpu_commands.c0_history_count_fwd <= C0_RING) return i;
    // Once the ring has wrapped, the oldest record sits in the slot written next. With 300
    // records, i = 0 gives 300 & 255 = 44 and i = 255 gives 555 & 255 = 43, the newest.
    return static_cast<int>((g_gpu_commands.c0_history_count_fwd + static_cast<uint64_t>(i)) &
                            (C0_RING - 1));
}

// Lets a caller pass null for a value it does not want.
template <class T> void put(T* out, T value) {
    if (out != nullptr) *out = value;
}

} // namespace

// Switching off does not close an open scope: gpu_render_projective_enabled turns 0 at once, and
// the end call still closes the scope.
void psx_mod_set_render_projective(int on) {
    g_gpu_diag.s_render_projective = on != 0;
    set_projection_tracking();
}

// Returns 0 only when PGXP refuses the scope. A 1 also covers the switch being off or a scope
// already being open, so it does not mean that projective drawing is active.
int gpu_render_projective_begin() {
    if (!g_gpu_diag.s_render_projective || g_gpu_diag.s_render_scope) return 1;
    if (pgxp_projective_scope_begin(&g_gpu_diag.s_render_pgxp_scope) == 0) return 0;
    g_gpu_diag.s_render_scope = 1;
    return 1;
}

// Tests the scope and not the switch, so a scope opened before the switch went off is still
// closed.
void gpu_render_projective_end() {
    if (!g_gpu_diag.s_render_scope) return;
    pgxp_projective_scope_end(&g_gpu_diag.s_render_pgxp_scope);
    g_gpu_diag.s_render_scope = 0;
}

int gpu_render_projective_enabled() {
    return g_cycle_accounting.g_psx_render_pass_active && g_gpu_diag.s_render_projective &&
                   g_gpu_diag.s_render_scope
               ? 1
               : 0;
}

// The flag is stored before set_projection_tracking reads it. The vertex count restarts on each
// call, even when the setting stays the same.
void psx_mod_set_native_wide_projection_correction(int on) {
    g_gpu.process.s_native_wide_projection_correction = on != 0;
    g_gpu.stats.s_native_wide_projection_vertices = 0;
    set_projection_tracking();
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(uint64_t* vertices) {
    put(vertices, g_gpu.stats.s_native_wide_projection_vertices);
    return g_gpu.process.s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int) {}

void gpu_texture_correction_set(int on) {
    g_gpu.process.s_texture_correction_enabled = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled() {
    return g_gpu.process.s_texture_correction_enabled;
}

int gpu_texture_correction_hits() {
    return sw_perspective_triangle_count();
}

void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* sent, uint64_t* off,
                                  uint64_t* no_address, uint64_t* no_depth) {
    put(prepared, g_gpu.stats.s_texcorr[0]);
    put(sent, g_gpu.stats.s_texcorr[1]);
    put(off, g_gpu.stats.s_texcorr[2]);
    put(no_address, g_gpu.stats.s_texcorr[3]);
    put(no_depth, g_gpu.stats.s_texcorr[4]);
}

int psx_mod_texture_banks_supported() {
    // The back-end number is tested first, so OpenGL is not asked while another back end is
    // selected.
    return gr_backend() == 1 && gr_opengl().texture_banks_supported() != 0 ? 1 : 0;
}

uint64_t gpu_get_gp0_count() {
    return g_gpu.stats.gp0_write_count;
}

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy) {
    put(nop, g_gpu.stats.gp0_nop_count);
    put(fill, g_gpu.stats.gp0_fill_count);
    put(draw, g_gpu.stats.gp0_draw_count);
    put(env, g_gpu.stats.gp0_env_count);
    put(copy, g_gpu.stats.gp0_copy_count);
}

uint32_t gpu_get_opcode_count(uint32_t opcode) {
    // Only the low byte picks the counter: 0x12C reads the one for 0x2C.
    return g_gpu.stats.gp0_opcode_count[opcode & 0xFF];
}

void gpu_get_draw_area(GpuDrawAreaInfo* out) {
    if (out == nullptr) return;
    *out = GpuDrawAreaInfo{g_gpu.draw_area_left,   g_gpu.draw_area_top, g_gpu.draw_area_right,
                           g_gpu.draw_area_bottom, g_gpu.draw_offset_x, g_gpu.draw_offset_y};
}

int gpu_get_a0_count() {
    return g_gpu_commands.a0_history_count;
}

// Unlike the C0 ring, index i is the slot itself, so the count must stay within the 128 entries. A
// null out with a valid index still returns 1, which lets a caller probe for an entry.
int gpu_get_a0_history(int i, GpuA0Summary* out) {
    if (i < 0 || i >= g_gpu_commands.a0_history_count) return 0;
    const GpuA0HistoryEntry& e = g_gpu_commands.a0_history[i];
    put(out, GpuA0Summary{e.x, e.y, e.w, e.h, e.first_words[0], e.first_words[1], e.words});
    return 1;
}

int gpu_get_a0_extra(int i, GpuA0Extra* out) {
    if (i < 0 || i >= g_gpu_commands.a0_history_count) return 0;
    const GpuA0HistoryEntry& e = g_gpu_commands.a0_history[i];
    if (out != nullptr) {
        *out = GpuA0Extra{e.func_addr, e.sp, e.ra, e.s1, {}};
        std::copy(e.stack, e.stack + 10, out->stack);
    }
    return 1;
}

int gpu_get_a0_src(int i, GpuA0Source* out) {
    if (i < 0 || i >= g_gpu_commands.a0_history_count) return 0;
    const GpuA0HistoryEntry& e = g_gpu_commands.a0_history[i];
    put(out, GpuA0Source{e.s2, e.a0, e.a1, e.frame});
    return 1;
}

// Keeps growing past 256, whereas gpu_get_c0_count stops at the ring size.
uint64_t gpu_get_c0_total() {
    return g_gpu_commands.c0_history_count_fwd;
}

int gpu_get_c0_count() {
    return static_cast<int>(std::min<uint64_t>(g_gpu_commands.c0_history_count_fwd, C0_RING));
}

int gpu_get_c0_history(int i, GpuC0Summary* out) {
    int slot = c0_slot(i);
    if (slot < 0) return 0;
    const GpuC0HistoryEntry& e = g_gpu_commands.c0_history_fwd[slot];
    put(out, GpuC0Summary{e.x, e.y, e.w, e.h, e.func_addr, e.sp, e.s1, e.first_words[0],
                          e.first_words[1], e.words});
    return 1;
}

// An index out of range also gives 0, which looks the same as a record from frame 0.
uint32_t gpu_get_c0_frame(int i) {
    int slot = c0_slot(i);
    return slot < 0 ? 0 : g_gpu_commands.c0_history_fwd[slot].frame;
}

void gpu_arm_shaded_quad_capture() {
    g_gpu_commands.sq_cap_armed = 1;
    g_gpu_commands.sq_cap_count = 0;
}

// Reading disarms the capture. The caller gets a pointer into the live buffer and not a copy, so
// it should finish with it before arming again.
int gpu_get_shaded_quad_capture(const GpuShadedQuadCapture** records) {
    g_gpu_commands.sq_cap_armed = 0;
    put(records, static_cast<const GpuShadedQuadCapture*>(g_gpu_commands.sq_cap_buf));
    return static_cast<int>(g_gpu_commands.sq_cap_count);
}

int gpu_ws_census_set(int on) {
    g_gpu_diag.ws_census_on = on != 0;
    return g_gpu_diag.ws_census_on;
}

int gpu_ws_census_on() {
    return g_gpu_diag.ws_census_on;
}

uint64_t gpu_ws_census_seq() {
    return g_gpu_diag.ws_census_seq;
}

void gpu_ws_census_record(const GpuWsCensusRecord& record) {
    if (!g_gpu_diag.ws_census_on) return;
    if (!g_gpu_diag.ws_census) {
        // 48 MiB: made only when someone asks for a census.
        g_gpu_diag.ws_census.reset(new (std::nothrow) GpuWsCensusRecord[GPU_WS_CENSUS_RECORDS]);
        // A failed allocation drops this record without advancing the sequence, and the next
        // record tries again.
        if (!g_gpu_diag.ws_census) return;
    }
    g_gpu_diag.ws_census[g_gpu_diag.ws_census_seq++ % GPU_WS_CENSUS_RECORDS] = record;
}

uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name) {
    if (!g_gpu_diag.ws_census) return 0;
    std::FILE* f = diag_file_create(name);
    if (f == nullptr) return 0xFFFFFFFFu;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    uint64_t n = std::min<uint64_t>(g_gpu_diag.ws_census_seq, GPU_WS_CENSUS_RECORDS);
    uint32_t lines = 0;
    // Starts at the oldest record still held: with 2097155 stored, that is number 3, as 0 to 2
    // have been overwritten.
    for (uint64_t i = g_gpu_diag.ws_census_seq - n; i < g_gpu_diag.ws_census_seq; ++i) {
        const GpuWsCensusRecord& r = g_gpu_diag.ws_census[i % GPU_WS_CENSUS_RECORDS];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x,
                     r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        ++lines;
    }
    std::fclose(f);
    return lines;
}

void gpu_gp0_ring_set_frozen(int) {}

uint64_t gpu_gp0_ring_total() {
    return 0;
}

uint32_t gpu_gp0_ring_capacity() {
    return 0;
}

uint32_t gpu_gp0_ring_dump_frame(uint32_t, char*, uint32_t) {
    return 0;
}

void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    put(first, 0u);
    put(last, 0u);
}

uint32_t gpu_gp0_ring_max_words() {
    return GP0_LONGEST_COMMAND;
}
