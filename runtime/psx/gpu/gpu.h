// The GPU as the rest of the program sees it: the GP0/GP1 write ports, the GPUSTAT/GPUREAD read
// ports, power-on and reset, the VRAM accessors, the VBlank tick with its host-frame callback and
// the geometry of the displayed picture.
#pragma once

#include <cstdint>

// The visible display: ten signed 32-bit fields.
struct GpuDisplayInfo {
    int32_t x;              // VRAM column of the display's left edge
    int32_t y;              // VRAM row of the display's top edge
    int32_t width;          // displayed width in pixels, at most 640
    int32_t visible_height; // rows that carry picture
    int32_t frame_height;   // rows of the whole output frame
    int32_t top_offset;     // output rows above the picture (24-bit mode only)
    int32_t pad_lines;      // VRAM rows skipped above the first visible line (24-bit mode only)
    int32_t vertical_centre_offset; // signed offset of the picture's centre from the nominal centre
                                    // line
    int32_t depth24;                // 1 in 24-bit colour mode
    int32_t disabled;               // display switched off
};

// Power-on, reset and the ports.
void gpu_init();
void gpu_set_power_on_video_mode(int pal);
void gpu_reset_state(int clear_vram);
// Empties the diagnostic counters, which power-on keeps (tests, session start).
void gpu_stats_clear();
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
void gpu_set_gp0_source(uint32_t address);
uint32_t gpu_read_gpustat();
// Whether a status read would only return the word and count the poll (no synthetic VBlank is
// raised on polls): such a read moves no device's event, and the word follows only the GPU's own
// state and the guest time, which a device pass changes only at an event or while a DMA transfer
// feeds the GPU.
bool gpu_status_read_is_quiet();
// For such reads: the guest cycle up to which the word read at `read_cycle` stays what it was
// (the drawing-time model turns the ready bits at the queued drawing's end; nothing else moves
// without a device pass), and `n` more reads made at once, which count the polls as n reads do.
uint64_t gpu_status_stands_until(uint64_t read_cycle);
void gpu_status_reads_repeat(uint64_t n);
uint32_t gpu_read_gpuread();
// Words of a GP0 command: -1 for polylines, 0 for an unknown opcode.
int gp0_command_word_count(uint32_t opcode);
int gpu_gp0_command_word_count(uint32_t opcode);

// VRAM.
const uint16_t* gpu_get_vram();
uint16_t* gpu_get_vram_ptr();
int gpu_get_vram_bytes();
uint16_t gpu_vram_peek(int x, int y);

// VBlank and the host frame.
void gpu_vblank_tick();
void gpu_set_vblank_callback(void (*callback)());
void gpu_vblank_flush_present();
void gpu_vblank_clear_deferred_present();
void gpu_vblank_release_present_flush_guard();
void gpu_vblank_arm_deferred_present();
int gpu_vblank_present_pending();

// The displayed picture.
int gpu_get_display_info(GpuDisplayInfo* out);
int gpu_display_is_depth24();
void gpu_display_pixel_rgb_in(const uint16_t* image, const GpuDisplayInfo* info, int x, int y,
                              uint8_t* r, uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);
// Row y of the displayed picture, columns 0 .. width - 1, as gpu_display_pixel_argb gives them.
void gpu_display_row_argb(const GpuDisplayInfo* info, int y, uint32_t* out, int width);
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t width,
                              uint32_t margin);
int gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out,
                            uint32_t count);
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t width);
void gpu_depth24_upload_span_reset();
int gpu_depth24_present_hold_tick();
void gpu_depth24_on_savestate_loaded();
void gpu_set_screen_kind(uint32_t kind);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);
