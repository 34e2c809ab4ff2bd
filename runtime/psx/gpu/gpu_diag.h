// The small interface around the GPU core that mods, the settings code and the debug server use:
// the perspective-correct rendering switches (which keep PGXP on while any of them needs it) and
// read-outs of what the GPU has been doing: GP0 counters, the A0/C0 transfer histories, the
// shaded-quad capture, the widescreen census of drawn primitives and the (empty) GP0 packet ring.
#pragma once

#include "psx/gpu/gpu_commands.h"

#include <cstdint>

// Switches.
void psx_mod_set_render_projective(int on);
int gpu_render_projective_begin();
void gpu_render_projective_end();
int gpu_render_projective_enabled();
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t* vertices);
void psx_mod_set_native_wide_near_clip(int on);
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled();
int gpu_texture_correction_hits();
void gpu_texture_correction_stats(uint64_t* prepared, uint64_t* sent, uint64_t* off,
                                  uint64_t* no_address, uint64_t* no_depth);
int psx_mod_texture_banks_supported();

// GP0 counters and drawing state.
uint64_t gpu_get_gp0_count();
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
struct GpuDrawAreaInfo {
    int32_t left, top, right, bottom;
    int32_t offset_x, offset_y;
};
void gpu_get_draw_area(GpuDrawAreaInfo* out);

// Transfer histories.
struct GpuA0Summary {
    uint16_t x, y, w, h;
    uint32_t word0, word1;
    uint32_t words;
};
struct GpuA0Extra {
    uint32_t func_addr, sp, ra, s1;
    uint32_t stack[10];
};
struct GpuA0Source {
    uint32_t s2, a0, a1;
    uint32_t frame;
};
struct GpuC0Summary {
    uint16_t x, y, w, h;
    uint32_t func_addr, sp, s1;
    uint32_t word0, word1;
    uint32_t words;
};
int gpu_get_a0_count();
int gpu_get_a0_history(int i, GpuA0Summary* out);
int gpu_get_a0_extra(int i, GpuA0Extra* out);
int gpu_get_a0_src(int i, GpuA0Source* out);
uint64_t gpu_get_c0_total();
int gpu_get_c0_count();
int gpu_get_c0_history(int i, GpuC0Summary* out);
uint32_t gpu_get_c0_frame(int i);

// Shaded-quad capture.
void gpu_arm_shaded_quad_capture();
int gpu_get_shaded_quad_capture(const GpuShadedQuadCapture** records);

// Widescreen census of drawn primitives.
struct GpuWsCensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t cam_x, cam_y;
    int16_t x, y;
    int16_t xmin, xmax;
    int16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
};
static_assert(sizeof(GpuWsCensusRecord) == 24);
inline constexpr uint32_t GPU_WS_CENSUS_RECORDS = 2097152;

int gpu_ws_census_set(int on);
int gpu_ws_census_on();
uint64_t gpu_ws_census_seq();
// Appends one record (command execution, while the census is on); the ring is made on first use.
void gpu_ws_census_record(const GpuWsCensusRecord& record);
// Writes the records of frames first..last as text into the bare file `name` of the diagnostics
// folder. Returns the lines written after the header, 0 when there is no census, 0xFFFFFFFF when
// the name is refused or the file cannot be created.
uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* name);

// The GP0 packet ring interface; this system keeps no such ring.
void gpu_gp0_ring_set_frozen(int frozen);
uint64_t gpu_gp0_ring_total();
uint32_t gpu_gp0_ring_capacity();
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, char* buffer, uint32_t size);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);
uint32_t gpu_gp0_ring_max_words();
