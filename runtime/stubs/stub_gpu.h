// Stand-in declarations of the GPU (ports, display info, drawing state, wide surfaces) until the
// GPU model lands.
#pragma once

#include <cstdint>

// The gr_wide_ forwarders are real now; they live with the renderer back-end interface.
#include "psx/gpu/gr_backend.h"

// The visible display: ten signed 32-bit fields.
struct GpuDisplayInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t visible_height;
    int32_t frame_height;
    int32_t top_offset;
    int32_t pad_lines;
    int32_t vcenter_offset;
    int32_t depth24;
    int32_t disabled;
};

extern uint8_t split_recent_left_age;
extern uint8_t split_recent_right_age;
extern int32_t draw_area_left;
extern int32_t draw_area_right;
extern int32_t draw_area_top;
extern int32_t draw_area_bottom;
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;
extern int32_t s_texture_correction_enabled;
extern int32_t s_native_wide_projection_correction;

int gpu_get_display_info(GpuDisplayInfo* out);
int gpu_render_projective_enabled();
// Test aid: the display info the stand-in reports.
void stub_gpu_set_display_info(const GpuDisplayInfo& info);

// GPU ports as the bus reaches them.
uint32_t gpu_read_gpustat();
uint32_t gpu_read_gpuread();
void gpu_write_gp0(uint32_t value);
void gpu_write_gp1(uint32_t value);
void gpu_set_gp0_source(uint32_t source_key);
