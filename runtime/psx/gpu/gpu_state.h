// The GPU's state record, shared by the ports, command execution and the display read-out, and
// read by the widescreen engine (draw area, recent display origins, split-screen ages). Host
// configuration (the power-on video mode, the enhancement switches, the screen colour model) is
// kept apart: no reset touches it.
#pragma once

#include <cstdint>

// GP0 word state machine.
enum Gp0State : int32_t {
    kGp0Decode = 0,
    kGp0Collect = 1,
    kGp0VramStream = 2,
    kGp0MonoPolyline = 3,
    kGp0ShadedPolyline = 4,
};

// A guest address that is not known (the GP0 word came from nowhere the bus could name).
inline constexpr uint32_t kGp0NoSource = 0xFFFFFFFF;

// Display range registers after a reset: horizontal 512-3072 video clocks, vertical lines 16-256.
inline constexpr int32_t kHDisplayX1Reset = 0x200;
inline constexpr int32_t kHDisplayX2Reset = 0xC00;
inline constexpr int32_t kVDisplayY1Reset = 16;
inline constexpr int32_t kVDisplayY2Reset = 256;

// A split-screen side that has not been drawn recently.
inline constexpr uint8_t kSplitSideUnseen = 255;

// The draw-offset statistics of a frame that counted none yet.
inline constexpr int32_t kDoffMinEmpty = 0x7FFFFFFF;
inline constexpr int32_t kDoffMaxEmpty = -2147483647;

// Split-screen side tracking.
struct GpuSplitTrace {
    uint8_t left;
    uint8_t right;
    uint16_t display_w;
    uint16_t display_h;
};

// The registers GPUSTAT packs but lcf, which flips every frame: texpage_x to dma_direction in
// GpuResetState (with the texture page bits it does not show among them).
inline constexpr int kGpuStatusRegisterWords = 24;

// The registers and transfer state that every GPU reset (GP1(00) as well as power-on) puts back to
// their defaults.
struct GpuResetState {
    // Drawing state (GPUSTAT bits 0-15) and the display mode (bits 16-31).
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    int32_t dither_enabled, draw_to_display, set_mask_bit, check_mask_bit;
    int32_t interlace_field, reverse_flag, texture_disable;
    // GP0(E1h) bits 12 and 13: textured rectangles sample their texels right to left, bottom to
    // top.
    int32_t rect_flip_x, rect_flip_y;
    // The texture page's second Y base bit (GP0(E1h) bit 11, or a textured polygon's texpage
    // bit 11), and GP1(09h) bit 0, which lets Y addresses beyond 511 reach the VRAM: with both
    // set the page lies in a second megabyte this console does not fit. texture_disable (above)
    // is GPUSTAT bit 15: the page's bit 11 if GP1(09h) bit 0 was set when the page was last
    // written, else 0.
    int32_t texpage_y2, vram_y_extended;
    int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
    int32_t display_disabled = 1;
    int32_t irq1_flag, dma_direction, lcf;

    // Display registers.
    int32_t display_area_x, display_area_y;
    int32_t h_display_x1 = kHDisplayX1Reset, h_display_x2 = kHDisplayX2Reset;
    int32_t v_display_y1 = kVDisplayY1Reset, v_display_y2 = kVDisplayY2Reset;

    // Drawing registers.
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    int32_t texture_window_value;
    uint32_t gpuread_latch;

    // GP0 word collection.
    int32_t gp0_state = kGp0Decode;
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr = kGp0NoSource, gp0_cmd_source_addr = kGp0NoSource;

    // Polyline progress.
    uint16_t polyline_color, polyline_prev_c;
    int32_t polyline_prev_x, polyline_prev_y;
    int32_t polyline_semi_trans;
    int32_t polyline_has_prev;

    // CPU-to-VRAM and VRAM-to-CPU transfers.
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
    uint16_t vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h;
    uint16_t vram_read_col, vram_read_row;
    int32_t vram_read_active;

    // GPUSTAT reads since the last VBlank.
    uint32_t gpustat_poll_count;

    // The guest cycle at which the queued drawing ends (gpu_busy.cpp); a reset stops it.
    uint64_t busy_until;
    // The guest cycle at which the current CPU-to-VRAM transfer took its first word.
    uint64_t upload_started;

    // 24-bit display staging.
    uint32_t s_d24_upload_x1;
    int32_t s_d24_present_hold, s_d24_present_skip, s_d24_prev_disp_h;

    // Split-screen side tracking: this frame's record and the recent state.
    GpuSplitTrace split_trace_this;
    uint8_t split_recent_left_age = kSplitSideUnseen, split_recent_right_age = kSplitSideUnseen;
    uint16_t split_recent_display_w, split_recent_display_h;
};

// GP0 command counters; every GPU reset clears them.
struct GpuGp0Counters {
    uint64_t gp0_write_count;
    uint32_t gp0_opcode_count[256];
    uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;
};

// Diagnostic counters: nothing the guest can observe depends on them. Power-on keeps them;
// gpu_stats_clear() empties them.
struct GpuStats : GpuGp0Counters {
    uint64_t g_pollhack_vblank_count; // synthetic VBlanks produced by GPUSTAT polling
    // Texture correction: triangles prepared, factors sent, correction off, address unknown, no
    // usable depth.
    uint64_t s_texcorr[5];
    uint64_t s_native_wide_projection_vertices; // vertices rescued from the 11-bit clamp
};

// The whole GPU state. Power-on value-initialises all of it but the statistics and the host's
// choices; GP1(00) resets only the GpuResetState part and the GP0 counters, so the recent display
// origins and the draw-offset statistics outlive a guest reset.
struct GpuState : GpuResetState {
    // Recent display origins, oldest first.
    int32_t ws_fb_base[4];
    int32_t ws_fb_n;

    // Per-frame draw-offset statistics: this frame and the last frame that counted any.
    int32_t g_doff_min_this = kDoffMinEmpty, g_doff_max_this = kDoffMaxEmpty, g_doff_cnt_this;
    int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

    GpuStats stats;

    // What the host chose, which power-on and GP1(00) keep: the video mode at power-on,
    // perspective-correct texturing and the rescue of native-wide vertices clamped to 11 bits.
    struct Process {
        int32_t s_power_on_video_mode = 0;
        int32_t s_texture_correction_enabled = 0;
        int32_t s_native_wide_projection_correction = 0;
        // GPUSTAT's bits from texpage_x to dma_direction, as packed when those registers held
        // these values (all zero: nothing set, which packs to zero). Not state: a poll packs them
        // again whenever a register differs.
        struct StatusMemo {
            int32_t registers[kGpuStatusRegisterWords];
            uint32_t bits;
        } s_status_memo;
    } process;
};

extern GpuState g_gpu;
