// The GPU's register state, shared by the ports, command execution and the display read-out, and
// read by the widescreen engine (draw area, recent display origins, split-screen ages).
#pragma once

#include <cstdint>

// Drawing state (GPUSTAT bits 0-15) and the display mode (bits 16-31).
extern int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
extern int32_t dither_enabled, draw_to_display, set_mask_bit, check_mask_bit;
extern int32_t interlace_field, reverse_flag, texture_disable;
// GP0(E1h) bits 12 and 13: textured rectangles sample their texels right to left, bottom to top.
extern int32_t rect_flip_x, rect_flip_y;
extern int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
extern int32_t display_disabled, irq1_flag, dma_direction, lcf;

// Display registers.
extern int32_t display_area_x, display_area_y;
extern int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;

// Drawing registers.
extern int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
extern int32_t texture_window_value;
extern uint32_t gpuread_latch;

// GP0 word state machine.
enum Gp0State : int32_t {
    kGp0Decode = 0,
    kGp0Collect = 1,
    kGp0VramStream = 2,
    kGp0MonoPolyline = 3,
    kGp0ShadedPolyline = 4,
};
extern int32_t gp0_state;
extern uint32_t gp0_cmd_buf[16];
extern int32_t gp0_words_collected, gp0_words_needed;
extern uint32_t gp0_next_source_addr, gp0_cmd_source_addr;

// Polyline progress.
extern uint16_t polyline_color, polyline_prev_c;
extern int32_t polyline_prev_x, polyline_prev_y;
extern int32_t polyline_semi_trans;
extern int32_t polyline_has_prev;

// CPU-to-VRAM and VRAM-to-CPU transfers.
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
extern uint16_t vram_write_col, vram_write_row;
extern uint32_t vram_write_remaining;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h;
extern uint16_t vram_read_col, vram_read_row;
extern int32_t vram_read_active;

// Recent display origins, oldest first.
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// Counters.
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;
extern uint32_t gpustat_poll_count;
extern uint64_t g_pollhack_vblank_count;

// 24-bit display staging.
extern uint32_t s_d24_upload_x1;
extern int32_t s_d24_present_hold, s_d24_present_skip, s_d24_prev_disp_h;

// Per-frame draw-offset statistics.
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

// Split-screen side tracking.
struct GpuSplitTrace {
    uint8_t left;
    uint8_t right;
    uint16_t display_w;
    uint16_t display_h;
};
extern GpuSplitTrace split_trace_this;
extern uint8_t split_recent_left_age, split_recent_right_age;
extern uint16_t split_recent_display_w, split_recent_display_h;

// Perspective-correct texturing and the rescue of native-wide vertices clamped to 11 bits.
extern int32_t s_texture_correction_enabled;
extern int32_t s_native_wide_projection_correction;

// The display-side reset (24-bit staging, split tracking, draw-offset statistics).
void gpu_display_reset_state();
