#include "stubs/stub_gpu.h"

#include "psx/gpu/sw_wide.h"

namespace {
GpuDisplayInfo s_display{0, 0, 320, 240, 240, 0, 0, 0, 0, 0};
}

uint8_t split_recent_left_age = 255;
uint8_t split_recent_right_age = 255;
int32_t draw_area_left = 0;
int32_t draw_area_right = 0;
int32_t draw_area_top = 0;
int32_t draw_area_bottom = 0;
int32_t ws_fb_base[4] = {0, 0, 0, 0};
int32_t ws_fb_n = 0;
int32_t s_texture_correction_enabled = 0;
int32_t s_native_wide_projection_correction = 0;

int gpu_get_display_info(GpuDisplayInfo* out) {
    if (out) *out = s_display;
    return s_display.frame_height;
}

int gpu_render_projective_enabled() {
    return 0;
}

// Wide surfaces of the software rasteriser: off, no surface for any key, nothing drawn.
void sw_wide_configure(int, int) {}
void sw_wide_set_view(int, int, int, int) {}
uint16_t* sw_wide_set_target(int) {
    return nullptr;
}
void sw_wide_disable_target() {}
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t*, int, int, int, int) {
    return 0;
}
int sw_wide_dump_full(uint32_t*, int, int*, int*, int) {
    return 0;
}
void sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) {}
void sw_wide_drop_surfaces() {}

void stub_gpu_set_display_info(const GpuDisplayInfo& info) {
    s_display = info;
}

uint32_t gpu_read_gpustat() {
    return 0;
}
uint32_t gpu_read_gpuread() {
    return 0;
}
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
